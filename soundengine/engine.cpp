// The six exported calls of the sound engine.
// Thread contract: every call takes the engine's recursive lock for its whole length, so
// calls from the program's threads never overlap; the callback runs inside the call on the
// caller's thread and may call the engine again (information calls, or even a song change
// from an event handler). After every callback the engine checks its generation counter
// and stops what it was doing when the callback changed the game or the song. Option 6
// replaces the game databases under the same lock; the game that plays keeps its own
// copy of its entry, so nothing that plays refers into a database.
// With option 8 a load's second half (opening and unpacking the sets, handing the music to
// the renderer) runs on the engine's load thread, which lets go of the lock while it
// unpacks and takes it again to ask for a parent set and to start the game; a load whose
// generation has passed by then is dropped.
#include "soundengine.h"

#include "gamefiles/gamedb.h"
#include "gamefiles/romset.h"
#include "gamefiles/regularfile.h"
#include "music.h"
#include "normalizer.h"
#include "output.h"
#include "programdir.h"
#include "logtext.h"
#include "renderer.h"
#include "wavwriter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvar::engine {
namespace {

constexpr const char* kEngineName = "Tolvar sound engine";
constexpr const char* kEngineVersion = TOLVAR_VERSION;  // the project's version, from the build
// Events 11 and 12 hand the program a buffer of this size; its capacity goes in `count`.
constexpr int kPathBufferBytes = 4096;
// A known play length ends with the short fade of soundengine.h, the time limit with a
// longer one.
constexpr int kLimitFadeMs = 5000;
// A game database larger than this is refused (10,000 generated games take about 10 MiB).
constexpr std::uint64_t kMaxDatabaseBytes = 256ull * 1024 * 1024;
// Where errors in the generated database are said to be.
constexpr const char* kLibraryDatabaseName = "library/gamedb.txt";

struct SongState {
    int number = 0;
    bool playing = false;       // false: the game has no such song, so silence
    std::int64_t frames = 0;    // rendered since the start
    std::int64_t endFrame = -1; // where a known length or the time limit ends it
    std::int64_t fadeFrames = 0;
    bool ended = false;
    bool endReported = false;
    bool wavPending = false;    // WAV logging asks for its file name at the first block
    bool scaled = false;        // the length is the music's, so the tempo stretches it
    bool seeking = false;       // the worker is on its way to `frames`
};

// A load past its first question (event 11 for the game's own set).
struct LoadJob {
    std::uint64_t generation = 0;  // the engine's generation the load belongs to
    int number = -1;
    GameEntry game;
    std::vector<std::string> wanted;
    int startSong = -1;
    bool ownFound = false;
    std::string ownPath;
    FmCore fm = FmCore::Light;
};

struct Engine {
    ~Engine();

    std::recursive_mutex lock;

    bool dbLoaded = false;
    GameTable db;  // compact: a game's whole entry is made when it is loaded
    std::string engineText;

    bool initialized = false;
    void* user = nullptr;
    m1snd_callback callback = nullptr;

    // Options.
    bool normalize = false;
    bool wavLog = false;
    int startSongOption = -1;  // -1: not set since the last load
    int outputMode = Output::Device;
    int timeLimitSec = 0;
    FmCore fmCore = FmCore::Light;
    int tempo = 1000;             // thousandths
    int loops = 2;                // 0: for ever
    int fadeMs = kLengthFadeMs;
    bool levels = false;
    std::uint32_t mute = 0;       // cleared by a load
    std::vector<std::uint8_t> levelBytes;  // the last block's voice levels (event 15)
    // Voice names handed out (string 7): kept until a reload or shutdown, as other texts.
    std::set<std::string> texts;

    std::unique_ptr<Output> output;
    DemandSignal demand;  // the output's call for frames; wakes M1SND_RUN_WAIT
    std::uint64_t generation = 0;

    // The game that runs. The engine plays from its own copy of the game's entry, so a
    // database read again while it plays changes nothing; `game` is the entry's number in
    // the database now, -1 when the database no longer has the set.
    bool loaded = false;
    GameEntry loadedGame;
    int game = -1;
    std::unique_ptr<Renderer> renderer;  // the game's files, in database order
    SongState song;
    bool paused = false;
    Normalizer normalizer;
    WavWriter wav;

