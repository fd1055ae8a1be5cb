// ROM set archives: zip files read in memory through libzip; nothing is extracted to disk.
// Thread contract: an Archive is used by one thread at a time (the engine's lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace tolvar::engine {

using Bytes = std::vector<std::uint8_t>;

// Entries larger than this are refused: no music file comes near it, and it bounds the
// memory a hostile archive can make the engine allocate.
constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;

class Archive {
public:
    // Opens a zip file from disk or from bytes; nullptr (and `error`) when it is no zip.
    static std::unique_ptr<Archive> openFile(const std::string& path, std::string& error);
    static std::unique_ptr<Archive> openBytes(Bytes bytes, std::string& error);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Index of the entry with this name: an exact match first, else one that differs only
    // in letter case; -1 when none.
    long long find(const std::string& name) const;
    // Reads a whole entry; false (and `error`) when it is too big, damaged or unreadable.
    bool read(long long index, Bytes& out, std::string& error) const;
    std::vector<std::string> names() const;

private:
    Archive(zip* z, Bytes bytes);
    zip* zip_;
    Bytes bytes_;  // keeps the in-memory source alive
};

}  // namespace tolvar::engine
