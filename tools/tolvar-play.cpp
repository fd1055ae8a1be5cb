// tolvar-play: plays or renders one song of a game through the sound engine's six calls.
//   tolvar-play [--rom-path DIR]... GAME [SONG]                      play to the audio device
//   tolvar-play [--rom-path DIR]... --wav FILE --seconds N GAME [SONG] render offline
//   tolvar-play --list                                               print the catalogue
// --fm-core light|accurate picks the core for Mega Drive VGMs (engine option 7).
// Sets are found as the program finds them: in the ROM folders (--rom-path, else those of
// the program's settings), then where the music import found them (the library's sources).
// Thread contract: single-threaded; the engine's callback runs inside our calls.
#include "soundengine.h"
#include "programdir.h"
#include "common/userfolders.h"
#include "enginelink/romfiles.h"
#include "library/libraryfiles.h"
#include "settings/settings.h"
#include "wavwriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

struct State {
    std::string settingsDir;  // relative ROM folders and sources resolve here, as in the program
    std::vector<std::string> romPaths;
    tolvar::SourceMap sources;
    std::string lastRequest;
    std::string hardware;
    bool loadFailed = false;
    bool started = false;
    bool ended = false;
    long long frames = 0;
    long long maxFrames = -1;  // offline: stop after this many
    int peakL = 0, peakR = 0;
    tolvar::engine::WavWriter* wav = nullptr;
};

State state;

int32_t callback(void*, int32_t event, unsigned char* buffer, int32_t count) {
    switch (event) {
    case M1SND_EV_HARDWARE:
        state.hardware = reinterpret_cast<const char*>(buffer);
        return 0;
    case M1SND_EV_LOAD_FAILED:
        state.loadFailed = true;
        return -1;
    case M1SND_EV_STARTED:
        state.started = true;
        return 0;
    case M1SND_EV_SONG_ENDED:
        state.ended = true;
        return 0;
    case M1SND_EV_SAMPLES: {
        int frames = count;
        if (state.maxFrames >= 0) frames = static_cast<int>(std::min<long long>(frames, state.maxFrames - state.frames));
        if (frames <= 0) return 0;
        // A block at a time, and blocks are small: no allocation for each.
        static thread_local std::vector<int16_t> samples;
        samples.resize(static_cast<std::size_t>(frames) * 2);
        for (int i = 0; i < frames * 2; ++i)
            samples[i] = static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        for (int i = 0; i < frames; ++i) {
            state.peakL = std::max(state.peakL, std::abs(static_cast<int>(samples[2 * i])));
            state.peakR = std::max(state.peakR, std::abs(static_cast<int>(samples[2 * i + 1])));
        }
        if (state.wav) state.wav->write(samples.data(), frames);
        state.frames += frames;
        return 0;
    }
    case M1SND_EV_FIND_FILE: {
        state.lastRequest.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), count));
        return tolvar::FindRomFile(buffer, count, state.settingsDir, state.romPaths, &state.sources);
    }
    default:
        return 0;
    }
}

int usage(const char* why, FILE* to = stderr) {
    if (why) std::fprintf(stderr, "tolvar-play: %s\n", why);
    std::fprintf(to,
                 "usage: tolvar-play [--rom-path DIR]... [--fm-core light|accurate] GAME [SONG]\n"
                 "       tolvar-play [--rom-path DIR]... [--fm-core light|accurate] --wav FILE --seconds N GAME [SONG]\n"
                 "       tolvar-play --list\n"
                 "  GAME is a set name of tolvar-play --list, SONG its song number (default: the game's own)\n");
    return to == stderr ? 2 : 0;
}

bool parseInt(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    out = v;
    return true;
}

void listCatalogue() {
    int count = m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0);
    std::printf("%-12s %-12s %-28s %-22s %-26s %-24s %s\n", "set", "parent", "title", "maker", "board",
                "hardware", "default");
    for (int g = 0; g < count; ++g) {
        int board = m1snd_get_info_int(M1SND_INT_BOARD, g);
        std::printf("%-12s %-12s %-28s %-22s %-26s %-24s %d\n", m1snd_get_info_str(M1SND_STR_ROMNAME, g),
                    m1snd_get_info_str(M1SND_STR_PARENT, g), m1snd_get_info_str(M1SND_STR_TITLE, g),
                    m1snd_get_info_str(M1SND_STR_MAKER, g), m1snd_get_info_str(M1SND_STR_BOARD_NAME, board),
                    m1snd_get_info_str(M1SND_STR_HARDWARE, board), m1snd_get_info_int(M1SND_INT_DEFAULT_SONG, g));
    }
    std::printf("%d games%s\n", count, m1snd_get_info_str(M1SND_STR_ENGINE, 0));
}

std::string meter(int peak) {
    int n = peak * 20 / 32768;
    return std::string(static_cast<std::size_t>(n), '#') + std::string(static_cast<std::size_t>(20 - n), ' ');
}

}  // namespace