    // Option 8 and the load thread. `loaderLock` guards the fields below it; it is taken
    // with or without `lock`, never the other way round.
    bool loadInBackground = false;
    std::mutex loaderLock;
    std::condition_variable loaderWake;  // a job came, the job ended, or the thread must end
    std::optional<LoadJob> pendingLoad;  // the newest load not yet begun
    bool loaderBusy = false;
    bool loaderQuit = false;
    std::thread loader;
};

Engine& engine() {
    static Engine e;
    return e;
}

// The generated database: gamedb.txt in $TOLVAR_LIBRARY, else in library/ beside the
// hand-written one.
std::string libraryDatabasePath(const std::string& handWritten) {
    const char* library = std::getenv("TOLVAR_LIBRARY");
    std::string folder;
    if (library && *library) {
        folder = library;
        if (folder.back() != '/') folder += '/';
    } else {
        folder = handWritten.substr(0, handWritten.rfind('/') + 1) + "library/";
    }
    return folder + "gamedb.txt";
}

void loadDatabase(Engine& e) {
    if (e.dbLoaded) return;
    e.dbLoaded = true;
    const char* over = std::getenv("TOLVAR_GAMEDB");
    std::string path = over && *over ? over : programFolder() + "gamedb.txt";
    std::vector<std::string> errors;
    Bytes text;
    std::string why;
    if (!readRegularFile(AT_FDCWD, path, kMaxDatabaseBytes, text, why)) {
        std::fprintf(stderr, "%s: cannot read the game database (%s)\n", printable(path).c_str(), printable(why).c_str());
        e.db = {};
    } else {
        std::string name = path.substr(path.rfind('/') + 1);
        e.db = parseGameTable(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), name, errors);
    }
    // The music import's database; having none is normal.
    std::string library = libraryDatabasePath(path);
    struct stat st;
    if (::stat(library.c_str(), &st) == 0 || errno != ENOENT) {
        if (!readRegularFile(AT_FDCWD, library, kMaxDatabaseBytes, text, why)) {
            errors.push_back(std::string(kLibraryDatabaseName) + ": " + why);
        } else {
            GameTable generated = parseGameTable(
                std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), kLibraryDatabaseName, errors);
            text = Bytes();  // the text goes before the tables are joined
            e.db.mergeGenerated(std::move(generated));
            e.db.shrink();
        }
    }
    for (auto& line : errors) std::fprintf(stderr, "%s\n", printable(line).c_str());
    e.engineText = std::string(" (") + kEngineName + " " + kEngineVersion + ", " +
                   std::to_string(e.db.size()) + " games)";
}

// The number of the game with this set name in the database now; -1 when none.
int gameNumberOf(Engine& e, const std::string& romName) { return e.db.find(romName); }

// Option 6: both database files again. Texts handed out before are freed here.
void reloadDatabase(Engine& e) {
    e.db = {};  // the old table goes before the new one is read: one at a time
    e.dbLoaded = false;
    e.texts.clear();
    loadDatabase(e);
    e.game = e.loaded ? gameNumberOf(e, e.loadedGame.romName) : -1;
}

bool hasGame(Engine& e, int index) { return index >= 0 && static_cast<std::size_t>(index) < e.db.size(); }

const BoardEntry* boardOf(Engine& e, int number) { return e.db.boardEntry(number); }

// Sends an event; true when the engine's state is still the one the caller knew.
bool emit(Engine& e, int event, unsigned char* buffer, int count) {
    if (!e.callback) return true;
    std::uint64_t before = e.generation;
    e.callback(e.user, event, buffer, count);
    return e.generation == before;
}

void closeSong(Engine& e) {
    e.wav.close();
    e.song = SongState{};
}

void unloadGame(Engine& e) {
    closeSong(e);
    e.renderer.reset();
    e.loaded = false;
    e.loadedGame = GameEntry{};
    e.game = -1;
    if (e.output) {
        e.output->setRunning(false);
        e.output->flush();
    }
}

