// Rendering speed through the engine against libgme called directly on the same file,
// the CPU our FM core costs against libgme's on the demo FM song, and the cost of one
// pump slice as the player's pump thread makes it.
#include "soundengine.h"

#include <benchmark/benchmark.h>
#include <gme/gme.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kProgram = TOLVAR_PROGRAM_DIR;

// The first song file of a demo set, read straight from its archive.
std::vector<unsigned char> demoFile(const char* set, const char* name) {
    int err = 0;
    zip_t* z = zip_open((kProgram + "/roms/" + set + ".zip").c_str(), ZIP_RDONLY, &err);
    std::vector<unsigned char> data;
    if (!z) return data;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        data.resize(st.size);
        zip_file_t* f = zip_fopen(z, name, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

// Frames that came through event 10 since the last load.
long framesSeen = 0;
// When the first block of samples after a load came through event 10.
std::chrono::steady_clock::time_point firstBlockAt;
bool waitingForFirstBlock = false;

int32_t quietCallback(void*, int32_t event, unsigned char* buffer, int32_t count) {
    if (event == M1SND_EV_SAMPLES) framesSeen += count;
    if (event == M1SND_EV_SAMPLES && waitingForFirstBlock) {
        firstBlockAt = std::chrono::steady_clock::now();
        waitingForFirstBlock = false;
    }
    if (event == M1SND_EV_FIND_FILE) {
        std::string path = kProgram + "/roms/" + reinterpret_cast<const char*>(buffer);
        if (path.size() + 1 > static_cast<std::size_t>(count)) return 0;
        std::copy(path.c_str(), path.c_str() + path.size() + 1, buffer);
        return 1;
    }
    return 0;
}

int gameNumber(const char* set) {
    for (int g = 0; g < m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0); ++g)
        if (std::string(set) == m1snd_get_info_str(M1SND_STR_ROMNAME, g)) return g;
    return -1;
}

// Offline rendering of `seconds` of one song, from opening the file to the last block, on
// both sides: what tolvar-play --wav does. Wall time, since the worker's CPU is not this
// thread's.
void LibgmeDirect(benchmark::State& state, const char* set, const char* file, int track, int seconds) {
    auto data = demoFile(set, file);
    if (data.empty()) {
        state.SkipWithError("demo file missing");
        return;
    }
    const long blocks = static_cast<long>(seconds) * 44100 / 128;
    short block[256];
    for (auto _ : state) {
        Music_Emu* emu = nullptr;
        if (gme_open_data(data.data(), static_cast<long>(data.size()), &emu, 44100)) {
            state.SkipWithError("libgme cannot open the demo file");
            return;
        }
        gme_set_autoload_playback_limit(emu, 0);
        gme_start_track(emu, track);
        for (long b = 0; b < blocks; ++b) gme_play(emu, 256, block);
        benchmark::DoNotOptimize(block);
        gme_delete(emu);
    }
    state.SetItemsProcessed(state.iterations() * blocks * 128);
}

// Emulation runs in the render worker unless the second argument asks for this process
// (what the engine did before it had the worker).
void renderIn(benchmark::State& state) {
    if (state.range(1))
        setenv("TOLVAR_RENDER_IN_PROCESS", "1", 1);
    else
        unsetenv("TOLVAR_RENDER_IN_PROCESS");
    state.SetLabel(state.range(1) ? "in process" : "worker");
}

void ThroughEngine(benchmark::State& state, const char* set, int song, int seconds) {
    setenv("TOLVAR_GAMEDB", (kProgram + "/gamedb.txt").c_str(), 1);
    renderIn(state);
    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_setoption(M1SND_OPT_TIME_LIMIT, 0);
    m1snd_setoption(M1SND_OPT_NORMALIZE, static_cast<int>(state.range(0)));
    m1snd_init(nullptr, quietCallback);
    const int game = gameNumber(set);
    const long frames = static_cast<long>(seconds) * 44100 / 128 * 128;
    for (auto _ : state) {
        m1snd_setoption(M1SND_OPT_START_SONG, song);
        m1snd_run(M1SND_RUN_LOAD, game);
        framesSeen = 0;
        while (framesSeen < frames) m1snd_run(M1SND_RUN_PUMP, 0);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    m1snd_shutdown();
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `seconds` of the demo FM song through the engine in this process (so this process's
// CPU time is the emulator's), once with our light core (option 7 = 0) and once with
// libgme's (1): CPU seconds per audio second of each, and their ratio, from one run.
void FmCoreAgainstLibgme(benchmark::State& state, int seconds) {
    setenv("TOLVAR_GAMEDB", (kProgram + "/gamedb.txt").c_str(), 1);
    setenv("TOLVAR_RENDER_IN_PROCESS", "1", 1);
    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_setoption(M1SND_OPT_TIME_LIMIT, 0);
    m1snd_setoption(M1SND_OPT_NORMALIZE, 0);
    m1snd_init(nullptr, quietCallback);
    const int game = gameNumber("fmdemo");
    const long frames = static_cast<long>(seconds) * 44100 / 128 * 128;
    double cpu[2] = {0, 0};
    for (auto _ : state) {
        for (int core = 0; core < 2; ++core) {
            m1snd_setoption(M1SND_OPT_FM_CORE, core);
            m1snd_setoption(M1SND_OPT_START_SONG, 1);
            const double before = processCpuSeconds();
            m1snd_run(M1SND_RUN_LOAD, game);
            framesSeen = 0;
            while (framesSeen < frames) m1snd_run(M1SND_RUN_PUMP, 0);
            cpu[core] += processCpuSeconds() - before;
        }
    }
    const double audio = double(state.iterations()) * double(frames) / 44100.0;
    state.counters["light_cpu_per_audio_s"] = cpu[0] / audio;
    state.counters["accurate_cpu_per_audio_s"] = cpu[1] / audio;
    state.counters["accurate_over_light"] = cpu[1] / cpu[0];
    m1snd_setoption(M1SND_OPT_FM_CORE, 0);
    m1snd_shutdown();
    unsetenv("TOLVAR_RENDER_IN_PROCESS");
}

// From the load call to the first block of samples, as the program's Enter key sees it.
void LoadToFirstBlock(benchmark::State& state, const char* set) {
    setenv("TOLVAR_GAMEDB", (kProgram + "/gamedb.txt").c_str(), 1);
    renderIn(state);
    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_setoption(M1SND_OPT_NORMALIZE, 1);
    m1snd_init(nullptr, quietCallback);
    const int game = gameNumber(set);
    for (auto _ : state) {
        // A person picks games seconds apart; the worker started after the last load is
        // running by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        waitingForFirstBlock = true;
        auto start = std::chrono::steady_clock::now();
        m1snd_run(M1SND_RUN_LOAD, game);
        m1snd_run(M1SND_RUN_PUMP, 0);
        state.SetIterationTime(std::chrono::duration<double>(firstBlockAt - start).count());
    }
    m1snd_shutdown();
}

// One slice of about 6 blocks on a paced output (what the pump made every 18 ms before it
// waited for the device's demand).
void PumpSlice(benchmark::State& state) {
    setenv("TOLVAR_GAMEDB", (kProgram + "/gamedb.txt").c_str(), 1);
    m1snd_setoption(M1SND_OPT_OUTPUT, 1);
    m1snd_setoption(M1SND_OPT_NORMALIZE, 1);
    m1snd_init(nullptr, quietCallback);
    m1snd_setoption(M1SND_OPT_START_SONG, 1);
    m1snd_run(M1SND_RUN_LOAD, gameNumber(state.range(0) ? "fmdemo" : "nesdemo"));
    for (auto _ : state) {
        state.PauseTiming();
        // Let 18 ms of audio drain, as between two slices of the pump thread.
        struct timespec ts{0, 18'000'000};
        nanosleep(&ts, nullptr);
        state.ResumeTiming();
        m1snd_run(M1SND_RUN_PUMP, 0);
    }
    m1snd_shutdown();
}

}  // namespace

// Arguments of ThroughEngine: normalisation off/on, render worker / in process. NSF: 60 s
// of a song; FM: 5 s.
BENCHMARK_CAPTURE(LibgmeDirect, nsf, "nesdemo", "nesdemo.nsf", 0, 60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, nsf, "nesdemo", 1, 60)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);
// A one-second render: what is left is the start-up (reading the set, the worker).
BENCHMARK_CAPTURE(LibgmeDirect, nsf_1s, "nesdemo", "nesdemo.nsf", 0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, nsf_1s, "nesdemo", 1, 1)->ArgsProduct({{0}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibgmeDirect, fm, "fmdemo", "fm-01.vgm", 0, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, fm, "fmdemo", 1, 5)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);
// 60 s of the demo FM song in each core (ThroughEngine above plays it in the default, light, one).
BENCHMARK_CAPTURE(FmCoreAgainstLibgme, fm, 60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadToFirstBlock, nsf, "nesdemo")->ArgsProduct({{0}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadToFirstBlock, fm, "fmdemo")->ArgsProduct({{0}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PumpSlice)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
