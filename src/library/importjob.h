// The music import off the GUI thread: one worker thread runs RunImport; its progress
// (at most every 50 ms) and its end reach the GUI thread through the post function. A new
// start while one runs cancels it and starts again once it has ended, so the last folders
// asked for are the ones imported.
// Thread contract: Start, Cancel, Running and the destructor on the GUI thread; the
// callbacks run on the GUI thread (through post). The destructor cancels and joins, and no
// callback runs after it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "library/import.h"

namespace tolvar {

class ImportJob {
public:
    using PostFn = std::function<void(std::function<void()>)>;
    explicit ImportJob(PostFn post);
    ~ImportJob();
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;

    void Start(library::ImportOptions options);
    void Cancel();
    bool Running() const { return running_; }

    std::function<void()> OnStarted;
    std::function<void(const library::ImportProgress&)> OnProgress;
    std::function<void(const library::ImportResult&)> OnFinished;

private:
    struct Shared;
    void Launch(library::ImportOptions options);
    void Join();

    PostFn post_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    bool running_ = false;
    std::optional<library::ImportOptions> again_;
    // A run stopped for a restart may already have written its changes; the run that
    // finishes reports them as its own.
    bool changedBefore_ = false;
};

}  // namespace tolvar