void startSong(Engine& e, int number) {
    ++e.generation;
    closeSong(e);
    if (e.output) e.output->flush();
    e.normalizer.reset();
    SongState s;
    s.number = number;
    s.wavPending = e.wavLog;
    const GameEntry* g = e.loaded ? &e.loadedGame : nullptr;
    int file = -1, track = -1, dbLength = -1;
    if (e.renderer) {
        e.renderer->setLoops(e.loops, e.fadeMs);
        e.renderer->setMuteMask(e.mute);
        e.renderer->setTempo(e.tempo);
        e.renderer->setLevels(e.levels);
    }
    if (g && g->songs.empty()) {
        if (number >= 1 && number <= e.renderer->trackCount(0)) {
            file = 0;
            track = number - 1;
        }
    } else if (g) {
        for (auto& m : g->songs)
            if (m.song == number && m.song != 0) {
                file = m.file;
                track = m.track;
                dbLength = m.lengthMs;
            }
        if (file >= 0 && track >= e.renderer->trackCount(file)) file = -1;
    }
    if (file >= 0) {
        int fileLength = -1;
        if (e.renderer->start(file, track, fileLength)) {
            s.playing = true;
            const bool endsByItself = e.renderer->endsByItself();
            int lengthMs = dbLength > 0 ? dbLength : fileLength;
            std::int64_t fadeMs = 0;
            // A track that ends by itself no later than its play length plays out as it is.
            const bool playsOut = endsByItself && fileLength > 0 && lengthMs >= fileLength;
            if (playsOut) {
                fadeMs = 0;
                s.scaled = true;
            } else if (e.loops == 0) {
                // For ever: only a file's own end ends it.
                lengthMs = endsByItself ? fileLength : -1;
                s.scaled = true;
            } else if (lengthMs > 0) {
                fadeMs = std::min<int>(e.fadeMs, lengthMs / 4);
                s.scaled = true;
            } else if (e.timeLimitSec > 0) {
                // The time limit is the clock's: the tempo leaves it alone.
                lengthMs = e.timeLimitSec * 1000;
                fadeMs = std::min(kLimitFadeMs, lengthMs / 2);
            }
            if (lengthMs > 0) {
                std::int64_t musicMs = lengthMs - fadeMs;
                if (s.scaled) musicMs = musicMs * 1000 / e.tempo;
                s.endFrame = (musicMs + fadeMs) * kSampleRate / 1000;
                s.fadeFrames = fadeMs * kSampleRate / 1000;
            }
        } else if (!e.renderer->fault().empty()) {
            std::fprintf(stderr, "song %d: %s\n", number, printable(e.renderer->fault()).c_str());
        }
    }
    if (!s.playing) s.ended = true;
    e.song = s;
}

// Renders one block of the current song into `out` (interleaved stereo).
void renderBlock(Engine& e, std::int16_t* out) {
    SongState& s = e.song;
    constexpr int kSamples = kBlockFrames * 2;
    if (s.ended || !s.playing) {
        std::memset(out, 0, kSamples * sizeof(std::int16_t));
        s.ended = true;
        s.frames += kBlockFrames;
        return;
    }
    bool trackEnded = false;
    if (!e.renderer->render(out, trackEnded)) {
        s.ended = true;
        if (!e.renderer->fault().empty()) std::fprintf(stderr, "song %d: %s\n", s.number, printable(e.renderer->fault()).c_str());
    }
    if (e.levels)
        if (const std::uint8_t* levels = e.renderer->levels())
            std::copy_n(levels, std::min(e.levelBytes.size(), static_cast<std::size_t>(e.renderer->voiceCount())), e.levelBytes.begin());
    if (e.normalize) e.normalizer.process(out, kBlockFrames);
    if (s.endFrame >= 0) {
        std::int64_t fadeStart = s.endFrame - s.fadeFrames;
        for (int f = 0; f < kBlockFrames; ++f) {
            std::int64_t at = s.frames + f;
            if (at < fadeStart) continue;
            double g = at >= s.endFrame ? 0.0 : double(s.endFrame - at) / double(s.fadeFrames);
            out[2 * f] = static_cast<std::int16_t>(out[2 * f] * g);
            out[2 * f + 1] = static_cast<std::int16_t>(out[2 * f + 1] * g);
        }
    }
    s.frames += kBlockFrames;
    if ((s.endFrame >= 0 && s.frames >= s.endFrame) || trackEnded) s.ended = true;
}

std::string bufferText(const unsigned char* buf, int capacity) {
    const void* zero = std::memchr(buf, 0, static_cast<std::size_t>(capacity));
    std::size_t n = zero ? static_cast<const unsigned char*>(zero) - buf : static_cast<std::size_t>(capacity);
    return std::string(reinterpret_cast<const char*>(buf), n);
}

// Asks the program for a file by event 11: a set ("SET.zip") or a chip's own ROM. True
// with the path its answer names; `stale` becomes true when the callback changed the
// engine's state under the load.
bool askForFile(Engine& e, const std::string& name, std::string& path, bool& stale) {
    std::vector<unsigned char> buf(kPathBufferBytes, 0);
    std::memcpy(buf.data(), name.data(), std::min(name.size(), buf.size() - 1));
    std::uint64_t before = e.generation;
    int found = e.callback ? e.callback(e.user, M1SND_EV_FIND_FILE, buf.data(), kPathBufferBytes) : 0;
    if (e.generation != before) {
        stale = true;
        return false;
    }
    if (found != 1) return false;
    path = bufferText(buf.data(), kPathBufferBytes);
    return true;
}

bool askForSet(Engine& e, const std::string& romName, std::string& path, bool& stale) {
    return askForFile(e, romName + ".zip", path, stale);
}

