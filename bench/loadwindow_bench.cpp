// The Load File window over generated catalogues of 500, 5,000 and 100,000 games (Latin,
// accented and Japanese titles, Japanese other titles, makers, boards and years drawn from
// small vocabularies, about half the ROM sets present in a scratch folder): opening it, its
// first rebuild (sort keys still to make), a warm rebuild, a filter change, a first and a
// repeated sort by each shown column, a first showing, the search keys and the search's
// keystrokes. The demo library's window, on the real engine, opens in the same run as the
// baseline (BM_OpenDemo). Runs offscreen unless QT_QPA_PLATFORM says otherwise.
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
#include "scratchfolder.h"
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
        static const char* const suffixes[] = {"", "", "", " II", " 2", " '98", " Plus", " (Japan)", " (World)",
                                               " Stage 10", " \xc3\x89" "dition"};
        // Katakana and kanji words for Japanese titles, and hiragana readings.
        static const char* const kana[] = {"ドラゴン", "スター", "ファイナル", "レーサー", "パズル", "麻雀",
                                           "戦記", "伝説", "ぼうけん", "ゼクセクス", "ソルジャー", "快速"};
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
            // A third of the games are known by a Japanese title too, some only by one.
            if (pick(3) == 0) {
                for (int w = 0; w < 2; ++w) g.OtherTitle += kana[pick(std::size(kana))];
                if (pick(4) == 0) std::swap(g.Description, g.OtherTitle);
            }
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

// The demo library as the program finds it, on the real engine: the baseline of the open.
struct DemoLibrary {
    fs::path root;
    NullView view;
    EngineBinding binding;
    Player player{binding, view};
    DemoLibrary() {
        root = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "loadbench-demo");
        setenv("TOLVAR_GAMEDB", TOLVAR_PROGRAM_DIR "/gamedb.txt", 1);
        player.Options = settings::DefaultSettings(0, 0, 393, 201, false);
        player.Options.RomPaths = {(root / "roms").string()};
        player.StartEngine(root.string() + "/");
    }
    ~DemoLibrary() {
        player.ShutdownEngine();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_OpenDemo(benchmark::State& state) {
    static DemoLibrary demo;
    std::unique_ptr<LoadWindow> form;
    for (auto _ : state) {
        form = std::make_unique<LoadWindow>(demo.player, nullptr);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.counters["games"] = demo.player.Games.GameCount();
}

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

void BM_SearchKeys(benchmark::State& state) {
    // Folding every game's texts once, as after the window's first paint.
    Library& lib = LibraryOf(Games(state));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = OpenWindow(lib, 1, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(form->Model()->SearchKeys().data());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}

// One keystroke of the search: the field's text grows by a key (a narrowing) or loses one
// (a rebuild of every row, sorted), and the shown window repaints. Each iteration types the
// whole text and erases it again; the time is per keystroke, the slowest one a counter.
void BM_SearchKeystroke(benchmark::State& state) {
    Library& lib = LibraryOf(Games(state));
    auto form = OpenWindow(lib, 1, true);
    form->Model()->SearchKeys();
    const QString text = state.range(1) == 0 ? QStringLiteral("dragon fi") : QString::fromUtf8("どらごん");
    double slowest = 0, total = 0;
    int keys = 0;
    for (auto _ : state) {
        for (int step = 1; step <= 2 * text.size(); ++step) {
            const qsizetype length = step <= text.size() ? step : 2 * text.size() - step;
            QElapsedTimer t;
            t.start();
            form->searchField->setText(text.left(length));
            Settle(*form, true);
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            slowest = std::max(slowest, ms);
            total += ms;
            ++keys;
        }
    }
    state.SetItemsProcessed(keys);
    state.counters["mean_ms"] = keys ? total / keys : 0;
    state.counters["slowest_ms"] = slowest;
    state.counters["rows_left"] = form->RowCount();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("games")->Arg(500)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
void Scripts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"games", "kana"})->Unit(benchmark::kMillisecond);
    for (int kana : {0, 1}) b->Args({100000, kana});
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

BENCHMARK(BM_OpenDemo)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Open)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_FirstShow)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_FirstRebuild)->Apply(SizesPaint)->Iterations(10);
BENCHMARK(BM_Rebuild)->Apply(SizesPaint);
BENCHMARK(BM_FilterChange)->Apply(SizesPaint);
BENCHMARK(BM_FirstSort)->Apply(SizesColumnsPaint)->Iterations(10);
BENCHMARK(BM_Resort)->Apply(SizesColumnsPaint);
BENCHMARK(BM_SearchKeys)->Apply(Sizes)->Iterations(5);
BENCHMARK(BM_SearchKeystroke)->Apply(Scripts)->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    tolvarInitArtwork();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
