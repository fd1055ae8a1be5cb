// The music import on a generated C64 tune collection in HVSC's shape (MUSICIANS/L/Surname_
// First/Tune_Name.sid, with DOCUMENTS/Songlengths.md5 and DOCUMENTS/STIL.txt covering the
// tunes) against the import of as many NSF files in the same folder shape, in one run:
//   hvsc_import_bench [TUNES [NSF_FILES [FULL_TUNES]]]
// TUNES and NSF_FILES (default 10,000 each) are compared file for file; FULL_TUNES (default
// 55,000, 0 to skip) is the whole collection's size, for the second run and the memory.
// The corpora are written once under /tmp and kept for later runs; every file is read once
// before the timings so that all runs find a warm page cache. Prints wall and CPU times,
// the reading and building alone (no library written), files per second, the ratios and
// each first import's peak memory growth.
// Thread contract: the main thread only; each measure runs in a child process of its own.
#include "demogen.h"
#include "library/import.h"
#include "library/libraryfiles.h"
#include "library/tags_internal.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

struct Random {
    std::uint64_t s;
    std::uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    template <typename T, std::size_t N>
    const T& Pick(const T (&a)[N]) { return a[Below(static_cast<int>(N))]; }
};

const char* const kSyllables[] = {"ha", "ro", "ben", "da", "mar", "tin", "gal", "way", "hul", "sen", "tel", "ka",
                                  "lo", "vi", "ster", "mo", "ri", "jen", "son", "fe", "nik", "ul", "bro", "ga"};
const char* const kWords[] = {"Last", "Ninja", "Delta", "Commando", "Monty", "Run", "Crazy", "Comets", "Zoids",
                              "Sanxion", "Lightforce", "Ocean", "Loader", "Intro", "Tune", "Demo", "Remix", "Song",
                              "Theme", "Galaxy", "Wizard", "Thrust", "Storm", "Night", "Shades", "Cybernoid"};
const char* const kGroups[] = {"Ocean", "Thalamus", "Hewson", "Firebird", "Maniacs of Noise", "Crest", "Triad",
                               "Fairlight", "Censor Design", "Vibrants", "System 3", "Gremlin Graphics"};

