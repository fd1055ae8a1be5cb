// The program's file readers on large inputs: a 5,000-line track list and a settings file.
#include "settings/settings.h"
#include "tracklist/tracklist.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::string bigList() {
    std::string text = "// generated\r\n$default=3\r\n$songmax=0x1400\r\n$main\r\n";
    for (int i = 1; i <= 5000; ++i) {
        char line[96];
        if (i % 50 == 0) std::snprintf(line, sizeof line, "Stage %d\r\n", i / 50);
        else if (i % 2) std::snprintf(line, sizeof line, "#%d Song number %d &lt;take&gt; <2:%d.5>\r\n", i, i, 10 + i % 40);
        else std::snprintf(line, sizeof line, "$%dA Another song\r\n", i % 10);
        text += line;
    }
    return text + "$end\r\n";
}

void LoadList5000(benchmark::State& state) {
    std::string text = bigList();
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
    for (auto _ : state) {
        auto load = tolvar::LoadListFromText(text, width);
        benchmark::DoNotOptimize(load.Tracks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void LoadIni(benchmark::State& state) {
    auto defaults = tolvar::settings::DefaultSettings(100, 100, 393, 201, false);
    std::string text = tolvar::settings::SaveIniText(defaults);
    for (auto _ : state) {
        auto s = defaults;
        tolvar::settings::LoadIniFromText(text, s, [](const std::string&) { return true; });
        benchmark::DoNotOptimize(s.RomPaths.data());
    }
}

}  // namespace

BENCHMARK(LoadList5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadIni)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
