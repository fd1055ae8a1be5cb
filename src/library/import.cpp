// Thread contract: see import.h.
#include "library/import.h"

#include "gamefiles/gamedb.h"
#include "library/filenames.h"
#include "library/hvsc.h"
#include "library/libraryfiles.h"
#include "library/scan.h"
#include "library/setnames.h"
#include "library/walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <thread>

namespace tolvar::library {
namespace {

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

std::set<std::string> HandWrittenSetNames(const std::string& databasePath) {
    std::set<std::string> names;
    std::string text;
    if (databasePath.empty() || !ReadLibraryFile(databasePath, text)) return names;
    std::vector<std::string> errors;
    for (const auto& g : engine::parseGameDatabase(text, "gamedb.txt", errors).games) names.insert(g.romName);
    return names;
}

// What the scan finds of every file, index for index: from the cache where the file's size
// and time are the same (the entry is moved out of `old`), else read. Files are read on a
// few threads: the import is bound by reading and inflating, and files are independent of
// each other. `read` counts the files read; `before` the files of earlier batches, for
// the progress.
std::vector<CacheEntry> ScanFiles(const std::vector<const FoundFile*>& files, ImportCache& old, int before, int total,
                                  const ProgressFn& progress, const std::atomic<bool>* cancel, int& read) {
    std::vector<CacheEntry> entries(files.size());
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FoundFile& f = *files[i];
        auto hit = old.files.find(f.path);
        if (hit != old.files.end() && hit->second.size == f.size && hit->second.mtimeNs == f.mtimeNs) {
            entries[i] = std::move(hit->second);
            old.files.erase(hit);  // what is taken need not be held twice
        } else {
            toRead.push_back(i);
        }
    }
    read = static_cast<int>(toRead.size());
    engine::SetLimits limits;
    limits.cancel = cancel;  // reaches inside an archive's pass
    std::atomic<std::size_t> next{0}, done{0};
    auto work = [&] {
        for (std::size_t k; !Cancelled(cancel) && (k = next.fetch_add(1)) < toRead.size(); done.fetch_add(1)) {
            const FoundFile& f = *files[toRead[k]];
            entries[toRead[k]] = {f.size, f.mtimeNs, ScanFile(f.path, f.name, limits)};
        }
    };
    const unsigned helpers = std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < helpers && toRead.size() > 8; ++t) pool.emplace_back(work);
    ImportProgress step;
    step.total = total;
    // This thread reads too, and reports between its files.
    for (std::size_t k; !Cancelled(cancel) && (k = next.fetch_add(1)) < toRead.size(); done.fetch_add(1)) {
        const FoundFile& f = *files[toRead[k]];
        step.current = f.path;
        step.done = before + static_cast<int>(files.size() - toRead.size() + done.load());
        if (progress) progress(step);
        entries[toRead[k]] = {f.size, f.mtimeNs, ScanFile(f.path, f.name, limits)};
    }
    pool.clear();  // joins
    step.done = before + static_cast<int>(files.size());
    if (progress && !Cancelled(cancel) && step.done == step.total) progress(step);
    return entries;
}

// A file whose name the generated database cannot hold as it is would add lines of its own
// to the library, or name a file the set does not hold: it is reported and left out.
void LeaveOutUnusableNames(SetFiles& found, std::vector<ImportProblem>& problems) {
    std::vector<SetMember>& members = found.members;
    const std::string where = JoinPath(found.romDir, found.relPath);
    const bool looseFile = members.size() == 1 && (found.nameSource == members[0].entry ||
                                                   found.relPath == members[0].entry ||
                                                   found.relPath.ends_with("/" + members[0].entry));
    std::erase_if(members, [&](const SetMember& m) {
        const char* why = UnusableNameReason(m.entry);
        if (why) problems.push_back({looseFile ? where : where + "/" + m.entry, why});
        return why != nullptr;
    });
}

// The C64 ROMs a ROM folder holds, by the names VICE and sidplayfp give them.
struct C64Roms {
    bool kernal = false, basic = false;
};

C64Roms FindC64Roms(const std::vector<WalkedRomFolder>& folders) {
    C64Roms roms;
    for (const WalkedRomFolder& folder : folders) {
        if (folder.dirs.empty() || !folder.dirs.front().rel.empty()) continue;
        for (const FoundFile& f : folder.dirs.front().files) {
            const std::string n = LowerAscii(f.name);
            if (n == "kernal" || n == "kernal.rom" || n == "kernal-901227-03.bin") roms.kernal = true;
            if (n == "basic" || n == "basic.rom" || n == "basic-901226-01.bin") roms.basic = true;
        }
    }
    return roms;
}

