// tolvar-demogen OUTDIR: writes the demo library into OUTDIR.
// tolvar-demogen --corpus DIR N [SEED]: writes the import benchmark's corpus of about N
// music files into DIR and prints a one-line summary.
// Runs on the main thread; the corpus writer starts and joins worker threads of its own.
#include "demogen.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage(const char* self, FILE* to = stderr) {
    std::fprintf(to,
                 "usage: %s OUTDIR\n"
                 "       %s --corpus DIR N [SEED]\n"
                 "  OUTDIR: where the demo library goes; --corpus: the import benchmark's corpus of about N files\n",
                 self, self);
    return to == stderr ? 2 : 0;
}

// A whole decimal number in [lo, hi], or -1.
long long number(const char* text, long long lo, long long hi) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return -1;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "tolvar-demogen";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return usage(self, stdout);
    // An option it does not know is no folder name.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::string(argv[i]) != "--corpus") {
            std::fprintf(stderr, "%s: unknown option %s\n", self, argv[i]);
            return usage(self);
        }
    try {
        if (argc >= 2 && std::string(argv[1]) == "--corpus") {
            if (argc != 4 && argc != 5) return usage(self);
            const long long n = number(argv[3], 1, 10'000'000);
            const long long seed = argc == 5 ? number(argv[4], 0, 0xFFFFFFFFll) : 1;
            if (n < 0 || seed < 0) {
                std::fprintf(stderr, "tolvar-demogen: N must be 1..10000000 and SEED 0..4294967295\n");
                return 2;
            }
            const auto start = std::chrono::steady_clock::now();
            const demogen::ImportCorpusStats s =
                demogen::writeImportCorpus(argv[2], static_cast<int>(n), static_cast<std::uint32_t>(seed));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("corpus %s: %d music files (%zu broken) in %d files, %llu bytes, %.1f s\n", argv[2],
                        s.musicFiles, s.broken.size(), s.files, static_cast<unsigned long long>(s.bytes), seconds);
            return 0;
        }
        if (argc != 2) return usage(self);
        demogen::writeDemoLibrary(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvar-demogen: %s\n", e.what());
        return 1;
    }
    return 0;
}
