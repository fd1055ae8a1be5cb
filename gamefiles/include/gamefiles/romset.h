// ROM sets: what the program's answer to event 11 names, read in memory (nothing is
// extracted to disk). A set is a zip (libzip), another archive libarchive reads (7z, RAR,
// tar...), a folder of files, or one loose music file with its playlist beside it; the
// engine tells them apart by what the path is, never by its name.
// Thread contract: a RomSet is used by one thread at a time (the engine's lock). Opening
// one reads only the files it names, and never blocks on a FIFO or device.
#pragma once

#include "gamefiles/regularfile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvar::engine {

using Bytes = std::vector<std::uint8_t>;

// Entries larger than this are refused: no music file comes near it, and it bounds the
// memory a hostile set can make the engine allocate.
constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;
// What an archive read at open may keep of the entries the caller wants, all together.
constexpr std::uint64_t kMaxCachedBytes = 256ull * 1024 * 1024;
// What one game's files may come to when read and inflated, all together.
constexpr std::uint64_t kMaxGameBytes = 256ull * 1024 * 1024;
// What an archive may inflate while one opened set is read, all its reads together and the
// entries passed over on the way included: a small archive can hold gigabytes of zeros in
// front of the one file a load wants.
constexpr std::uint64_t kMaxInflatedBytes = 256ull * 1024 * 1024;

// What reading one set may cost, and who may stop it. The program keeps the default caps;
// tests make them small.
struct SetLimits {
    std::uint64_t inflatedBytes = kMaxInflatedBytes;
    std::uint64_t cachedBytes = kMaxCachedBytes;
    // Set from any thread: an archive's pass stops at its next block, and the open or read
    // fails with an error that ends in "cancelled".
    const std::atomic<bool>* cancel = nullptr;
    // When given, an archive read front to back hands each wanted entry here (its position
    // in names(), its name, its bytes) as its listing pass reaches it, in place of keeping
    // it: one pass and one entry in memory at a time, however many the caller wants. The
    // entries it was not given are read as usual.
    std::function<void(std::size_t index, const std::string& name, Bytes& bytes)> take;
};

class RomSet {
public:
    enum class Kind { Zip, Archive, Folder, File };

    // Opens what `path` names: a regular file with a zip signature (libzip), another
    // archive (libarchive), a folder (its regular files), or any other regular file (a
    // loose music file, plus NAME.m3u beside it). Anything else fails, as does a damaged
    // archive; nullptr then, and `error` says why. `wanted` names the entries the caller
    // is going to read (compared regardless of letter case; "*" for all of them): an
    // archive that must be read front to back keeps their bytes from the pass that lists
    // it, up to limits.cachedBytes in all; any other entry costs a pass of its own. All that
    // an archive inflates counts against limits.inflatedBytes: past it, the open or the
    // read fails and says so.
    static std::unique_ptr<RomSet> open(const std::string& path, std::string& error,
                                        const std::vector<std::string>& wanted = {}, SetLimits limits = {});
    // An archive in memory: a zip, or anything else libarchive reads.
    static std::unique_ptr<RomSet> openBytes(Bytes bytes, std::string& error,
                                             const std::vector<std::string>& wanted = {}, SetLimits limits = {});

    virtual ~RomSet() = default;
    RomSet(const RomSet&) = delete;
    RomSet& operator=(const RomSet&) = delete;

    virtual Kind kind() const = 0;
    // The entries' names, in the set's own order; an index is a position here.
    const std::vector<std::string>& names() const { return names_; }
    // Index of the entry with this name: an exact match first, else one that differs only
    // in letter case; -1 when none.
    long long find(const std::string& name) const;
    // Reads a whole entry; false (and `error`) when it is too big, damaged or unreadable.
    virtual bool read(long long index, Bytes& out, std::string& error) const = 0;
    // The size an entry says it inflates to, before it is read; -1 when the set cannot say
    // without reading it.
    virtual std::int64_t statedSize(long long index) const {
        (void)index;
        return -1;
    }

    // True once the set has inflated past its cap; every later read fails.
    bool pastInflateCap() const { return inflated_ > limits_.inflatedBytes; }

protected:
    RomSet() = default;
    // Counts `n` more inflated bytes; false, with `error` naming `label`, once the total
    // passes the cap (or the caller has cancelled).
    bool inflate(std::uint64_t n, const std::string& label, std::string& error) const;
    // The same with the total given outright: what this set had inflated before a pass,
    // plus what the pass has.
    bool inflatedTo(std::uint64_t total, const std::string& label, std::string& error) const;

    std::vector<std::string> names_;
    SetLimits limits_;
    mutable std::uint64_t inflated_ = 0;
};

}  // namespace tolvar::engine
