// Availability scan over a generated library: 5,000 games, 3 ROM folders, comparing one
// file test per name with one folder listing per scan. The tree is made once in a temp dir.
#include "catalogue/catalogue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct Library {
    fs::path root;
    std::string appDir;
    std::vector<std::string> romPaths;
    tolvar::Catalogue catalogue;

    Library() {
        std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        appDir = root.string() + "/";
        fs::create_directories(root / "lists/en");
        for (const char* d : {"roms1", "roms2", "roms3"}) {
            fs::create_directories(root / d);
            romPaths.push_back((root / d).string());
        }
        std::mt19937 rng(5000);
        auto touch = [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; };
        for (int i = 0; i < 5000; ++i) {
            tolvar::GameEntry g;
            g.RomName = "game" + std::to_string(i);
            if (i % 4 != 0) g.ParentName = "game" + std::to_string(i - i % 4);
            // About half the sets are present, spread over the three folders.
            if (rng() % 2 == 0) touch(root / ("roms" + std::to_string(1 + rng() % 3)) / (g.RomName + ".zip"));
            if (rng() % 3 == 0) touch(root / "lists/en" / (g.RomName + ".lst"));
            catalogue.Games.push_back(std::move(g));
        }
    }
    ~Library() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

template <auto Scan>
void BM_Scan(benchmark::State& state) {
    Library& lib = library();
    tolvar::Catalogue c = lib.catalogue;
    for (auto _ : state) {
        Scan(c, lib.appDir, "lists/en/", lib.romPaths, tolvar::GeneratedLibrary{});
        benchmark::DoNotOptimize(c.AvailableCount);
    }
    state.counters["available"] = c.AvailableCount;
}

}  // namespace

BENCHMARK(BM_Scan<&tolvar::ScanAvailabilityPerFile>)->Name("ScanAvailabilityPerFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan<&tolvar::ScanAvailability>)->Name("ScanAvailability")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
