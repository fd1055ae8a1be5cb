// Regular files read whole, through one door for the engine and the program alike: only a
// regular file (links followed), looked at before it is opened since opening a FIFO or a
// device can block or act on it, and never more than the caller's cap, however large the
// file says it is or grows while it is read. Files the kernel makes up (/proc, /sys, /dev)
// are never read, though some call themselves regular: reading /proc/kmsg consumes the
// kernel's log.
// Thread contract: plain file reads; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvar {

// What one read came to; each caller words it in its own messages.
struct FileRead {
    enum class Outcome {
        Read,        // the buffer holds the whole file
        Missing,     // nothing at the path (or a path through something that is not a folder)
        NotRegular,  // something that is no regular file: `mode` says what
        TooLarge,    // more than the cap
        Failed,      // the system refused: `error` is its errno
        System,      // a file of /proc, /sys, /dev or their kin (see isSystemFile)
    };
    Outcome outcome = Outcome::Missing;
    int error = 0;
    unsigned mode = 0;
};

// Reads the regular file `path`, relative to the folder `dirFd` (AT_FDCWD: the working
// folder), when it holds at most `cap` bytes; `out` stays empty unless it was read.
FileRead readRegular(int dirFd, const std::string& path, std::uint64_t cap, std::string& out);
FileRead readRegular(int dirFd, const std::string& path, std::uint64_t cap, std::vector<std::uint8_t>& out);
// The same for a file already open, read from its start by position (its offset stays).
FileRead readRegularOpen(int fd, std::uint64_t cap, std::vector<std::uint8_t>& out);

// True when the open file `fd` lies on a file system the kernel makes up (/proc, /sys,
// debugfs, cgroups and their kin) or on the one mounted at /dev. No music or setting lives
// there, and reading such a file can act on the system.
bool isSystemFile(int fd);
// The same for what `path` names (links followed); false when it cannot be looked at.
bool isSystemPath(const std::string& path);

// The program's own files (settings, game information lists, track lists, theme files).
struct OwnFile {
    enum class Outcome {
        Read,     // bytes holds the whole file
        Missing,  // nothing at the path (or a path through something that is not a folder)
        Refused,  // something is there but was not read; why says what
    };
    Outcome outcome = Outcome::Missing;
    std::string bytes;
    std::string why;  // "not a regular file", "Is a directory", "larger than 1 MiB", strerror
};

// Reads the regular file at `path` if it holds at most `cap` bytes.
OwnFile ReadOwnFile(const std::string& path, std::size_t cap);

}  // namespace tolvar

namespace tolvar::engine {

// The engine's wording: false and `error` naming `path` ("PATH is a FIFO", "PATH: No such
// file or directory", "PATH is larger than 64 MiB") unless `out` holds the whole file.
bool readRegularFile(int dirFd, const std::string& path, std::uint64_t cap, std::vector<std::uint8_t>& out,
                     std::string& error);
// That wording for a read that failed, naming `name`.
std::string readFailure(const FileRead& read, const std::string& name, std::uint64_t cap);
// What a file of type `mode` is when it is no regular file: "is a FIFO", "is a device"...
const char* whatIsNot(unsigned mode);

}  // namespace tolvar::engine