std::string Name(Random& r, int syllables) {
    std::string s;
    for (int i = 0; i < syllables; ++i) s += r.Pick(kSyllables);
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

void Put(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A PSID (some RSID) header over some KB of bytes that stand for the player and its data.
Bytes Tune(Random& r, const std::string& title, const std::string& author, const std::string& released, int songs) {
    const bool rsid = r.Below(100) < 3;
    const int version = rsid ? 2 : r.Below(100) < 5 ? 1 : r.Below(100) < 90 ? 2 : 3;
    const std::size_t data = version == 1 ? 0x76 : 0x7C;
    Bytes b(data, 0);
    auto be16 = [&](std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    };
    std::memcpy(b.data(), rsid ? "RSID" : "PSID", 4);
    be16(4, static_cast<unsigned>(version));
    be16(6, static_cast<unsigned>(data));
    be16(8, rsid ? 0 : 0x1000);
    be16(0x0A, 0x1000);
    be16(0x0C, rsid ? 0 : 0x1003);
    be16(0x0E, static_cast<unsigned>(songs));
    be16(0x10, static_cast<unsigned>(1 + r.Below(songs)));
    std::memcpy(b.data() + 0x16, title.data(), std::min<std::size_t>(title.size(), 32));
    std::memcpy(b.data() + 0x36, author.data(), std::min<std::size_t>(author.size(), 32));
    std::memcpy(b.data() + 0x56, released.data(), std::min<std::size_t>(released.size(), 32));
    if (version >= 2) be16(0x76, (1u + static_cast<unsigned>(r.Below(2))) << 4 | (1u + static_cast<unsigned>(r.Below(2))) << 2);
    if (version >= 3 && r.Below(10) == 0) b[0x7A] = 0x42;
    if (rsid) b.insert(b.end(), {0x00, 0x10});
    const std::size_t code = 1024 + static_cast<std::size_t>(r.Below(6 * 1024));
    for (std::size_t i = 0; i < code; ++i) b.push_back(static_cast<std::uint8_t>(r.Next()));
    return b;
}

std::string Clock(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return buf;
}

// About `tunes` tunes by composers of about 25 each, the length list naming every one of
// them and a STIL of about two lines a tune, as HVSC has.
int WriteHvscCorpus(const fs::path& root, int tunes) {
    Random r{0x5EED5EEDull + static_cast<std::uint64_t>(tunes)};
    std::string lengths = "[Database]\n", stil = "### The SID Tune Information List (generated)\n###\n\n";
    int written = 0;
    while (written < tunes) {
        const std::string surname = Name(r, 2 + r.Below(2)), first = Name(r, 1 + r.Below(2));
        const std::string folder = "MUSICIANS/" + surname.substr(0, 1) + "/" + surname + "_" + first;
        fs::create_directories(root / folder);
        stil += "/" + folder + "/\nCOMMENT: " + first + " " + surname + " wrote for many groups.\n\n";
        const int count = std::min(tunes - written, 5 + r.Below(40));
        for (int t = 0; t < count; ++t, ++written) {
            std::string title = std::string(r.Pick(kWords)) + " " + r.Pick(kWords);
            if (r.Below(3) == 0) title.append(" ").append(std::to_string(1 + r.Below(9)));
            std::string file = title;
            for (char& c : file) c = c == ' ' ? '_' : c;
            file.append("_").append(std::to_string(t)).append(".sid");
            const int kind = r.Below(100);
            const int songs = kind < 70 ? 1 : kind < 90 ? 2 + r.Below(4) : 6 + r.Below(25);
            const std::string released = r.Below(10) == 0 ? "198? Unknown"
                                         : r.Below(20) == 0 ? "<?>"
                                                            : std::to_string(1983 + r.Below(40)) + " " + r.Pick(kGroups);
            const Bytes tune = Tune(r, r.Below(30) == 0 ? "<?>" : title, first + " " + surname, released, songs);
            Put(root / folder / file, tune);
            lengths += "; /" + folder + "/" + file + "\n" + tolvar::library::detail::Md5Hex(tune.data(), tune.size()) + "=";
            for (int s = 0; s < songs; ++s) {
                if (s) lengths += ' ';
                lengths += Clock(5000 + static_cast<int>(r.Next() % 400000));
            }
            lengths += "\n";
            if (r.Below(100) < 40) {
                stil += "/" + folder + "/" + file + "\n";
                if (songs > 1 && r.Below(2) == 0) {
                    for (int s = 1; s <= songs && s <= 4; ++s)
                        stil += "(#" + std::to_string(s) + ")\n  NAME: " + r.Pick(kWords) + " movement " + std::to_string(s) +
                                "\n";
                } else {
                    stil += " TITLE: " + std::string(r.Pick(kWords)) + " (from the arcade game)\n";
                }
                stil += "COMMENT: Written for " + std::string(r.Pick(kGroups)) + ", using a player of his own that\n"
                        "         later groups used as well.\n\n";
            }
        }
    }
    fs::create_directories(root / "DOCUMENTS");
    Put(root / "DOCUMENTS" / "Songlengths.md5", Bytes(lengths.begin(), lengths.end()));
    Put(root / "DOCUMENTS" / "STIL.txt", Bytes(stil.begin(), stil.end()));
    return written;
}

// As many NSF files in the same shape (a folder of about 25 per maker), each with its own title.
int WriteNsfCorpus(const fs::path& root, int files) {
    Random r{0x0F5Full + static_cast<std::uint64_t>(files)};
    const Bytes base = demogen::makeDemoNsf();
    int written = 0;
    while (written < files) {
        const std::string maker = Name(r, 2 + r.Below(2));
        const fs::path folder = root / "NSF" / maker.substr(0, 1) / maker;
        fs::create_directories(folder);
        const int count = std::min(files - written, 5 + r.Below(40));
        for (int t = 0; t < count; ++t, ++written) {
            Bytes nsf = base;
            const std::string title = std::string(r.Pick(kWords)) + " " + r.Pick(kWords) + " " + std::to_string(t);
            std::memset(nsf.data() + 0x0E, 0, 32);
            std::memcpy(nsf.data() + 0x0E, title.data(), std::min<std::size_t>(title.size(), 31));
            std::string file = title;
            for (char& c : file) c = c == ' ' ? '_' : c;
            Put(folder / (file + ".nsf"), nsf);
        }
    }
    return written;
}

std::uint64_t WarmUp(const fs::path& root) {
    std::uint64_t bytes = 0;
    std::vector<char> buf(1 << 16);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            bytes += static_cast<std::uint64_t>(in.gcount());
    }
    return bytes;
}

fs::path Corpus(const std::string& kind, int count, int (*write)(const fs::path&, int)) {
    const fs::path dir = "/tmp/tolvar-" + kind + "-corpus-" + std::to_string(count);
    if (!fs::exists(dir / "corpus.done")) {
        std::printf("writing %s ...\n", dir.c_str());
        fs::remove_all(dir);
        const double t0 = Now();
        const int n = write(dir, count);
        std::ofstream(dir / "corpus.done") << n << "\n";
        std::printf("  %d files, %.1f s\n", n, Now() - t0);
    }
    return dir;
}

// CPU time of the whole process so far (every thread), user and system.
double CpuSeconds() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double first = 0, second = 0;
    double firstCpu = 0;  // CPU time of the first import
    double dry = 0;       // reading every file and building every set, nothing written
    double peakMb = 0;
    std::size_t sets = 0, problems = 0;
    int files = 0;
};

