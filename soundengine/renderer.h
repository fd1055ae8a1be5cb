// Where a loaded game's music is emulated. The engine's own process never runs an emulator:
// libgme runs in a render worker (tolvar-render), a small process of its own that can
// reach no file, socket or program, so a crafted music file that crashes or hangs an
// emulator ends only that process. The worker runs the same LocalRenderer the engine can
// run in its own process for measurements (TOLVAR_RENDER_IN_PROCESS=1).
// Thread contract: a Renderer is used by one thread at a time (the engine's lock).
#pragma once

#include "gamefiles/romset.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvar::engine {

// One music file of a game, checked (see checkMusic) and inflated, and the playlist that
// goes with it (empty when none).
struct MusicSource {
    std::string name;
    Bytes music;
    Bytes playlist;
    Bytes chipRom;  // the ROM inside a chip the music needs (see internalRomFor), when found
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Loads a game's files in order: file i's tracks are start(i, ...). With `playlists`,
    // a file's playlist (or its format's own, such as NSFe's plst) numbers its tracks;
    // without, they are numbered as the file holds them. False, and `why`, when a file
    // cannot be played.
    virtual bool load(std::vector<MusicSource> files, bool playlists, std::string& why) = 0;
    // Tracks in file `file` (0 when there is no such file).
    virtual int trackCount(int file) const = 0;
    // Starts a track; `lengthMs` is the length the file gives it, or -1. False when the
    // track cannot be played.
    virtual bool start(int file, int track, int& lengthMs) = 0;
    // True when the started track ends by itself where the length start() gave runs out (a
    // VGM without a loop): it needs no fade there.
    virtual bool endsByItself() const { return false; }
    // The next block of kBlockFrames stereo frames of the started track. False on a fault
    // (`out` is then silence and the track is over); `ended` is true when the track came
    // to its end with this block.
    virtual bool render(std::int16_t* out, bool& ended) = 0;
    // What went wrong with the last call that failed; empty when nothing did.
    virtual std::string fault() const { return {}; }

    // The loop count and fade the lengths of the next start() count with: a looping track
    // plays its loop `loops` times, then fades over `fadeMs`; `loops` 0: for ever (no length).
    virtual void setLoops(int loops, int fadeMs) { (void)loops, (void)fadeMs; }
    // True when the started track has a loop the file tells (its length followed setLoops).
    virtual bool loops() const { return false; }

    // The voices of the started track's music, by name.
    virtual int voiceCount() const { return 0; }
    virtual std::string voiceName(int voice) const {
        (void)voice;
        return {};
    }
    // Bit v silences voice v, from the next block rendered on; kept across starts.
    virtual void setMuteMask(std::uint32_t mask) { (void)mask; }
    // Playing speed in thousandths (the pitch stays), from the next block on.
    virtual void setTempo(int thousandths) { (void)thousandths; }
    // With `on`, every block render() gives has voice levels (levels()).
    virtual void setLevels(bool on) { (void)on; }
    // The levels of the last block render() gave: voiceCount() bytes (chips::levelByte);
    // null while levels are off.
    virtual const std::uint8_t* levels() const { return nullptr; }

    // True when the loaded music can seek.
    virtual bool canSeek() const { return false; }
    enum class Seek { Arrived, Pending, Ended, Failed };
    // Moves the started track to `frames` output frames from its start, as if it had played
    // there at the tempo set now; a backward seek starts it again. Arrived: render() goes
    // on from there; Ended: the track ends before; Failed: it cannot (fault() may say why);
    // Pending: the worker is on its way (seekProgress).
    virtual Seek seek(std::int64_t frames) {
        (void)frames;
        return Seek::Failed;
    }
    // Where a pending seek stands, waiting at most `wait` for it.
    virtual Seek seekProgress(std::chrono::milliseconds wait) {
        (void)wait;
        return Seek::Failed;
    }
};

// Which core plays Mega Drive VGMs (a YM2612, perhaps with an SN76489, and no other
// chip): our light one (see vgm/vgmplayer.h), or libgme's cycle-exact one, which costs
// about twenty times as much CPU. Every other VGM plays in our player either way, and every
// other format in libgme.
enum class FmCore { Light = 0, Accurate = 1 };

// libgme keeps a track's time in 32-bit samples and ends the track when that clock runs
// out (at 2^30 samples unless told a later fade, and it cannot count past 2^31). A track
// that plays on this long is started again from its beginning, well before the clock ends.
constexpr std::int64_t kLibgmeRestartFrames = 24000ll * 44100;  // 6 h 40 min

// libgme, and our FM core, in this process. `restartFrames`: see kLibgmeRestartFrames.
std::unique_ptr<Renderer> makeLocalRenderer(FmCore fm = FmCore::Light,
                                            std::int64_t restartFrames = kLibgmeRestartFrames);

// How long the engine waits for its worker before it stops it as runaway.
struct WorkerBudget {
    std::chrono::milliseconds load{5000};      // per file
    std::chrono::milliseconds start{5000};     // a track start skips initial silence
    std::chrono::milliseconds perCall{1000};   // every render batch, plus
    std::chrono::milliseconds perBlock{25};    // this per block in the batch
    std::chrono::milliseconds seek{5000};      // a seek, plus
    std::chrono::milliseconds seekPerMinute{5000};  // this per minute sought (60 at most)
};

// libgme in a sandboxed worker process. A worker that crashes, is killed or overruns its
// budget fails the call it was serving; the next start() begins again in a fresh worker
// with the same files.
std::unique_ptr<Renderer> makeWorkerRenderer(WorkerBudget budget = {}, FmCore fm = FmCore::Light);

// The renderer the engine plays through: the worker, unless TOLVAR_RENDER_IN_PROCESS=1.
std::unique_ptr<Renderer> makeRenderer(FmCore fm = FmCore::Light);

// Starts a worker now, so that the next load takes a running one instead of waiting for a
// process to start; dropWarmWorker ends it.
void warmWorker();
void dropWarmWorker();

// The worker's executable: $TOLVAR_RENDER_WORKER, else tolvar-render beside the code that
// runs this (the engine library, or a program linked with the engine's parts).
std::string workerPath();

}  // namespace tolvar::engine