void failLoad(Engine& e, const std::string& why) {
    unloadGame(e);
    if (!why.empty()) std::fprintf(stderr, "load failed: %s\n", printable(why).c_str());
    if (!emit(e, M1SND_EV_LOAD_FAILED, nullptr, 0)) return;
    emit(e, M1SND_EV_STOPPED, nullptr, 0);
}

using EngineLock = std::unique_lock<std::recursive_mutex>;

// Runs the slow part of a load: without the engine's lock on the load thread (`held`
// given), under it inside the call.
template <class Work>
void outsideLock(EngineLock* held, Work&& work) {
    if (held) held->unlock();
    work();
    if (held) held->lock();
}

// The load after the game's own set was asked for: opens the sets, reads the music, hands
// it to a renderer and starts the game. Called with the engine's lock held; `held` is that
// lock on the load thread, null inside the call.
void completeLoad(Engine& e, LoadJob& job, EngineLock* held) {
    const GameEntry& game = job.game;
    auto stale = [&] { return e.generation != job.generation; };
    std::string why;
    std::unique_ptr<RomSet> own;
    if (job.ownFound) {
        outsideLock(held, [&] { own = RomSet::open(job.ownPath, why, job.wanted); });
        if (stale()) return;
        if (!own) return failLoad(e, why);
    }

    std::vector<int> where(game.files.size(), -1);  // 0: own set, 1: parent's
    std::vector<long long> index(game.files.size(), -1);
    bool missing = false;
    for (std::size_t i = 0; i < game.files.size(); ++i) {
        if (own && (index[i] = own->find(game.files[i])) >= 0) where[i] = 0;
        else missing = true;
    }
    std::unique_ptr<RomSet> parent;
    if (missing && !game.parent.empty()) {
        std::string path;
        bool askStale = false;
        bool found = askForSet(e, game.parent, path, askStale);
        if (askStale) return;
        if (found) {
            outsideLock(held, [&] { parent = RomSet::open(path, why, job.wanted); });
            if (stale()) return;
            if (!parent) return failLoad(e, why);
        }
        for (std::size_t i = 0; i < game.files.size(); ++i)
            if (where[i] < 0 && parent && (index[i] = parent->find(game.files[i])) >= 0) where[i] = 1;
    }
    std::unique_ptr<Renderer> renderer;
    bool ok = true;
    std::vector<MusicSource> sources(game.files.size());
    outsideLock(held, [&] {
        std::uint64_t budget = kMaxGameBytes;
        for (std::size_t i = 0; ok && i < game.files.size(); ++i) {
            if (where[i] < 0) {
                if (!own && !parent) why = "the set " + game.romName + " was not found";
                else why = game.files[i] + " is not in the set " + game.romName +
                           (parent ? " nor in its parent " + game.parent : std::string());
                ok = false;
                break;
            }
            const RomSet& set = where[i] == 0 ? *own : *parent;
            ok = readMusic(set, index[i], game.files[i], game.playlist, job.fm == FmCore::Accurate, budget, sources[i], why);
        }
        own.reset();
        parent.reset();
    });
    if (stale()) return;
    // A chip's own ROM the music needs (the YM2608's rhythm) is the user's to have: the
    // program is asked for it by name, as for a set, and without it that part is silent.
    std::map<std::string, Bytes> roms;
    for (std::size_t i = 0; ok && i < sources.size(); ++i) {
        const std::string rom = internalRomFor(sources[i].music);
        if (rom.empty() || roms.count(rom)) continue;
        std::string path;
        bool askStale = false;
        const bool found = askForFile(e, rom, path, askStale);
        if (askStale) return;
        Bytes bytes;
        if (found) outsideLock(held, [&] { (void)readRegular(AT_FDCWD, path, kMaxInternalRomBytes, bytes); });
        if (stale()) return;
        roms[rom] = std::move(bytes);
    }
    for (auto& s : sources) {
        auto it = roms.find(internalRomFor(s.music));
        if (it != roms.end()) s.chipRom = it->second;
    }
    if (ok) outsideLock(held, [&] {
        renderer = makeRenderer(job.fm);
        ok = renderer->load(std::move(sources), game.playlist, why);
    });
    if (stale()) {
        // Shut down while it loaded: the worker the renderer warmed goes too.
        if (!e.initialized) dropWarmWorker();
        return;
    }
    if (!ok) return failLoad(e, why);

    e.renderer = std::move(renderer);
    e.loaded = true;
    e.loadedGame = game;
    // A callback may have read the database again (option 6) while the files were found.
    const bool same = hasGame(e, job.number) &&
                      e.db.text(static_cast<std::size_t>(job.number), GameTable::Text::RomName) == game.romName;
    e.game = same ? job.number : gameNumberOf(e, game.romName);
    startSong(e, job.startSong >= 0 ? job.startSong : game.defaultSong);
    // An emulator that crashed or hung on the first song crashed during the load.
    if (!e.song.playing && !e.renderer->fault().empty()) return failLoad(e, std::string());

    const BoardEntry* board = boardOf(e, game.board);
    std::string hardware = board ? board->hardware : std::string();
    std::vector<unsigned char> text(hardware.begin(), hardware.end());
    text.push_back(0);
    if (!emit(e, M1SND_EV_HARDWARE, text.data(), static_cast<int>(hardware.size()))) return;
    if (!emit(e, M1SND_EV_START_PUMP, nullptr, 0)) return;
    if (e.output) e.output->setRunning(!e.paused);
    emit(e, M1SND_EV_STARTED, nullptr, 0);
}

