// Thread contract: see singleinstance.h.
#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolvar {

std::string SingleInstance::LockPath() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/EX_Mutex";
    const char* tmp = std::getenv("TMPDIR");
    // The temporary folder is shared by every user: the name carries the user id.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/EX_Mutex-" + std::to_string(getuid());
}

SingleInstance::SingleInstance() {
    fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file (an unwritable folder) the guard cannot work; the program runs.
    if (fd_ < 0) {
        acquired_ = true;
        return;
    }
    acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace tolvar
