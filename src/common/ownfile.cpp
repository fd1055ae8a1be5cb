// Thread contract: see ownfile.h.
#include "common/ownfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvar {

namespace {

std::string CapText(std::size_t cap) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (cap >= kMiB && cap % kMiB == 0) return std::to_string(cap / kMiB) + " MiB";
    return std::to_string(cap) + " bytes";
}

OwnFile Refused(std::string why) {
    OwnFile f;
    f.outcome = OwnFile::Outcome::Refused;
    f.why = std::move(why);
    return f;
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

OwnFile ReadOwnFile(const std::string& path, std::size_t cap) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (d.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return OwnFile{};
        return Refused(std::strerror(errno));
    }
    // The test is made on what was opened, so a swap after a path test cannot slip by.
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) return Refused(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Refused(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return Refused("not a regular file");
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap)
        return Refused("larger than " + CapText(cap));
    // A regular file is read as usual from here (no EAGAIN where a file system honours the flag).
    const int flags = ::fcntl(d.fd, F_GETFL);
    if (flags != -1) ::fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK);

    // The stated size may lie (files under /proc say 0) or grow while it is read: one
    // byte past the cap is enough to know.
    OwnFile f;
    f.bytes.resize(static_cast<std::size_t>(st.st_size) < cap ? static_cast<std::size_t>(st.st_size) + 1 : cap + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == f.bytes.size()) {
            if (got > cap) return Refused("larger than " + CapText(cap));
            f.bytes.resize(std::min(cap + 1, got * 2 + 4096));
        }
        const ssize_t n = ::read(d.fd, f.bytes.data() + got, f.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Refused(std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    f.bytes.resize(got);
    f.outcome = OwnFile::Outcome::Read;
    return f;
}

}  // namespace tolvar
