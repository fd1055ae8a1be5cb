// libFuzzer target: one file as the music import meets it in a ROM folder. The bytes are
// written to an in-memory file whose name the first byte picks (an archive name, a music
// name, a playlist or a name that says nothing), then scanned: archive detection, every
// kind of archive the engine reads, the entries' tags and playlists, the engine's checks;
// and the scanned record must survive the cache's round trip, also read in place (and the
// input itself read as a cache file must do no harm). What it found is then written as a
// set whose place ends in the input's last bytes (control characters and all): the
// generated files must read back as written, whatever the names and tags hold.
// Thread contract: libFuzzer's one thread.
#include "gamefiles/gamedb.h"
#include "library/libraryfiles.h"
#include "library/scan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char* const kNames[] = {"pack.zip", "pack.7z", "pack.rsn", "a.vgz", "a.nsf", "a.nsfe",
                              "a.spc",    "a.m3u",   "a.bin",    "noext", "a.gbs", "a.vgm"};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool HoldsControl(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The scanned music as one set, generated and read back.
void GenerateAndReadBack(const tolvar::library::ScannedFile& scanned, const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::library;
    if (scanned.music.empty()) return;  // no set: the import builds none of no files
    ImportedSet set;
    set.romName = "fuzz";
    set.romDir = "/roms";
    const std::size_t tail = size < 16 ? size : 16;
    set.relPath = "\\dir/" + std::string(reinterpret_cast<const char*>(data + size - tail), tail);
    std::vector<ImportProblem> problems;
    bool usable = true;
    for (const ScannedMusic& m : scanned.music) {
        const int file = static_cast<int>(set.files.size());
        set.files.push_back(m.name);
        usable = usable && !UnusableNameReason(m.name);
        set.title = m.tags.game, set.titleJp = m.tags.gameJp, set.maker = m.tags.maker, set.year = m.tags.year;
        set.system = m.tags.system;
        for (const TrackTags& t : m.tags.tracks)
            set.songs.push_back({static_cast<int>(set.songs.size()) + 1, file, t.track, t.title, t.titleJp, t.lengthMs});
        problems.push_back({set.SourcePath() + "/" + m.name, m.tags.whyNot});
    }
    set.songMax = static_cast<int>(set.songs.size());
    auto files = GenerateLibraryFiles({set}, problems);

    std::vector<std::string> errors;
    const auto db = tolvar::engine::parseGameDatabase(files[kLibraryDatabase], "gamedb.txt", errors);
    Check(errors.empty() && db.games.size() == (usable ? 1u : 0u));
    if (usable) {
        Check(db.games[0].romName == "fuzz" && db.games[0].files == set.files);
        Check(!HoldsControl(db.games[0].title) && !HoldsControl(db.games[0].maker));
        const auto sources = ParseSources(files[kLibrarySources]);
        Check(sources.size() == 1 && sources.at("fuzz") == set.SourcePath());
        // One line of three fields at most: the set, its Japanese title and its year.
        const std::string& info = files[kLibraryInfoList];
        std::size_t tabs = 0, lines = 0;
        for (char c : info) tabs += c == '\t', lines += c == '\n';
        Check(lines <= 1 && tabs == 2 * lines);
    }
    const auto report = ParseReport(files[kLibraryReport]);
    Check(report.size() == problems.size());
    for (std::size_t i = 0; i < report.size(); ++i)
        Check(report[i].path == problems[i].path && report[i].reason == problems[i].reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const int fd = memfd_create("tolvar-import-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < size - 1) {
        const ssize_t n = write(fd, data + 1 + done, size - 1 - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    tolvar::library::ImportCache cache;
    cache.files[path] = {static_cast<std::int64_t>(size), 0, tolvar::library::ScanFile(path, name)};
    const std::string saved = tolvar::library::SaveCache(cache);
    if (tolvar::library::LoadCache(saved).files.size() != 1) __builtin_trap();
    // The cache read in place finds the entry; the input itself, read as a cache, is
    // refused or read, never more.
    {
        tolvar::library::CacheFile asCache;
        asCache.Open(path);
        const int saveFd = memfd_create("tolvar-import-fuzz-cache", MFD_CLOEXEC);
        if (saveFd >= 0) {
            Check(write(saveFd, saved.data(), saved.size()) == static_cast<ssize_t>(saved.size()));
            tolvar::library::CacheFile back;
            std::string encoded;
            Check(back.Open("/proc/self/fd/" + std::to_string(saveFd)) &&
                  back.Find(path, static_cast<std::int64_t>(size), 0, encoded) && encoded.size() + 16 == saved.size());
            close(saveFd);
        }
    }
    GenerateAndReadBack(cache.files[path].file, data, size);
    close(fd);
    return 0;
}
