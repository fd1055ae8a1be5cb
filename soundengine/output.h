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
};

// Creates the output of `mode`. A device that cannot be opened falls back to the paced
// null output; `note` then says why, for one line on stderr.
std::unique_ptr<Output> makeOutput(int mode, std::string& note);

}  // namespace tolvar::engine
