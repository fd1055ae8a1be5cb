// Thread contract: see regularfile.h.
#include "gamefiles/regularfile.h"

#include "gamefiles/fd.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvar {
namespace {

FileRead failed(FileRead::Outcome outcome, int error = 0, unsigned mode = 0) {
    return FileRead{outcome, error, mode};
}

// Reads from the start of the open regular file `fd`, which states `size` bytes. The stated
// size may lie (files under /proc say 0) or grow while it is read: one byte past the cap
// is enough to know.
template <typename Buffer>
FileRead readFrom(int fd, std::uint64_t size, std::uint64_t cap, Buffer& out) {
    out.resize(static_cast<std::size_t>(std::min(size, cap) + 1));
    std::uint64_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > cap) {
                out.clear();
                return failed(FileRead::Outcome::TooLarge);
            }
            out.resize(static_cast<std::size_t>(std::min(cap + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::pread(fd, out.data() + got, static_cast<std::size_t>(out.size() - got),
                                  static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            out.clear();
            return failed(FileRead::Outcome::Failed, error);
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    out.resize(static_cast<std::size_t>(got));
    return FileRead{FileRead::Outcome::Read, 0, 0};
}

// The device of the file system mounted at /dev; 0 when /dev is a plain folder of the
// root file system, whose other files are nothing special.
dev_t devFolderDevice() {
    static const dev_t device = [] {
        struct stat dev {}, root {};
        if (::stat("/dev", &dev) != 0 || ::stat("/", &root) != 0 || dev.st_dev == root.st_dev) return dev_t{0};
        return dev.st_dev;
    }();
    return device;
}

bool isSystemFileSystem(const struct statfs& fs, dev_t device) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case NSFS_MAGIC: return true;
    default: break;
    }
    const dev_t dev = devFolderDevice();
    return dev != 0 && device == dev;
}

template <typename Buffer>
FileRead readOpen(int fd, std::uint64_t cap, Buffer& out) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(FileRead::Outcome::Failed, errno);
    if (!S_ISREG(st.st_mode)) return failed(FileRead::Outcome::NotRegular, 0, st.st_mode);
    if (isSystemFile(fd)) return failed(FileRead::Outcome::System, 0, st.st_mode);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return failed(FileRead::Outcome::TooLarge);
    return readFrom(fd, static_cast<std::uint64_t>(st.st_size), cap, out);
}

template <typename Buffer>
FileRead readAt(int dirFd, const std::string& path, std::uint64_t cap, Buffer& out) {
    out.clear();
    struct stat st {};
    if (::fstatat(dirFd, path.c_str(), &st, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return failed(FileRead::Outcome::Missing, errno);
        return failed(FileRead::Outcome::Failed, errno);
    }
    if (!S_ISREG(st.st_mode)) return failed(FileRead::Outcome::NotRegular, 0, st.st_mode);
    // O_NONBLOCK: should a FIFO take the file's place after the look, opening it must not
    // wait for a writer.
    Fd fd(::openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return failed(FileRead::Outcome::Missing, errno);
        return failed(FileRead::Outcome::Failed, errno);
    }
    // A regular file is read as usual from here (no EAGAIN where a file system honours the
    // flag); the test below is made on what was opened, so a swap cannot slip by.
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return readOpen(fd.get(), cap, out);
}

std::string capText(std::size_t cap) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (cap >= kMiB && cap % kMiB == 0) return std::to_string(cap / kMiB) + " MiB";
    return std::to_string(cap) + " bytes";
}

}  // namespace

bool isSystemFile(int fd) {
    struct statfs fs {};
    struct stat st {};
    return ::fstatfs(fd, &fs) == 0 && ::fstat(fd, &st) == 0 && isSystemFileSystem(fs, st.st_dev);
}

bool isSystemPath(const std::string& path) {
    struct statfs fs {};
    struct stat st {};
    return ::statfs(path.c_str(), &fs) == 0 && ::stat(path.c_str(), &st) == 0 && isSystemFileSystem(fs, st.st_dev);
}

FileRead readRegular(int dirFd, const std::string& path, std::uint64_t cap, std::string& out) {
    return readAt(dirFd, path, cap, out);
}

FileRead readRegular(int dirFd, const std::string& path, std::uint64_t cap, std::vector<std::uint8_t>& out) {
    return readAt(dirFd, path, cap, out);
}

FileRead readRegularOpen(int fd, std::uint64_t cap, std::vector<std::uint8_t>& out) {
    return readOpen(fd, cap, out);
}

OwnFile ReadOwnFile(const std::string& path, std::size_t cap) {
    OwnFile f;
    const FileRead read = readRegular(AT_FDCWD, path, cap, f.bytes);
    switch (read.outcome) {
    case FileRead::Outcome::Read: f.outcome = OwnFile::Outcome::Read; return f;
    case FileRead::Outcome::Missing: return OwnFile{};
    case FileRead::Outcome::NotRegular:
        f.why = S_ISDIR(read.mode) ? std::strerror(EISDIR) : "not a regular file";
        break;
    case FileRead::Outcome::System: f.why = "a system file (under /proc, /sys or /dev), not read"; break;
    case FileRead::Outcome::TooLarge: f.why = "larger than " + capText(cap); break;
    case FileRead::Outcome::Failed: f.why = std::strerror(read.error); break;
    }
    f.outcome = OwnFile::Outcome::Refused;
    return f;
}

}  // namespace tolvar

namespace tolvar::engine {

const char* whatIsNot(unsigned mode) {
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

std::string readFailure(const FileRead& read, const std::string& name, std::uint64_t cap) {
    switch (read.outcome) {
    case FileRead::Outcome::Read: return {};
    case FileRead::Outcome::NotRegular: return name + " " + whatIsNot(read.mode);
    case FileRead::Outcome::System: return name + " is a system file (under /proc, /sys or /dev), not read";
    case FileRead::Outcome::TooLarge: return name + " is larger than " + std::to_string(cap >> 20) + " MiB";
    case FileRead::Outcome::Missing:
    case FileRead::Outcome::Failed: break;
    }
    return name + ": " + std::strerror(read.error);
}

bool readRegularFile(int dirFd, const std::string& path, std::uint64_t cap, std::vector<std::uint8_t>& out,
                     std::string& error) {
    const FileRead read = readRegular(dirFd, path, cap, out);
    if (read.outcome == FileRead::Outcome::Read) return true;
    error = readFailure(read, path, cap);
    return false;
}

}  // namespace tolvar::engine
