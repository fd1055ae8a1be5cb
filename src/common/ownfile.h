// The program's own files (settings, game information lists, track lists, theme files) are
// read whole through one door: only a regular file, never blocking on a FIFO, and never
// more than the caller's cap, however large the file says it is or grows while it is read.
// Thread contract: plain file reads; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace tolvar {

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

// Reads the regular file at `path` (links followed) if it holds at most `cap` bytes.
OwnFile ReadOwnFile(const std::string& path, std::size_t cap);

}  // namespace tolvar