// A C64 tune's tags as its collection completes them (lengths, subtune titles), and not
// playable when it needs ROMs the user does not have. `path` is the tune's file on disk, or
// the archive that holds it (then the collection's titles, keyed by path, do not apply).
void CompleteC64Tune(C64Collections& collections, const C64Roms& roms, const std::string& path, bool inArchive,
                     FileTags& tags) {
    if (!tags.playable) return;
    const std::string file = AbsolutePath(path);
    const std::string folder = file.substr(0, file.find_last_of('/'));
    if (const C64Collection* c = collections.For(folder.empty() ? "/" : folder)) {
        const bool below = file.size() > c->root.size() && file.compare(0, c->root.size(), c->root) == 0 &&
                           file[c->root.size()] == '/';
        ApplyCollection(*c, below && !inArchive ? file.substr(c->root.size()) : std::string(), tags);
    }
    if ((tags.c64Roms >= 1 && !roms.kernal) || (tags.c64Roms >= 2 && !roms.basic)) {
        tags.playable = false;
        tags.whyNot = "needs the C64 ROMs";
    }
}

// Folders are read and built a batch at a time, and what a batch held is let go before the
// next: a collection of 55,000 tunes never stands in memory whole, only its sets' lines.
constexpr std::size_t kBatchFiles = 2048;

// Builds and names the sets of a batch of walked folders, in walk order. `entries` holds
// what the scan found of the batch's files; each goes to the writer's cache (when there is
// a writer) once its folder's sets are built. A C64 tune is built from a copy that its
// collection completes, so the cache keeps what the file itself says.
struct SetAssembly {
    SetNamer& namer;
    C64Collections& collections;
    const C64Roms& roms;
    LibraryWriter* writer;
    bool keepSets;
    ImportResult& result;
    std::string firstYm2608;  // where the first set for the YM2608 lies

    void Folder(const std::string& romDir, const FoundDir& dir, std::vector<CacheEntry>& entries, std::size_t& next) {
        std::vector<const ScannedFile*> scanned;
        std::deque<ScannedFile> completed;
        const std::size_t first = next;
        for (const FoundFile& f : dir.files) {
            const ScannedFile* s = &entries[next++].file;
            if (std::any_of(s->music.begin(), s->music.end(),
                            [](const ScannedMusic& m) { return m.tags.format == MusicFormat::Sid; })) {
                ScannedFile& copy = completed.emplace_back(*s);
                for (ScannedMusic& m : copy.music)
                    if (m.tags.format == MusicFormat::Sid)
                        CompleteC64Tune(collections, roms, f.path, copy.kind == ScannedFile::Kind::Archive, m.tags);
                s = &copy;
            }
            scanned.push_back(s);
        }
        for (SetFiles& found : FindSets(romDir, dir, scanned, result.problems)) {
            LeaveOutUnusableNames(found, result.problems);
            ImportedSet set;
            if (!BuildSet(found, set)) continue;
            set.romName = namer.Name(found.nameSource, found.relPath, found.atRoot);
            if (set.romName.empty()) continue;
            if (firstYm2608.empty() && set.hardware.find("YM2608") != std::string::npos) firstYm2608 = set.SourcePath();
            if (writer) writer->AddSet(set);
            if (keepSets) result.sets.push_back(std::move(set));
        }
        if (writer)
            for (std::size_t i = 0; i < dir.files.size(); ++i) writer->AddCacheEntry(dir.files[i].path, entries[first + i]);
    }
};

// The YM2608 plays its rhythm from a ROM inside the chip that is the user's to have: the
// engine asks for it by its file name in the ROM folders. A library with music for the
// chip and no such file says so, once.
// `user` is where the first set for the chip lies ("" when none).
void ReportMissingChipRoms(const ImportOptions& options, const std::string& user, ImportResult& result) {
    constexpr const char* kRom = "ym2608_adpcm_rom.bin";
    if (user.empty()) return;
    for (const std::string& dir : options.romPaths) {
        std::string path = dir.empty() || dir[0] == '/' || options.baseDir.empty() ? dir : JoinPath(options.baseDir, dir);
        path = JoinPath(path, kRom);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
    }
    result.problems.push_back({user, "YM2608 rhythm samples not found"});
}

}  // namespace