// The load thread: one load at a time, the newest one asked for.
void loaderMain(Engine& e) {
    for (;;) {
        LoadJob job;
        {
            std::unique_lock wait(e.loaderLock);
            e.loaderBusy = false;
            e.loaderWake.notify_all();
            e.loaderWake.wait(wait, [&] { return e.loaderQuit || e.pendingLoad; });
            if (e.loaderQuit) return;
            job = std::move(*e.pendingLoad);
            e.pendingLoad.reset();
            e.loaderBusy = true;
        }
        EngineLock held(e.lock);
        if (e.generation != job.generation) continue;
        completeLoad(e, job, &held);
        // A pump already running finds its game.
        e.demand.post();
    }
}

// Hands a load to the load thread, replacing one that has not begun (it is stale now).
void queueLoad(Engine& e, LoadJob job) {
    std::lock_guard guard(e.loaderLock);
    e.pendingLoad = std::move(job);
    if (!e.loader.joinable()) e.loader = std::thread(loaderMain, std::ref(e));
    e.loaderWake.notify_all();
}

// Waits until the load thread holds no load (its pending one is dropped first).
void waitForLoader(Engine& e) {
    std::unique_lock wait(e.loaderLock);
    e.pendingLoad.reset();
    if (!e.loader.joinable() || e.loader.get_id() == std::this_thread::get_id()) return;
    e.loaderWake.wait(wait, [&] { return !e.loaderBusy; });
}

Engine::~Engine() {
    {
        std::lock_guard guard(loaderLock);
        loaderQuit = true;
        loaderWake.notify_all();
    }
    if (loader.joinable()) {
        if (loader.get_id() == std::this_thread::get_id()) loader.detach();
        else loader.join();
    }
}

// True when the load goes on on the load thread.
bool loadGame(Engine& e, int number) {
    loadDatabase(e);
    ++e.generation;
    unloadGame(e);
    // Another game's voices are others: its mask starts clear.
    e.mute = 0;
    LoadJob job;
    job.generation = e.generation;
    job.number = number;
    job.startSong = e.startSongOption;
    job.fm = e.fmCore;
    e.startSongOption = -1;
    if (!hasGame(e, number)) {
        failLoad(e, "no game number " + std::to_string(number));
        return false;
    }
    job.game = e.db.entry(static_cast<std::size_t>(number));  // the engine plays from its own copy (see Engine::loadedGame)
    // What the load reads: an archive read front to back keeps these from its first pass.
    job.wanted = job.game.files;
    if (job.game.playlist)
        for (auto& file : job.game.files) job.wanted.push_back(playlistNameFor(file));

    bool stale = false;
    job.ownFound = askForSet(e, job.game.romName, job.ownPath, stale);
    if (stale) return false;
    if (e.loadInBackground) {
        queueLoad(e, std::move(job));
        return true;
    }
    completeLoad(e, job, nullptr);
    return false;
}

void openWavLog(Engine& e) {
    e.song.wavPending = false;
    std::vector<unsigned char> buf(kPathBufferBytes, 0);
    if (!emit(e, M1SND_EV_WAV_NAME, buf.data(), kPathBufferBytes)) return;
    std::string path = bufferText(buf.data(), kPathBufferBytes);
    if (path.empty()) return;
    std::string why;
    if (!e.wav.open(path, why)) std::fprintf(stderr, "WAV log: %s\n", printable(why).c_str());
}

// The voices of the song that plays; 0 for silence.
int voiceCount(Engine& e) { return e.loaded && e.renderer && e.song.playing ? e.renderer->voiceCount() : 0; }

// What the output still holds of the song is not heard yet.
std::int64_t heardFrames(Engine& e) {
    const std::int64_t queued = e.output ? e.output->queuedFrames() : 0;
    return std::max<std::int64_t>(e.song.frames - queued, 0);
}

