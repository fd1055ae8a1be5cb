// The music import on a generated collection, against what libgme-based players do to read
// tags (open every music file with libgme and ask each track's information), in one run:
//   import_bench [CORPUS_DIR [MUSIC_FILES]]
// The corpus (default /tmp/tolvar-import-corpus-N, N = 10000) is written once by the demo
// generator and kept for later runs. Every file is read once before the timings, so both
// sides find the same warm page cache. Prints the times, files per second, the ratios and
// the import's peak memory growth.
#include "demogen.h"
#include "library/import.h"

#include <archive.h>
#include <archive_entry.h>
#include <gme/gme.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using bench::Now;
using bench::StatusKb;

bool MusicName(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : {".nsf", ".nsfe", ".gbs", ".spc", ".vgm", ".vgz", ".hes", ".kss", ".ay", ".sap", ".gym"})
        if (ext == e) return true;
    return false;
}

bool ArchiveName(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".zip" || ext == ".7z" || ext == ".vgm7z" || ext == ".rar" || ext == ".rsn";
}

Bytes Gunzip(const Bytes& in) {
    Bytes out;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < (64u << 20)) {
        std::size_t have = out.size();
        out.resize(have + (1 << 20));
        z.next_out = out.data() + have;
        z.avail_out = 1 << 20;
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + (1 << 20) - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

// What a libgme-based player does for one file: open it and ask every track's information.
int AskLibgme(const Bytes& data) {
    Bytes inflated;
    const Bytes* music = &data;
    if (data.size() > 2 && data[0] == 0x1F && data[1] == 0x8B) {
        inflated = Gunzip(data);
        music = &inflated;
    }
    Music_Emu* emu = nullptr;
    if (gme_open_data(music->data(), static_cast<long>(music->size()), &emu, 44100) || !emu) return 0;
    const int tracks = gme_track_count(emu);
    for (int t = 0; t < tracks; ++t) {
        gme_info_t* info = nullptr;
        if (!gme_track_info(emu, &info, t)) gme_free_info(info);
    }
    gme_delete(emu);
    return 1;
}

Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The baseline over the whole corpus: loose files from disk, archive entries through
// libarchive into memory. Returns the music files it opened.
int Baseline(const fs::path& root, int& seen) {
    int opened = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (MusicName(name)) {
            ++seen;
            opened += AskLibgme(ReadAll(e.path()));
        } else if (ArchiveName(name)) {
            archive* a = archive_read_new();
            archive_read_support_format_all(a);
            archive_read_support_filter_all(a);
            if (archive_read_open_filename(a, e.path().c_str(), 1 << 16) == ARCHIVE_OK) {
                archive_entry* entry;
                while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
                    const char* n = archive_entry_pathname(entry);
                    if (!n || !MusicName(n) || archive_entry_size(entry) <= 0) continue;
                    Bytes data(static_cast<std::size_t>(archive_entry_size(entry)));
                    if (archive_read_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) continue;
                    ++seen;
                    opened += AskLibgme(data);
                }
            }
            archive_read_free(a);
        }
    }
    return opened;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tolvar-import-corpus-" + std::to_string(files));
    if (!fs::exists(corpus / "corpus.done")) {
        std::printf("writing the corpus to %s ...\n", corpus.c_str());
        fs::remove_all(corpus);
        const double t0 = Now();
        const auto stats = demogen::writeImportCorpus(corpus.string(), files, 1);
        std::ofstream(corpus / "corpus.done") << stats.musicFiles << "\n";
        std::printf("  %d music files in %d files, %.1f MB, %.1f s\n", stats.musicFiles, stats.files,
                    static_cast<double>(stats.bytes) / 1e6, Now() - t0);
    }
    // The same warm page cache for both sides.
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file()) bytes += ReadAll(e.path()).size();

    const fs::path library = fs::temp_directory_path() / ("tolvar-import-bench-" + std::to_string(getpid()));
    fs::remove_all(library);
    tolvar::library::ImportOptions options;
    options.romPaths = {corpus.string()};
    options.libraryDir = library.string() + "/";
    options.listSets = false;  // as the program runs it

    int seen = 0;
    double t0 = Now();
    const int opened = Baseline(corpus, seen);
    const double baseline = Now() - t0;

    const long rssBefore = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    t0 = Now();
    const auto first = tolvar::library::RunImport(options);
    const double firstTime = Now() - t0;
    const long peakGrowth = StatusKb("VmHWM:") - rssBefore;

    t0 = Now();
    const auto second = tolvar::library::RunImport(options);
    const double secondTime = Now() - t0;

    std::printf("corpus: %s, %.1f MB on disk, %d music files (libgme opened %d)\n", corpus.c_str(),
                static_cast<double>(bytes) / 1e6, seen, opened);
    std::printf("libgme open + track info : %8.3f s  %8.0f files/s\n", baseline, seen / baseline);
    std::printf("first import             : %8.3f s  %8.0f files/s  (%zu sets, %zu problems, %d files read)\n",
                firstTime, seen / firstTime, first.sets.size(), first.problems.size(), first.filesRead);
    std::printf("second import, unchanged : %8.3f s  %8.0f files/s  (%d files read)\n", secondTime, seen / secondTime,
                second.filesRead);
    std::printf("ratio first import / libgme   : %.1fx faster (target >= 10)\n", baseline / firstTime);
    std::printf("ratio second / first import   : %.1fx faster (target >= 50)\n", firstTime / secondTime);
    std::printf("peak memory growth during the first import: %.1f MB (target < 64)\n", peakGrowth / 1024.0);
    fs::remove_all(library);
    return 0;
}
