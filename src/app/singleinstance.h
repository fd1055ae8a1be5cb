// The single-instance guard: an exclusive lock on a file named EX_Mutex in the user's
// runtime folder ($XDG_RUNTIME_DIR, else the temporary folder with the user id added).
// The system drops the lock when the process ends, however it ends.
// Thread contract: the main thread, before the windows exist.
#pragma once

#include <string>

namespace tolvar {

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another copy of the program holds the lock.
    bool Acquired() const { return acquired_; }
    static std::string LockPath();

private:
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace tolvar
