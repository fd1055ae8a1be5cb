// What the import learns from one file on disk: a music file's tags, a playlist, or an
// archive's music entries and playlists. These records are what the cache keeps, so a
// file that did not change is never opened again.
// Thread contract: plain values and pure functions (ScanFile reads the file system only).
#pragma once

#include "library/tags.h"

#include "gamefiles/romset.h"

#include <cstdint>
#include <map>
#include <utility>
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

// The same form built a file at a time, so that an import need not hold every file's
// record until the end: Add each file, then BeginOutputs and AddOutput for each generated
// file's hash, then Finish. A writer may take the bytes so far at any time (TakeBytes);
// the count of files, which Finish puts at kCountAt when the head is still held, is then
// its to put in (count()).
class CacheText {
public:
    static constexpr std::size_t kCountAt = 8;
    CacheText();
    void Add(const std::string& path, const CacheEntry& entry);
    void BeginOutputs(std::uint32_t count);
    void AddOutput(std::string_view name, std::uint64_t hash);
    std::string TakeBytes() {
        headerHere_ = false;
        return std::exchange(out_, std::string());
    }
    std::size_t buffered() const { return out_.size(); }
    std::uint32_t count() const { return count_; }
    std::string Finish() &&;  // the bytes not yet taken

private:
    std::string out_;
    std::uint32_t count_ = 0;
    bool headerHere_ = true;  // out_ still begins with the magic and the count
};
ImportCache LoadCache(const std::string& bytes);

}  // namespace tolvar::library
