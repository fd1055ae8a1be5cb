// The Load File window over generated catalogues of 500 and 5,000 games (titles, makers,
// boards and years drawn from small vocabularies, about half the ROM sets present in a
// scratch folder): opening it, its first rebuild (sort keys still to make), a warm rebuild,
// a filter change, a first and a repeated sort by each shown column, and a first showing.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
// Thread contract: everything on the main thread, which is the GUI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "artwork_init.h"
#include "quietengine.h"
#include "quietview.h"
#include "windows/loadwindow.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {


using NullView = tolvar::test_support::QuietView;
using tolvar::test_support::QuietEngine;

// A player with a generated catalogue and its ROM folder.
struct Library {
    fs::path root;
    NullView view;
    EngineBinding binding{QuietEngine()};
    Player player{binding, view};

    explicit Library(int games) {
        std::string pattern = (fs::temp_directory_path() / "tolvar-loadbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        fs::create_directories(root / "roms");
        fs::create_directories(root / "lists" / "en");
        player.AppDir = root.string() + "/";
        player.ListDir = "lists/en/";
        player.Options = settings::DefaultSettings(0, 0, 393, 201, false);
        player.Options.RomPaths = {(root / "roms").string()};

        static const char* const words[] = {
            "Final", "Lap", "Street", "Fighter", "Galaxy", "Force", "Out", "Run", "Metal", "Slug", "Dragon", "Blade",
            "Thunder", "Cross", "Star", "Knight", "Space", "Harrier", "Power", "Drift", "Turbo", "Ninja", "Legend",
            "Warrior", "Sky", "Shark", "Tiger", "Road", "Blaster", "Super", "Rally", "Quiz", "Mahjong", "Golf",
            "Soccer", "Zero", "Wing", "Storm", "Gunner", "Master"};
        static const char* const suffixes[] = {"", "", "", " II", " 2", " '98", " Plus", " (Japan)", " (World)"};
        static const char* const boards[] = {"NES", "Famicom Disk System", "Game Boy", "Super Nintendo",
                                             "Sega Mega Drive", "Sega Master System", "PC Engine", "MSX",
                                             "ZX Spectrum", "Atari 8-bit", "CPS-1", "Neo Geo", "System 16"};
        std::mt19937 rng(static_cast<unsigned>(games));
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        std::vector<std::string> makers;
        for (int m = 0; m < 120; ++m) {
            std::string name = std::string(words[pick(std::size(words))]) + (m % 3 ? " Corp." : " Ltd.");
            if (m % 7 == 0) name += " / " + std::string(words[pick(std::size(words))]);
            makers.push_back(name);
        }
        auto touch = [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; };
        for (int i = 0; i < games; ++i) {
            GameEntry g;
            g.RomName = "set" + std::to_string(i);
            const int titleWords = 1 + static_cast<int>(pick(3));
            for (int w = 0; w < titleWords; ++w) {
                if (w) g.Description += ' ';
                g.Description += words[pick(std::size(words))];
            }
            g.Description += suffixes[pick(std::size(suffixes))];
            g.Year = pick(10) == 0 ? "" : std::to_string(1978 + pick(28));
            g.Maker = makers[pick(makers.size())];
            g.System = boards[pick(std::size(boards))];
            if (pick(4) == 0) g.System += " (alt)";
            if (pick(2) == 0) touch(root / "roms" / (g.RomName + ".zip"));
            if (pick(3) == 0) touch(root / "lists" / "en" / (g.RomName + ".lst"));
            player.Games.Games.push_back(std::move(g));
        }
    }
    ~Library() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Library& LibraryOf(int games) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& lib = libraries[games];
    if (!lib) lib = std::make_unique<Library>(games);
    return *lib;
}

// A fresh window: every sort rank still to make. A shown one has painted once.
std::unique_ptr<LoadWindow> OpenWindow(Library& lib, int sortColumn, bool shown = true) {
    lib.player.Options.MakerFilter = lib.player.Options.BoardFilter = "--";
    lib.player.Options.ShowMissings = true;
    lib.player.Options.SortColumn = sortColumn;
    auto form = std::make_unique<LoadWindow>(lib.player, nullptr);
    if (shown) {
        form->show();
        QElapsedTimer waited;
        waited.start();
        while (!(form->windowHandle() && form->windowHandle()->isExposed()) && waited.elapsed() < 2000)
            QApplication::processEvents();
        QApplication::processEvents();
    }
    return form;
}

// After each step the view lays its rows out (the event loop runs). With paint = 1 the
// window is shown and repaints once, forced (the platform would run it on a timer a few ms
// later); with paint = 0 it stays hidden, which measures the rules and the view's layout.
void Settle(LoadWindow& form, bool paint) {
    QApplication::processEvents();
    if (paint) form.repaint();
}

int Games(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
// The paint argument comes after the games (and the column, for the sorts).
bool Paint(const benchmark::State& state, int at = 1) { return state.range(at) != 0; }
int Column(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

void BM_Open(benchmark::State& state) {
    // makers, the scan of the ROM folder, the first rebuild sorted by title.
    Library& lib = LibraryOf(Games(state));
    std::unique_ptr<LoadWindow> form;
    for (auto _ : state) {
        form = OpenWindow(lib, 1, false);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}

void BM_FirstShow(benchmark::State& state) {
    Library& lib = LibraryOf(Games(state));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = OpenWindow(lib, 1, false);
        state.ResumeTiming();
        form->show();
        Settle(*form, true);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}

void BM_FirstRebuild(benchmark::State& state) {
    // RebuildList as at creation: the title ranks are still to make.
    Library& lib = LibraryOf(Games(state));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = OpenWindow(lib, 0, Paint(state));
        lib.player.Options.SortColumn = 1;
        state.ResumeTiming();
        form->RebuildList();
        Settle(*form, Paint(state));
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}

void BM_Rebuild(benchmark::State& state) {
    Library& lib = LibraryOf(Games(state));
    auto form = OpenWindow(lib, 1, Paint(state));
    for (auto _ : state) {
        form->RebuildList();
        Settle(*form, Paint(state));
    }
    state.counters["rows"] = form->RowCount();
}

void BM_FilterChange(benchmark::State& state) {
    // Alternates a board filter and "--": a narrow rebuild, then a full one.
    Library& lib = LibraryOf(Games(state));
    auto form = OpenWindow(lib, 1, Paint(state));
    const int board = form->boardBox->findText("System 16");
    bool narrow = true;
    for (auto _ : state) {
        form->boardBox->setCurrentIndex(narrow ? board : 0);
        form->BoardFilterChanged();
        Settle(*form, Paint(state));
        narrow = !narrow;
    }
}

void BM_FirstSort(benchmark::State& state) {
    // A header click on a column never sorted by: its ranks are made.
    Library& lib = LibraryOf(Games(state));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = OpenWindow(lib, 0, Paint(state, 2));
        state.ResumeTiming();
        form->SortByColumn(Column(state));
        Settle(*form, Paint(state, 2));
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}

void BM_Resort(benchmark::State& state) {
    // Every click on the same header reverses the order.
    Library& lib = LibraryOf(Games(state));
    auto form = OpenWindow(lib, 0, Paint(state, 2));
    form->SortByColumn(Column(state));
    for (auto _ : state) {
        form->SortByColumn(Column(state));
        Settle(*form, Paint(state, 2));
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("games")->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
}
void SizesPaint(benchmark::internal::Benchmark* b) {
    b->ArgNames({"games", "paint"})->Unit(benchmark::kMillisecond);
    for (int paint : {0, 1})
        for (int games : {500, 5000}) b->Args({games, paint});
}
void SizesColumnsPaint(benchmark::internal::Benchmark* b) {
    b->ArgNames({"games", "column", "paint"})->Unit(benchmark::kMillisecond);
    for (int paint : {0, 1})
        for (int column = 1; column <= loadlist::kShownColumns; ++column)
            for (int games : {500, 5000}) b->Args({games, column, paint});
}

}  // namespace

BENCHMARK(BM_Open)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_FirstShow)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_FirstRebuild)->Apply(SizesPaint)->Iterations(10);
BENCHMARK(BM_Rebuild)->Apply(SizesPaint);
BENCHMARK(BM_FilterChange)->Apply(SizesPaint);
BENCHMARK(BM_FirstSort)->Apply(SizesColumnsPaint)->Iterations(10);
BENCHMARK(BM_Resort)->Apply(SizesColumnsPaint);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tolvarInitArtwork();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
