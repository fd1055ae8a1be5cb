// The music import: walks the user's ROM folders, finds the sets in them (archives,
// unpacked folders, loose music files), reads the files' own tags and writes the generated
// library: a game database, a game information list and a track list per set in English
// and Japanese, the map from set names to where the sets lie, and a report of the files
// that cannot be played. A cache keyed by path, size and modification time lets a second
// run read only what changed.
// RunImport is the pipeline; its steps each have a home of their own: the walk (walk.h),
// reading what the cache does not know (scan.h), which files form a set and what it holds
// (sets.h), the sets' names (setnames.h), and the generated files (libraryfiles.h).
// Thread contract: RunImport runs on any one thread (the program runs it on a worker); it
// touches only files and what it is given. An import that writes holds the library's lock
// from before it reads the library until it has written it, so a second one waits (and is
// told so through its progress). Progress is reported on that same thread; the cancel flag
// may be set from any thread, also while an import waits for the lock.
#pragma once

#include "library/sets.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tolvar::library {

struct ImportOptions {
    std::vector<std::string> romPaths;  // ROM folders in priority order
    std::string baseDir;                // relative ROM folders are relative to it ("" = cwd)
    std::string libraryDir;             // where the generated files go, with a trailing "/"
    std::string handDatabase;           // the hand-written game database (its sets win)
    bool write = true;                  // false: a dry run (nothing written)
    bool listSets = true;               // false: the sets are not listed (a run that writes keeps
                                        // none of them; when nothing changed, nothing is read)
    int maxDepth = 12;                  // folders below a ROM folder
};

struct ImportProgress {
    int done = 0;        // files looked at so far
    int total = 0;       // files found by the walk
    std::string current; // the file being read
    bool waiting = false;  // another import is writing the library: this one waits for it
};

struct ImportResult {
    std::vector<ImportedSet> sets;        // in walk order (empty when listSets is false and it wrote)
    std::vector<ImportProblem> problems;
    bool cancelled = false;
    bool changed = false;      // a generated file was written or removed
    std::string writeError;    // why the library could not be written ("" when it was or
                               // had no need to be); the previous library then stays whole
    int filesSeen = 0;         // regular files the walk found
    int filesRead = 0;         // of which not taken from the cache
};

using ProgressFn = std::function<void(const ImportProgress&)>;

ImportResult RunImport(const ImportOptions& options, const ProgressFn& progress = {},
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvar::library