// A first import into an empty library and a second one with nothing changed, as the
// program runs them (no list of the sets asked for).
Run Measure(const fs::path& corpus, const fs::path& romFolder, const std::string& label) {
    const double mb = static_cast<double>(WarmUp(corpus)) / 1e6;
    // The run before may still be flushing its library to the disk: each starts from a quiet one.
    ::sync();
    ::sleep(2);
    const fs::path library = fs::temp_directory_path() / ("tolvar-hvsc-bench-" + std::to_string(getpid()));
    fs::remove_all(library);
    tolvar::library::ImportOptions options;
    options.romPaths = {romFolder.string()};
    options.libraryDir = library.string() + "/";
    options.listSets = false;
    Run run;
    const long rssBefore = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    double t0 = Now();
    const double c0 = CpuSeconds();
    const auto first = tolvar::library::RunImport(options);
    run.first = Now() - t0;
    run.firstCpu = CpuSeconds() - c0;
    run.peakMb = static_cast<double>(StatusKb("VmHWM:") - rssBefore) / 1024.0;
    t0 = Now();
    tolvar::library::RunImport(options);
    run.second = Now() - t0;
    // The import's own work without the library's writes (which flush every file to the
    // disk, the most of a first import's time here): nothing cached, nothing written.
    {
        tolvar::library::ImportOptions dry = options;
        dry.libraryDir.clear();
        dry.write = false;
        t0 = Now();
        tolvar::library::RunImport(dry);
        run.dry = Now() - t0;
    }
    // The sets and problems, from what the library says.
    run.sets = tolvar::library::ReadSources(options.libraryDir).size();
    run.problems = tolvar::library::ReadReport(options.libraryDir).size();
    run.files = first.filesSeen;
    std::printf("%-26s %6d files (%.1f MB): first %7.3f s (%7.0f files/s, CPU %.3f s), second %7.4f s, %zu sets, "
                "%zu problems, peak growth %.1f MB; read and built without writing %.3f s\n",
                label.c_str(), run.files, mb, run.first, run.files / run.first, run.firstCpu, run.second, run.sets,
                run.problems, run.peakMb, run.dry);
    fs::remove_all(library);
    return run;
}

