// tolvar seek bench (a timed tool): how long a seek of 3 minutes takes against rendering
// those 3 minutes, in one run, on a dense Mega Drive song (YM2612 + SN76489, our VGM
// player, libgme's own seek on the same file beside it) and on the demo NSF (libgme), in
// this process and through the render worker. Prints one table; the ratios are the figures.
//   build/bench/seek_bench [SECONDS [ROW]]   (default 180 s, every row; ROW: only that one, from 0,
//                                            for a profiler)
// Thread contract: one thread.
#include "output.h"
#include "renderer.h"
#include "soundengine.h"

#include "demogen.h"
#include "densesong.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvar::engine;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::unique_ptr<Renderer> loaded(bool worker, FmCore fm, const char* name, const std::vector<std::uint8_t>& bytes) {
    WorkerBudget budget;
    budget.perBlock = std::chrono::milliseconds(100);
    auto r = worker ? makeWorkerRenderer(budget, fm) : makeLocalRenderer(fm);
    std::vector<MusicSource> files(1);
    files[0].name = name;
    files[0].music = bytes;
    std::string why;
    if (!r->load(std::move(files), false, why)) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        std::exit(1);
    }
    return r;
}

// Seconds to render `frames` from the track's start.
double renderTime(Renderer& r, std::int64_t frames) {
    int length = 0;
    r.start(0, 0, length);
    std::int16_t block[kBlockFrames * 2];
    bool ended = false;
    const auto t = Clock::now();
    for (std::int64_t done = 0; done < frames && !ended; done += kBlockFrames)
        if (!r.render(block, ended)) break;
    return secondsSince(t);
}

// Seconds from asking for a seek to `frames` to its arrival (and the first block after it).
double seekTime(Renderer& r, std::int64_t frames) {
    int length = 0;
    r.start(0, 0, length);
    std::int16_t block[kBlockFrames * 2];
    bool ended = false;
    r.render(block, ended);
    const auto t = Clock::now();
    Renderer::Seek got = r.seek(frames);
    while (got == Renderer::Seek::Pending) got = r.seekProgress(std::chrono::milliseconds(1000));
    if (got != Renderer::Seek::Arrived) {
        std::fprintf(stderr, "the seek did not arrive\n");
        std::exit(1);
    }
    r.render(block, ended);
    return secondsSince(t);
}

// The engine's calls, as the player makes them (offline output, the worker): the song's
// first `frames` pumped, and a seek there from the song's start until event 14.
long framesSeen = 0;
bool seekArrived = false;
std::string setPath;

int32_t callback(void*, int32_t event, unsigned char* buffer, int32_t count) {
    if (event == M1SND_EV_SAMPLES) framesSeen += count;
    if (event == M1SND_EV_SEEKED) seekArrived = true;
    if (event == M1SND_EV_FIND_FILE && setPath.size() + 1 <= static_cast<std::size_t>(count)) {
        std::copy(setPath.c_str(), setPath.c_str() + setPath.size() + 1, buffer);
        return 1;
    }
    return 0;
}

void throughEngine(const char* what, const char* file, const std::vector<std::uint8_t>& bytes, std::int64_t frames) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tolvar-seek-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setPath = (dir / "bench.zip").string();
    demogen::writeFile(setPath, demogen::makeZip({{file, bytes}}));
    const std::string db = std::string("[board 1]\nname=b\nhardware=h\n[game bench]\ntitle=t\nboard=1\nfile=") + file +
                           "\nplaylist = off\n";
    demogen::writeFile((dir / "gamedb.txt").string(), demogen::Bytes(db.begin(), db.end()));
    setenv("TOLVAR_GAMEDB", (dir / "gamedb.txt").c_str(), 1);
    setenv("TOLVAR_LIBRARY", dir.c_str(), 1);
    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_setoption(M1SND_OPT_TIME_LIMIT, 0);
    m1snd_setoption(M1SND_OPT_LOOPS, 0);  // no length: the seek never runs past one
    m1snd_init(nullptr, callback);
    m1snd_setoption(M1SND_OPT_START_SONG, 1);
    m1snd_run(M1SND_RUN_LOAD, 0);
    framesSeen = 0;
    auto t = Clock::now();
    while (framesSeen < frames) m1snd_run(M1SND_RUN_PUMP, 0);
    const double render = secondsSince(t);
    m1snd_run(M1SND_RUN_SONG, 1);
    m1snd_run(M1SND_RUN_PUMP, 0);
    seekArrived = false;
    t = Clock::now();
    m1snd_run(M1SND_RUN_SEEK, static_cast<int>(frames * 1000 / kSampleRate));
    while (!seekArrived) m1snd_run(M1SND_RUN_PUMP, 0);
    const double seek = secondsSince(t);
    std::printf("%-44s %10.3f %10.3f %8.3f\n", what, render, seek, seek / render);
    m1snd_shutdown();
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: seek_bench [SECONDS]\n");
        return 2;
    }
    if (!std::getenv("TOLVAR_RENDER_WORKER")) setenv("TOLVAR_RENDER_WORKER", TOLVAR_PROGRAM_DIR "/tolvar-render", 1);
    const std::int64_t frames = static_cast<std::int64_t>(seconds) * kSampleRate;
    const auto dense = demogen::denseMegaDriveSong(seconds + 20, 10).build();
    const auto nsf = demogen::makeDemoNsf();
    std::printf("seek of %d s against rendering %d s (one run)\n\n", seconds, seconds);
    std::printf("%-44s %10s %10s %8s\n", "music, where", "render s", "seek s", "ratio");
    struct Row {
        const char* what;
        bool worker;
        FmCore fm;
        const char* name;
        const std::vector<std::uint8_t>* bytes;
    };
    const Row rows[] = {
        {"dense YM2612+PSG VGM, our player", false, FmCore::Light, "dense.vgm", &dense},
        {"dense YM2612+PSG VGM, our player, worker", true, FmCore::Light, "dense.vgm", &dense},
        {"dense YM2612+PSG VGM, libgme (its seek)", false, FmCore::Accurate, "dense.vgm", &dense},
        {"demo NSF, libgme", false, FmCore::Light, "demo.nsf", &nsf},
        {"demo NSF, libgme, worker", true, FmCore::Light, "demo.nsf", &nsf},
    };
    double ours = 0, theirs = 0;
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    for (const Row& row : rows) {
        if (only >= 0 && &row - rows != only) continue;
        auto r = loaded(row.worker, row.fm, row.name, *row.bytes);
        const double render = renderTime(*r, frames);
        const double seek = seekTime(*r, frames);
        std::printf("%-44s %10.3f %10.3f %8.3f\n", row.what, render, seek, seek / render);
        if (row.bytes == &dense && !row.worker) (row.fm == FmCore::Light ? ours : theirs) = seek;
    }
    if (only < 0) {
        throughEngine("dense YM2612+PSG VGM, the engine's calls", "dense.vgm", dense, frames);
        throughEngine("demo NSF, the engine's calls", "demo.nsf", nsf, frames);
    }
    if (ours > 0 && theirs > 0) std::printf("\nour VGM seek against libgme's seek of the same file: %.3f\n", ours / theirs);
    return 0;
}
