// One shape for every loader and saver of the program's files that can fail with a message:
// a Result is done, or a Failure holding the text the user is shown. There is no conversion
// to bool; callers ask ok(), so the error branch reads as one:
//     if (Result saved = SaveSettings(path, s); !saved.ok()) show(saved.message());
// Thread contract: plain values; any thread.
#pragma once

#include <string>
#include <utility>

namespace tolvar {

// What went wrong, in the words the user is shown.
struct Failure {
    std::string message;
};

class [[nodiscard]] Result {
public:
    Result() = default;  // done
    Result(Failure failure) : failed_(true), message_(std::move(failure.message)) {}

    bool ok() const { return !failed_; }
    // The failure's message; empty when done.
    const std::string& message() const { return message_; }

    bool operator==(const Result&) const = default;

private:
    bool failed_ = false;
    std::string message_;
};

}  // namespace tolvar