// Each measure in a process of its own, so that none starts with the heap another left.
// (TOLVAR_BENCH_INLINE=1 keeps them in this one, for a heap profiler.)
Run MeasureApart(const fs::path& corpus, const fs::path& romFolder, const std::string& label) {
    int fds[2];
    if (std::getenv("TOLVAR_BENCH_INLINE") || pipe(fds) != 0) return Measure(corpus, romFolder, label);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Run run = Measure(corpus, romFolder, label);
        std::fflush(stdout);
        const ssize_t n = write(fds[1], &run, sizeof run);
        _exit(n == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    close(fds[1]);
    Run run;
    if (child < 0 || read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = Run{};
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int tunes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nsfFiles = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int fullTunes = argc > 3 ? std::atoi(argv[3]) : 55000;
    if (tunes < 1 || nsfFiles < 1 || fullTunes < 0) {
        std::fprintf(stderr, "usage: hvsc_import_bench [TUNES [NSF_FILES [FULL_TUNES]]]\n");
        return 2;
    }
    const fs::path nsf = Corpus("nsf", nsfFiles, WriteNsfCorpus);
    const fs::path hvsc = Corpus("hvsc", tunes, WriteHvscCorpus);
    // The disk is shared and the first imports are bound by its flushes: the two kinds
    // take turns, three times, which goes first changing each round, and each keeps its best.
    Run n, h;
    double nsfCpu = 0, sidCpu = 0, nsfDry = 0, sidDry = 0;
    for (int round = 0; round < 3; ++round) {
        Run a, b;
        if (round % 2 == 0) {
            a = MeasureApart(nsf, nsf, "NSF files");
            b = MeasureApart(hvsc, hvsc / "MUSICIANS", "C64 tunes (HVSC shape)");
        } else {
            b = MeasureApart(hvsc, hvsc / "MUSICIANS", "C64 tunes (HVSC shape)");
            a = MeasureApart(nsf, nsf, "NSF files");
        }
        if (round == 0 || a.first < n.first) n = a;
        if (round == 0 || b.first < h.first) h = b;
        nsfCpu = round == 0 ? a.firstCpu : std::min(nsfCpu, a.firstCpu);
        sidCpu = round == 0 ? b.firstCpu : std::min(sidCpu, b.firstCpu);
        nsfDry = round == 0 ? a.dry : std::min(nsfDry, a.dry);
        sidDry = round == 0 ? b.dry : std::min(sidDry, b.dry);
    }
    const double perNsf = n.first / n.files, perSid = h.first / h.files;
    std::printf("best of three: NSF files %.3f s, C64 tunes %.3f s\n", n.first, h.first);
    std::printf("ratio C64 tune / NSF file, first import time per file: %.2f (target <= 1)\n", perSid / perNsf);
    std::printf("ratio C64 tune / NSF file, first import CPU time per file: %.2f\n",
                (sidCpu / h.files) / (nsfCpu / n.files));
    std::printf("ratio C64 tune / NSF file, reading and building per file (no writes): %.2f (target <= 1)\n",
                (sidDry / h.files) / (nsfDry / n.files));
    std::printf("ratio first / second import, C64 tunes: %.0fx (target >= 50)\n", h.first / h.second);
    if (fullTunes > 0) {
        const fs::path full = Corpus("hvsc", fullTunes, WriteHvscCorpus);
        const Run f = MeasureApart(full, full / "MUSICIANS", "whole collection");
        std::printf("ratio whole collection / NSF file, first import time per file: %.2f (target <= 1)\n",
                    (f.first / f.files) / perNsf);
        std::printf("ratio first / second import, whole collection: %.0fx (target >= 50)\n", f.first / f.second);
        std::printf("peak memory growth, whole collection: %.1f MB (target < 64); NSF files: %.1f MB, C64 tunes: %.1f MB\n",
                    f.peakMb, n.peakMb, h.peakMb);
    }
    return 0;
}