// A seek has come to its end: `got` says how.
bool seekDone(Engine& e, Renderer::Seek got) {
    SongState& s = e.song;
    s.seeking = false;
    if (got == Renderer::Seek::Arrived) {
        s.ended = s.endReported = false;
        return emit(e, M1SND_EV_SEEKED, nullptr, static_cast<int>(s.frames * 1000 / kSampleRate));
    }
    // Past the end, or the worker failed: the song ends as it would by itself.
    if (got == Renderer::Seek::Failed && !e.renderer->fault().empty())
        std::fprintf(stderr, "song %d: %s\n", s.number, printable(e.renderer->fault()).c_str());
    s.ended = true;
    s.endReported = false;
    return true;
}

// m1snd_run(9): -1 when nothing plays or the music cannot seek.
int seekSong(Engine& e, int ms) {
    SongState& s = e.song;
    if (!e.loaded || !e.renderer || !s.playing || !e.renderer->canSeek()) return -1;
    // To the block, so that what follows is what playing straight there gives.
    std::int64_t target = static_cast<std::int64_t>(std::max(ms, 0)) * kSampleRate / 1000;
    target -= target % kBlockFrames;
    if (e.output) e.output->flush();
    e.normalizer.reset();
    s.frames = target;
    s.ended = s.endReported = false;
    if (s.endFrame >= 0 && target >= s.endFrame) {
        // Past the end: the song ends at once (event 8 at the next slice).
        s.seeking = false;
        s.ended = true;
        return 0;
    }
    const Renderer::Seek got = e.renderer->seek(target);
    if (got == Renderer::Seek::Pending) {
        s.seeking = true;
        return 0;
    }
    if (got == Renderer::Seek::Failed && !e.renderer->fault().empty()) {
        seekDone(e, got);
        return -1;
    }
    if (got == Renderer::Seek::Failed) return -1;
    seekDone(e, got);
    return 0;
}

// A seek the worker is still on: true when it is over (and the song plays or has ended).
// The offline output waits for it; a real-time one only looks.
bool seekArrived(Engine& e) {
    if (!e.song.seeking) return true;
    const bool offline = e.outputMode == Output::Unpaced;
    Renderer::Seek got;
    do got = e.renderer->seekProgress(std::chrono::milliseconds(offline ? 100 : 0));
    while (offline && got == Renderer::Seek::Pending);
    if (got == Renderer::Seek::Pending) return false;
    std::uint64_t gen = e.generation;
    seekDone(e, got);
    return e.generation == gen;
}

// Option 9 while a song plays: what remains of a length the music gives is stretched
// from the position heard.
void changeTempo(Engine& e, int tempo) {
    SongState& s = e.song;
    if (s.scaled && s.endFrame >= 0 && !s.ended) {
        const std::int64_t at = heardFrames(e);
        const std::int64_t musicEnd = s.endFrame - s.fadeFrames;
        if (at < musicEnd) s.endFrame = at + (musicEnd - at) * e.tempo / tempo + s.fadeFrames;
    }
    e.tempo = tempo;
    if (e.renderer) e.renderer->setTempo(tempo);
}

void pump(Engine& e) {
    if (!e.loaded || !e.output) return;
    if (!seekArrived(e)) return;
    if (e.paused) return;
    std::uint64_t gen = e.generation;
    int target = e.output->targetFrames();
    std::int16_t block[kBlockFrames * 2];
    unsigned char bytes[kBlockFrames * 4];
    // A full queue's worth at most, whatever the output claims.
    for (int guard = target / kBlockFrames; guard > 0 && e.output->queuedFrames() < target; --guard) {
        if (e.song.wavPending) {
            openWavLog(e);
            if (e.generation != gen) return;
        }
        if (e.levels) e.levelBytes.assign(static_cast<std::size_t>(voiceCount(e)), 0);
        renderBlock(e, block);
        e.output->push(block, kBlockFrames);
        e.wav.write(block, kBlockFrames);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes, block, sizeof bytes);
        } else {
            for (int i = 0; i < kBlockFrames * 2; ++i) {
                auto v = static_cast<std::uint16_t>(block[i]);
                bytes[2 * i] = v & 0xFF;
                bytes[2 * i + 1] = v >> 8;
            }
        }
        if (!emit(e, M1SND_EV_SAMPLES, bytes, kBlockFrames)) return;
        if (e.levels) {
            std::vector<std::uint8_t> levels = e.levelBytes;  // a callback may start another song
            if (!emit(e, M1SND_EV_VOICE_LEVELS, levels.data(), static_cast<int>(levels.size()))) return;
        }
        if (e.song.ended && !e.song.endReported) {
            e.song.endReported = true;
            if (!emit(e, M1SND_EV_SONG_ENDED, nullptr, 0)) return;
        }
    }
}

}  // namespace
}  // namespace tolvar::engine

