// What the import learns from one file on disk: a music file's tags, a playlist, or an
// archive's music entries and playlists. These records are what the cache keeps, so a
// file that did not change is never opened again.
// Thread contract: plain values and pure functions (ScanFile reads the file system only).
#pragma once

#include "library/tags.h"

#include "gamefiles/romset.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::library {

// A music file inside a set: its tags and whether Tolvar's engine can play it.
struct ScannedMusic {
    std::string name;     // inside an archive: the entry name; else the file name
    FileTags tags;        // tags.playable / tags.whyNot tell whether it plays
};

struct ScannedPlaylist {
    std::string name;     // as above
    M3uPlaylist list;
};

struct ScannedFile {
    enum class Kind : std::uint8_t { Other, Music, Playlist, Archive, Unreadable };
    Kind kind = Kind::Other;
    std::string why;                          // Unreadable: the reason
    std::vector<ScannedMusic> music;          // Music: one; Archive: its music entries
    std::vector<ScannedPlaylist> playlists;   // Playlist: one; Archive: its m3u entries
    std::vector<std::string> brokenEntries;   // Archive: "entry\treason" of entries it could not read
};

// Reads one regular file and says what it is. `fileName` is its name (for the extension
// and messages). Never throws; a file that cannot be read is Unreadable with a reason. An
// archive is read within `limits` (its cancel flag stops it part way, Unreadable), and one
// read front to back is unpacked once, whatever it holds.
ScannedFile ScanFile(const std::string& path, const std::string& fileName, const engine::SetLimits& limits = {});

// Cache of scanned files keyed by path, with the size and modification time they had.
struct CacheEntry {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    ScannedFile file;
};

struct ImportCache {
    std::map<std::string, CacheEntry> files;
    std::map<std::string, std::uint64_t> outputs;  // generated file -> hash of its text
};

// Binary form of the cache; Load gives an empty cache for a missing, foreign or damaged file.
std::string SaveCache(const ImportCache& cache);
ImportCache LoadCache(const std::string& bytes);

// The cache's pieces, for a writer that streams it: the head (with the number of entries),
// one entry as the file holds it (its path first), one generated file's hash. The file is
// the head, the entries, the number of hashes as 4 bytes, the hashes.
std::string CacheFileHead(std::uint32_t entries);
std::string EncodeCacheEntry(std::string_view path, const CacheEntry& entry);
bool DecodeCacheEntry(std::string_view bytes, std::string& path, CacheEntry& entry);
std::string EncodeCacheOutput(std::string_view name, std::uint64_t hash);

// Names with a hash each, held in one block and found by name (the generated files' hashes),
// some of them marked (the lists a writer put beside their old ones).
class NameHashes {
public:
    void Add(std::string_view name, std::uint64_t hash, bool marked = false);
    void Finish();  // sorts; of a name added twice the first stays. Needed before Find.
    const std::uint64_t* Find(std::string_view name) const;
    std::size_t Size() const { return entries_.size(); }
    template <typename F>
    void Each(F f) const {
        for (const Entry& e : entries_) f(Name(e), e.hash);
    }
    template <typename F>
    void EachMarked(F f) const {
        for (const Entry& e : entries_)
            if (e.length & kMarked) f(Name(e));
    }

private:
    static constexpr std::uint32_t kMarked = 1u << 31;  // in `length`
    struct Entry {
        std::uint32_t at, length;
        std::uint64_t hash;
    };
    std::string_view Name(const Entry& e) const { return std::string_view(bytes_).substr(e.at, e.length & ~kMarked); }
    std::string bytes_;
    std::vector<Entry> entries_;
};

// The cache the last run left, looked up without holding it: the file stays open and only
// where each entry lies is kept (24 bytes an entry); an entry is read when it is asked for.
class CacheFile {
public:
    CacheFile() = default;
    ~CacheFile();
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    // False, and the cache empty, when the file is missing, foreign or damaged.
    bool Open(const std::string& path);
    // The entry of `path` as the file holds it, when the cache has one of this size and time.
    bool Find(const std::string& path, std::int64_t size, std::int64_t mtimeNs, std::string& encoded) const;
    // The hashes of the files the last run generated.
    const NameHashes& Outputs() const { return outputs_; }
    std::size_t Entries() const { return slots_.size(); }

private:
    struct Slot {
        std::uint64_t hash;  // of the path
        std::uint64_t at;
        std::uint32_t length;
    };
    int fd_ = -1;
    std::vector<Slot> slots_;
    NameHashes outputs_;
};

}  // namespace tolvar::library
