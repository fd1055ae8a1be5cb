// The music import: walks the user's ROM folders, finds the sets in them (archives,
// unpacked folders, loose music files), reads the files' own tags and writes the generated
// library: a game database, a game information list and a track list per set in English
// and Japanese, the map from set names to where the sets lie, and a report of the files
// that cannot be played. A cache keyed by path, size and modification time lets a second
// run read only what changed.
// Thread contract: RunImport runs on any one thread (the program runs it on a worker); it
// touches only files and what it is given. Progress is reported on that same thread; the
// cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvar::library {

struct ImportedSong {
    int song = 0;              // engine song number
    int file = 0;              // index into ImportedSet::files
    int track = 0;             // zero-based track of that file
    std::string title, titleJp;
    int lengthMs = -1;         // -1 when unknown
};

struct ImportedSet {
    std::string romName;        // the catalogue's "Rom Name": safe, stable, unique
    std::string romDir;         // the ROM folder it was found in, as given
    std::string relPath;        // the archive, folder or file below romDir
    std::string title, titleJp, maker, year, system, hardware;
    std::vector<std::string> files;   // what the engine opens inside the set
    std::vector<ImportedSong> songs;  // album order
    int songMax = 0;                  // the highest song number the set has
    int defaultSong = 1;
    std::string SourcePath() const { return romDir + "/" + relPath; }
};

struct ImportProblem {
    std::string path;    // the file (inside an archive: archive path + "/" + entry)
    std::string reason;
};

struct ImportOptions {
    std::vector<std::string> romPaths;  // ROM folders in priority order
    std::string baseDir;                // relative ROM folders are relative to it ("" = cwd)
    std::string libraryDir;             // where the generated files go, with a trailing "/"
    std::string handDatabase;           // the hand-written game database (its sets win)
    bool write = true;                  // false: a dry run (nothing written)
    bool listSets = true;               // false: when nothing changed, the sets are not listed
    int maxDepth = 12;                  // folders below a ROM folder
};

struct ImportProgress {
    int done = 0;        // files looked at so far
    int total = 0;       // files found by the walk
    std::string current; // the file being read
};

struct ImportResult {
    std::vector<ImportedSet> sets;        // in walk order
    std::vector<ImportProblem> problems;
    bool cancelled = false;
    bool changed = false;      // a generated file was written or removed
    int filesSeen = 0;         // regular files the walk found
    int filesRead = 0;         // of which not taken from the cache
};

using ProgressFn = std::function<void(const ImportProgress&)>;

ImportResult RunImport(const ImportOptions& options, const ProgressFn& progress = {},
                       const std::atomic<bool>* cancel = nullptr);

// The generated library's files, below ImportOptions::libraryDir.
inline constexpr const char* kLibraryDatabase = "gamedb.txt";
inline constexpr const char* kLibraryInfoList = "tm1.lst";
inline constexpr const char* kLibrarySources = "sources.txt";
inline constexpr const char* kLibraryReport = "report.txt";
inline constexpr const char* kLibraryCache = "cache.bin";
inline constexpr const char* kLibrarySignature = "inputs.sig";  // what the last run found, hashed

// The library folder, ending in "/": $TOLVAR_LIBRARY when set, else "library/" beside the
// hand-written game database ($TOLVAR_GAMEDB's folder, or appDir), as the engine looks.
std::string LibraryFolder(const std::string& appDir);

// sources.txt: set name -> the path of its archive, folder or file (ROM folder + "/" +
// relative path). A file that is missing or unreadable gives an empty map.
std::map<std::string, std::string> ReadSources(const std::string& libraryDir);

// report.txt as problems (path, reason); empty when there is none.
std::vector<ImportProblem> ReadReport(const std::string& libraryDir);

// A safe set name from a file or folder name: lower-case ASCII letters, digits, '_', '-'
// and '.', never leading '.', at most 64 bytes; empty when nothing of the name is usable.
std::string SafeSetName(const std::string& fileName);

}  // namespace tolvar::library
