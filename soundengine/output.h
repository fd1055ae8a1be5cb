// Where rendered blocks go: the audio device through SDL2, a null output paced like a
// device, or an unpaced null output for offline rendering.
// Thread contract: every method is called with the engine's lock held. SDL's audio thread
// only reads the lock-free ring of the device output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tolvar::engine {

constexpr int kSampleRate = 44100;
constexpr int kBlockFrames = 128;
// The pump keeps about this many blocks waiting, so the level meter, which is fed when a
// block is rendered, runs the same distance ahead of what is heard.
constexpr int kQueueBlocks = 40;
// Frames the audio device takes at a time.
constexpr int kDeviceFrames = 4096;

// How the output tells the pump that it wants frames, so the pump sleeps until then
// instead of waking on a fixed period. Posting never blocks (SDL's audio thread posts);
// posts while nobody waits count once.
class DemandSignal {
public:
    DemandSignal();
    ~DemandSignal();
    DemandSignal(const DemandSignal&) = delete;
    DemandSignal& operator=(const DemandSignal&) = delete;
    void post();
    // True when a post came (or had come) within `ms`; false when the time ran out.
    bool wait(int ms);

private:
    struct Impl;
    Impl* impl_;
};

class Output {
public:
    enum Mode { Device = 0, PacedNull = 1, Unpaced = 2 };
    virtual ~Output() = default;
    // Frames queued but not yet heard.
    virtual int queuedFrames() = 0;
    // How many frames the pump keeps queued.
    virtual int targetFrames() const { return kQueueBlocks * kBlockFrames; }
    // Interleaved stereo frames; the caller never exceeds targetFrames() in the queue.
    virtual void push(const std::int16_t* frames, int count) = 0;
    // Running: the output consumes the queue; stopped: it holds it (pause, no game).
    virtual void setRunning(bool running) = 0;
    // Drops everything queued (song change, load).
    virtual void flush() = 0;
    virtual Mode mode() const = 0;
    // The pump refills once the queue is at least this many frames short of its target:
    // what the output takes at a time, so each wake-up of the pump has real work.
    virtual int refillFrames() const { return 8 * kBlockFrames; }
    // Milliseconds until the queue is refillFrames() short when nothing signals it (the
    // paced null output keeps time itself); -1 when the output posts its demand.
    virtual int msUntilDemand() { return 0; }
};

// Creates the output of `mode`. A device that cannot be opened falls back to the paced
// null output; `note` then says why, for one line on stderr. A device output posts
// `demand` after every buffer it takes, and at a flush.
std::unique_ptr<Output> makeOutput(int mode, std::string& note, DemandSignal* demand = nullptr);

}  // namespace tolvar::engine