ImportResult RunImport(const ImportOptions& options, const ProgressFn& progress, const std::atomic<bool>* cancel) {
    ImportResult result;
    // The walk first, so progress can count against the whole.
    const std::vector<WalkedRomFolder> folders =
        WalkRomFolders(options.romPaths, options.baseDir, options.maxDepth, cancel);
    const std::vector<const FoundFile*> files = FilesOf(folders);
    result.filesSeen = static_cast<int>(files.size());
    if (Cancelled(cancel)) {
        result.cancelled = true;
        return result;
    }

    // One import at a time reads and writes a library: held from here to the end.
    LibraryLock lock;
    std::string lockError;
    if (options.write && !options.libraryDir.empty()) {
        auto waiting = [&] {
            ImportProgress step;
            step.total = result.filesSeen;
            step.waiting = true;
            if (progress) progress(step);
        };
        if (!lock.Take(options.libraryDir, cancel, waiting, lockError) && Cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
    }

    // Nothing changed since the last run (the same files, sizes and times, folders and
    // hand-written sets): when the caller needs no list of the sets, there is nothing to do,
    // and the cache is not even read. This is every start of the program but the first.
    const std::set<std::string> handWritten = HandWrittenSetNames(options.handDatabase);
    // A C64 collection's length list and STIL above a ROM folder count as its files.
    std::vector<std::string> romFolders;
    for (const WalkedRomFolder& f : folders)
        if (!f.dirs.empty() && !f.romDir.empty())
            romFolders.push_back(AbsolutePath(f.romDir.front() == '/' ? f.romDir : JoinPath(options.baseDir, f.romDir)));
    for (std::string& r : romFolders)
        while (r.size() > 1 && r.back() == '/') r.pop_back();
    std::vector<FoundFile> above;
    for (const CollectionFile& c : CollectionFilesAbove(romFolders)) above.push_back({{}, c.path, {}, c.size, c.mtimeNs});
    std::vector<const FoundFile*> signedFiles = files;
    for (const FoundFile& f : above) signedFiles.push_back(&f);
    const std::uint64_t signature = InputsSignature(options.romPaths, handWritten, signedFiles);
    const bool unchanged = options.write && LibraryIsCurrent(options.libraryDir, signature);
    if (unchanged && !options.listSets) return result;

    ImportCache old = ReadImportCache(options.libraryDir);
    const bool writing = options.write && !options.libraryDir.empty() && !unchanged && lockError.empty();
    std::unique_ptr<LibraryWriter> writer;
    if (writing) {
        writer = std::make_unique<LibraryWriter>(options.libraryDir, old);
        writer->Reserve(files.size());
    }
    SetNamer namer(handWritten);
    C64Collections collections;
    const C64Roms roms = FindC64Roms(folders);
    // The program asks for no list of the sets: it wants the library, and the sets of a
    // large collection would be the most of what an import holds.
    SetAssembly assembly{namer, collections, roms, writer.get(), options.listSets || !writing, result, {}};

    // Batches of whole folders, in walk order.
    std::vector<std::pair<const std::string*, const FoundDir*>> batch;
    std::vector<const FoundFile*> batchFiles;
    int before = 0, read = 0;
    auto runBatch = [&] {
        std::vector<CacheEntry> entries =
            ScanFiles(batchFiles, old, before, result.filesSeen, progress, cancel, read);
        result.filesRead += read;
        if (Cancelled(cancel)) return;
        std::size_t next = 0;
        for (auto& [romDir, dir] : batch) assembly.Folder(*romDir, *dir, entries, next);
        before += static_cast<int>(batchFiles.size());
        batch.clear();
        batchFiles.clear();
    };
    for (const WalkedRomFolder& folder : folders) {
        for (const FoundDir& dir : folder.dirs) {
            if (Cancelled(cancel)) break;
            batch.emplace_back(&folder.romDir, &dir);
            for (const FoundFile& f : dir.files) batchFiles.push_back(&f);
            if (batchFiles.size() >= kBatchFiles) runBatch();
        }
    }
    if (!Cancelled(cancel) && (!batch.empty() || result.filesSeen == 0)) runBatch();
    // Each batch took what its files had from the old cache; the rest (files gone since) is
    // not needed again, only the hashes of the generated files.
    old.files.clear();
    if (Cancelled(cancel)) {
        result.cancelled = true;
        return result;
    }
    ReportMissingChipRoms(options, assembly.firstYm2608, result);

    if (!options.write || options.libraryDir.empty() || unchanged) return result;  // unchanged: the sets as listed
    if (!lockError.empty()) {
        result.writeError = lockError;
        return result;
    }
    const LibraryWrite written = writer->Finish(result.problems, signature);
    result.changed = written.changed;
    result.writeError = written.error;
    return result;
}

}  // namespace tolvar::library
