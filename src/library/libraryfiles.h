// The generated library: the files the import writes below the library folder (a game
// database, a game information list, an English and a Japanese track list per set, the
// map from set names to where the sets lie, a report of what cannot be played, the cache
// and the signature of the inputs), how they are written (only what changed, each file
// whole or not at all, the database last) and the readers the program uses at start.
// Thread contract: plain functions over files and what they are given; any thread, with
// LibraryLock keeping the writers of one library folder to one at a time.
#pragma once

#include "library/scan.h"
#include "library/sets.h"
#include "library/walk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::library {

// The generated library's files, below the library folder.
inline constexpr const char* kLibraryDatabase = "gamedb.txt";
inline constexpr const char* kLibraryInfoList = "tm1.lst";
inline constexpr const char* kLibrarySources = "sources.txt";
inline constexpr const char* kLibraryReport = "report.txt";
inline constexpr const char* kLibraryCache = "cache.bin";
inline constexpr const char* kLibrarySignature = "inputs.sig";  // what the last run found, hashed
inline constexpr const char* kLibraryLock = "import.lock";      // held by the import that writes

// The library folder, ending in "/": $TOLVAR_LIBRARY when set, else "library/" beside the
// hand-written game database ($TOLVAR_GAMEDB's folder, or appDir), as the engine looks.
std::string LibraryFolder(const std::string& appDir);

// sources.txt: set name -> the path of its archive, folder or file (ROM folder + "/" +
// relative path), exactly as the import found it: the writer escapes what a line cannot
// hold and this undoes it. A file that is missing or unreadable gives an empty map.
std::map<std::string, std::string> ReadSources(const std::string& libraryDir);

// The same places one line at a time, in the file's order (a name given twice comes twice;
// ReadSources keeps the first), for a caller that keeps them in a form of its own.
void ReadSourcesEach(const std::string& libraryDir,
                     const std::function<void(std::string_view name, std::string_view place)>& each);

// report.txt as problems (path, reason), escapes undone; empty when there is none.
std::vector<ImportProblem> ReadReport(const std::string& libraryDir);

// The same two from the files' text.
std::map<std::string, std::string> ParseSources(const std::string& text);
std::vector<ImportProblem> ParseReport(const std::string& text);

// A small file, read whole only when it is a regular file of sane size (never blocking on
// a FIFO). False when it is missing or refused.
bool ReadLibraryFile(const std::string& path, std::string& out);

// What an import starts from, hashed: the ROM folders as the walk resolves them (relative
// ones below baseDir, made absolute, so "roms" from the program's folder and the
// absolute path `tolvar-import` gives sign alike), the hand-written sets, and every file
// the walk found with its size and time. Only compared with what this program stored.
std::uint64_t InputsSignature(const std::vector<std::string>& romPaths, const std::set<std::string>& handWritten,
                              const std::vector<const FoundFile*>& files, const std::string& baseDir = {});

// A ROM folder as the import signs it: below baseDir when relative, then absolute (below
// the current folder), without a trailing "/".
std::string ResolvedRomFolder(const std::string& romDir, const std::string& baseDir);

// True when the library below libraryDir was written from inputs of this signature and
// its database is in place: a run from them would write nothing new.
bool LibraryIsCurrent(const std::string& libraryDir, std::uint64_t signature);

// The cache the last run left; empty when libraryDir is "" or the cache is missing or damaged.
ImportCache ReadImportCache(const std::string& libraryDir);

// Why a file of a set cannot be named in the generated database as it is, or nullptr when
// it can: the database reader ends a line at a line break and trims blanks and control
// characters from a value, and reads "@" and a number as a file's place in the set.
const char* UnusableNameReason(std::string_view name);

// The text of every generated file, by its path below the library folder. Texts (titles,
// makers, years) lose their control characters to blanks; places and reported paths are
// escaped ("\\" for a backslash, "\xHH" for a control character); a set with a file
// name UnusableNameReason refuses is left out (the import reports such files first).
std::map<std::string, std::string> GenerateLibraryFiles(const std::vector<ImportedSet>& sets,
                                                        const std::vector<ImportProblem>& problems);

struct LibraryWrite {
    bool changed = false;    // a generated file was written or removed
    bool cancelled = false;  // stopped before anything was put in place
    std::string error;       // why the library could not be written; "" when it was
};

// Writes the generated library as the import makes it, set by set, so that what a large
// collection generates is never held whole: each generated file goes beside its old one
// (".tmp"), a list only when its text differs from last time (by the hashes `before`
// recorded), and the cache's entries go as they are given. Finish writes the rest, puts
// every file in place once all are on the disk (the database last but for the cache and
// the signature), and removes the lists no longer generated (and any in the library's list
// folders that is not). When a file cannot be written, or the cancel flag is set before the
// renames, the library stays as it was and no temporary file stays; so too when the
// writer goes without Finish. Texts (titles, makers, years) lose their control characters
// to blanks; places and reported paths are escaped as GenerateLibraryFiles says.
class LibraryWriter {
public:
    LibraryWriter(const std::string& libraryDir, const CacheFile& before);
    ~LibraryWriter();
    LibraryWriter(const LibraryWriter&) = delete;
    LibraryWriter& operator=(const LibraryWriter&) = delete;

    // Makes the folders and opens the files; false and why when it cannot.
    bool Begin(std::string& error);
    void AddSet(const ImportedSet& set);
    void AddCacheEntry(std::string_view encoded);  // as EncodeCacheEntry makes it
    LibraryWrite Finish(const std::vector<ImportProblem>& problems, std::uint64_t signature,
                        const std::atomic<bool>* cancel = nullptr);

private:
    struct Stream {
        std::string name;  // below the library folder; written as name + ".tmp"
        int fd = -1;
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the text so far
        std::string pending;  // written in pieces of some 256 kB
    };
    bool Open(Stream& s, const std::string& name);
    void Put(Stream& s, std::string_view text, bool hashed);
    void Flush(Stream& s);
    void Fail(std::string why);
    bool Same(const std::string& name, std::uint64_t hash) const;
    void Discard();

    std::string lib_;
    const CacheFile& before_;
    Stream games_, info_, sources_, cache_;
    // The boards in the order the sets first name them, numbered from 1, and their text.
    std::map<std::pair<std::string, std::string>, int> boards_;
    std::string boardText_;
    NameHashes outputs_;  // every generated file and its hash; marked: the lists written beside their old ones
    std::uint32_t cacheEntries_ = 0;
    bool begun_ = false;
    std::string error_;
};

// The hold of one import on a library folder, so that two imports (two tolvar-import
// runs, or one beside the program) never write it at once: each would remove only the
// lists the other did not know of. Released when it goes.
class LibraryLock {
public:
    LibraryLock() = default;
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // Makes the library folder when it is missing and takes its lock, waiting while another
    // import holds it (`waiting` is called once, when it has to wait). False when `cancel`
    // was set while it waited (why stays "") or when there is no lock to take (why says so).
    bool Take(const std::string& libraryDir, const std::atomic<bool>* cancel, const std::function<void()>& waiting,
              std::string& why);

private:
    int fd_ = -1;
};

}  // namespace tolvar::library