int main(int argc, char** argv) {
    // Before the engine's first call: it finds an installed copy's game database this way.
    const tolvar::UserFolders folders = tolvar::StartFolders(tolvar::engine::programFolder());
    std::string wavPath, game;
    long long seconds = -1, song = -1;
    int fmCore = 0;
    bool list = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--rom-path") {
            const char* v = value("DIR");
            if (!v || !*v) return usage("--rom-path needs a directory");
            // Relative to where the tool was started: lookups run in the settings folder.
            state.romPaths.push_back(std::filesystem::absolute(v).string());
        } else if (a == "--wav") {
            const char* v = value("FILE");
            if (!v || !*v) return usage("--wav needs a file name");
            wavPath = v;
        } else if (a == "--seconds") {
            const char* v = value("N");
            if (!v || !parseInt(v, 1, 24 * 3600, seconds)) return usage("--seconds needs a whole number from 1 to 86400");
        } else if (a == "--fm-core") {
            const char* v = value("CORE");
            if (v && std::strcmp(v, "light") == 0) fmCore = 0;
            else if (v && std::strcmp(v, "accurate") == 0) fmCore = 1;
            else return usage("--fm-core needs light or accurate");
        } else if (a == "--list") {
            list = true;
        } else if (a == "-h" || a == "--help") {
            return usage(nullptr, stdout);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (list) {
        if (!positional.empty()) return usage("--list takes no game");
        listCatalogue();
        return 0;
    }
    if (positional.empty() || positional.size() > 2) return usage("give one game and at most one song");
    if (wavPath.empty() != (seconds < 0)) return usage("--wav and --seconds go together");
    game = positional[0];
    if (positional.size() == 2 && !parseInt(positional[1].c_str(), 0, 0x7FFFFFFF, song))
        return usage(("bad song number " + positional[1]).c_str());
    state.settingsDir = folders.settings;
    if (state.romPaths.empty()) {
        tolvar::settings::Settings options = tolvar::settings::DefaultSettings(0, 0, 0, 0, false);
        if (const tolvar::Result read = tolvar::settings::LoadSettings(folders.settings + "tolvar.ini", options); !read.ok())
            std::fprintf(stderr, "tolvar-play: %s\n", read.message().c_str());
        state.romPaths = options.RomPaths;
    }
    state.sources = tolvar::ReadSourceMap(tolvar::library::LibraryFolder(folders.settings));

    int number = -1;
    int count = m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0);
    for (int g = 0; g < count && number < 0; ++g)
        if (game == m1snd_get_info_str(M1SND_STR_ROMNAME, g)) number = g;
    if (number < 0) {
        std::fprintf(stderr, "tolvar-play: unknown game '%s' (tolvar-play --list shows the games)\n", game.c_str());
        return 1;
    }
    std::string title = m1snd_get_info_str(M1SND_STR_TITLE, number);

    bool offline = !wavPath.empty();
    tolvar::engine::WavWriter wav;
    if (offline) {
        std::string why;
        if (!wav.open(wavPath, why)) {
            std::fprintf(stderr, "tolvar-play: cannot write %s\n", why.c_str());
            return 1;
        }
        state.wav = &wav;
        state.maxFrames = seconds * 44100;
    }
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });

    m1snd_setoption(M1SND_OPT_OUTPUT, offline ? 2 : 0);
    // A song without a known end stops after 5 minutes when played; a render's length is
    // what was asked for.
    m1snd_setoption(M1SND_OPT_TIME_LIMIT, offline ? 0 : 300);
    m1snd_setoption(M1SND_OPT_NORMALIZE, 0);
    m1snd_setoption(M1SND_OPT_FM_CORE, fmCore);
    m1snd_init(nullptr, callback);
    if (song >= 0) m1snd_setoption(M1SND_OPT_START_SONG, static_cast<int32_t>(song));
    m1snd_run(M1SND_RUN_RESUME, 0);
    m1snd_run(M1SND_RUN_LOAD, number);
    if (state.loadFailed || !state.started) {
        std::string dirs;
        for (auto& d : state.romPaths) dirs += (dirs.empty() ? "" : ", ") + d;
        std::fprintf(stderr, "tolvar-play: cannot load %s (last file asked for: %s; ROM paths: %s)\n", game.c_str(),
                     state.lastRequest.c_str(), dirs.c_str());
        m1snd_shutdown();
        if (offline) std::remove(wavPath.c_str());
        return 1;
    }
    int playing = m1snd_get_info_int(M1SND_INT_CUR_SONG, 0);
    std::fprintf(stderr, "%s - %s [%s], song %d%s\n", game.c_str(), title.c_str(), state.hardware.c_str(), playing,
                 offline ? "" : " (Ctrl+C stops)");

    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (!interrupted && !state.ended) {
        m1snd_run(M1SND_RUN_PUMP, 0);
        if (offline) {
            if (state.frames >= state.maxFrames) break;
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastShown >= std::chrono::milliseconds(100)) {
            long long t = state.frames / 44100;
            std::fprintf(stderr, "\r  %02lld:%02lld  L[%s] R[%s] ", t / 60, t % 60, meter(state.peakL).c_str(),
                         meter(state.peakR).c_str());
            std::fflush(stderr);
            state.peakL = state.peakR = 0;
            lastShown = now;
        }
        // Until the device has taken a buffer and wants the next.
        m1snd_run(M1SND_RUN_WAIT, 100);
    }
    if (!offline) {
        std::fprintf(stderr, "\n");
        // Let the queued tail of the song be heard.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    m1snd_shutdown();
    wav.close();
    if (offline)
        std::fprintf(stderr, "wrote %s: %.2f s%s\n", wavPath.c_str(), state.frames / 44100.0,
                     state.ended ? " (the song ended)" : "");
    else
        std::fprintf(stderr, "%s\n", interrupted ? "stopped" : "the song ended");
    return 0;
}