using namespace tolvar::engine;

extern "C" {

int32_t m1snd_init(void* user, m1snd_callback callback) {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    // The database is read by the first call that needs it (an information call, a load),
    // so a program shows its window before a large collection is parsed.
    e.user = user;
    e.callback = callback;
    if (!e.initialized) {
        std::string note;
        e.output = makeOutput(e.outputMode, note, &e.demand);
        if (!note.empty())
            std::fprintf(stderr, "%s %s: %s; playing on a silent output\n", kEngineName, kEngineVersion, note.c_str());
        e.initialized = true;
        e.paused = false;
        // The first load then finds a render worker running.
        warmWorker();
    }
    return 0;
}

namespace {

// The pump's pause: as long as the output has enough, at most `ms`.
int32_t waitForDemand(Engine& e, int ms) {
    ms = std::clamp(ms, 0, 1000);
    {
        std::lock_guard guard(e.lock);
        if (!e.initialized) return -1;
        // A seek on its way is looked at often; nothing is queued meanwhile.
        if (e.song.seeking) ms = std::min(ms, 5);
        else if (e.loaded && !e.paused && e.output) {
            if (e.output->queuedFrames() <= e.output->targetFrames() - e.output->refillFrames()) return 1;
            const int until = e.output->msUntilDemand();
            if (until >= 0) ms = std::min(ms, until);
        }
    }
    if (ms == 0) return 1;
    return e.demand.wait(ms) ? 1 : 0;
}

}  // namespace

int32_t m1snd_run(int32_t command, int32_t arg) {
    Engine& e = engine();
    if (command == M1SND_RUN_WAIT) return waitForDemand(e, arg);
    if (command == M1SND_RUN_WAKE) {
        e.demand.post();
        return 0;
    }
    std::lock_guard guard(e.lock);
    if (!e.initialized) return -1;
    // A load, a song change, a pause or a resume changes what the pump has to do: its
    // wait ends.
    struct WakePump {
        Engine& e;
        bool wake;
        ~WakePump() {
            if (wake) e.demand.post();
        }
    } wakePump{e, command != M1SND_RUN_PUMP};
    switch (command) {
    case M1SND_RUN_SONG:
        if (!e.loaded) return -1;
        startSong(e, arg);
        return 0;
    case M1SND_RUN_LOAD:
        if (loadGame(e, arg)) return 0;  // goes on on the load thread
        return e.loaded ? 0 : -1;
    case M1SND_RUN_PAUSE:
        e.paused = true;
        e.output->setRunning(false);
        return 0;
    case M1SND_RUN_RESUME:
        e.paused = false;
        e.output->setRunning(e.loaded);
        return 0;
    case M1SND_RUN_PUMP:
        pump(e);
        return 0;
    case M1SND_RUN_SEEK:
        return seekSong(e, arg);
    default:
        return -1;
    }
}

void m1snd_shutdown(void) {
    Engine& e = engine();
    {
        std::lock_guard guard(e.lock);
        e.demand.post();
        ++e.generation;
        unloadGame(e);
        e.output.reset();
        dropWarmWorker();
        e.initialized = false;
        e.callback = nullptr;
        e.user = nullptr;
        e.paused = false;
        e.startSongOption = -1;
        e.loadInBackground = false;
        e.db = {};
        e.dbLoaded = false;
        e.texts.clear();
        e.mute = 0;
    }
    // A load still unpacking is stale now; it ends without a word, and takes its worker.
    waitForLoader(e);
}

int32_t m1snd_setoption(int32_t option, int32_t value) {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    switch (option) {
    case M1SND_OPT_UNUSED:
        return 0;
    case M1SND_OPT_WAVLOG:
        e.wavLog = value != 0;
        // Off means off now: the song that is being written stops being written.
        if (!e.wavLog) {
            e.wav.close();
            e.song.wavPending = false;
        } else if (e.loaded && e.song.frames == 0) {
            // A song that has not sounded yet (stopped at its start) starts with the
            // recording: it is written from its first block.
            e.song.wavPending = true;
        }
        return 0;
    case M1SND_OPT_START_SONG:
        e.startSongOption = value >= 0 ? value : -1;
        return 0;
    case M1SND_OPT_OUTPUT:
        if (value < 0 || value > 2) return -1;
        e.outputMode = value;
        return 0;
    case M1SND_OPT_TIME_LIMIT:
        e.timeLimitSec = std::clamp(value, 0, 24 * 3600);
        return 0;
    case M1SND_OPT_NORMALIZE:
        if (value != 0 && !e.normalize) e.normalizer.reset();
        e.normalize = value != 0;
        return 0;
    case M1SND_OPT_RELOAD_DB:
        reloadDatabase(e);
        return 0;
    case M1SND_OPT_FM_CORE:
        if (value < 0 || value > 1) return -1;
        e.fmCore = value ? FmCore::Accurate : FmCore::Light;
        return 0;
    case M1SND_OPT_LOAD_THREAD:
        if (value < 0 || value > 1) return -1;
        e.loadInBackground = value != 0;
        return 0;
    case M1SND_OPT_TEMPO:
        if (value < 500 || value > 2000) return -1;
        changeTempo(e, value);
        return 0;
    case M1SND_OPT_LOOPS:
        if (value < 0 || value > 9) return -1;
        e.loops = value;
        return 0;
    case M1SND_OPT_FADE:
        if (value < 0 || value > 10000) return -1;
        e.fadeMs = value;
        return 0;
    case M1SND_OPT_VOICE_LEVELS:
        if (value < 0 || value > 1) return -1;
        e.levels = value != 0;
        if (e.renderer) e.renderer->setLevels(e.levels);
        return 0;
    case M1SND_OPT_MUTE:
        e.mute = static_cast<std::uint32_t>(value);
        if (e.renderer) e.renderer->setMuteMask(e.mute);
        return 0;
    default:
        return -1;
    }
}

int32_t m1snd_get_info_int(int32_t code, int32_t index) {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    loadDatabase(e);
    switch (code) {
    case M1SND_INT_GAME_COUNT:
        return index == 0 ? static_cast<int32_t>(e.db.size()) : 0;
    case M1SND_INT_CUR_SONG:
        return index == 0 && e.loaded ? e.song.number : 0;
    case M1SND_INT_CUR_GAME:
        return index == 0 ? e.game : 0;
    case M1SND_INT_DEFAULT_SONG:
        if (hasGame(e, index)) return e.db.defaultSong(static_cast<std::size_t>(index));
        return 0;
    case M1SND_INT_BOARD:
        if (hasGame(e, index)) return e.db.board(static_cast<std::size_t>(index));
        return 0;
    case M1SND_INT_MAX_SONG: {
        if (!hasGame(e, index)) return 0;
        // The game that plays answers from what it plays.
        bool playing = e.loaded && e.game == index;
        if (!playing) return e.db.highestSong(static_cast<std::size_t>(index));
        const GameEntry* g = &e.loadedGame;
        if (!g->songs.empty()) {
            int highest = 0;
            for (auto& m : g->songs) highest = std::max(highest, m.song);
            return highest;
        }
        return e.renderer ? e.renderer->trackCount(0) : 0;
    }
    case M1SND_INT_POSITION:
        return index == 0 && e.loaded ? static_cast<int32_t>(heardFrames(e) * 1000 / kSampleRate) : 0;
    case M1SND_INT_CAN_SEEK:
        return index == 0 && e.loaded && e.renderer && e.renderer->canSeek() ? 1 : 0;
    case M1SND_INT_VOICE_COUNT:
        return index == 0 ? voiceCount(e) : 0;
    case M1SND_INT_SONG_LENGTH:
        return index == 0 && e.loaded && e.song.endFrame >= 0 ? static_cast<int32_t>(e.song.endFrame * 1000 / kSampleRate) : 0;
    default:
        return 0;
    }
}

const char* m1snd_get_info_str(int32_t code, int32_t index) {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    loadDatabase(e);
    const bool g = hasGame(e, index);
    const BoardEntry* b = boardOf(e, index);
    // The table's texts end in a NUL: they are handed out as they lie.
    auto text = [&](GameTable::Text which) { return e.db.text(static_cast<std::size_t>(index), which).data(); };
    switch (code) {
    case M1SND_STR_ROMNAME: return g ? text(GameTable::Text::RomName) : "";
    case M1SND_STR_TITLE: return g ? text(GameTable::Text::Title) : "";
    case M1SND_STR_PARENT: return g ? text(GameTable::Text::Parent) : "";
    case M1SND_STR_MAKER: return g ? text(GameTable::Text::Maker) : "";
    case M1SND_STR_ENGINE: return index == 0 ? e.engineText.c_str() : "";
    case M1SND_STR_BOARD_NAME: return b ? b->name.c_str() : "";
    case M1SND_STR_HARDWARE: return b ? b->hardware.c_str() : "";
    case M1SND_STR_VOICE_NAME:
        if (index < 0 || index >= voiceCount(e)) return "";
        return e.texts.insert(e.renderer->voiceName(index)).first->c_str();
    default: return "";
    }
}

}  // extern "C"
