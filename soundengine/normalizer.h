// Adaptive gain: lifts quiet songs towards full scale without ever clipping. The gain
// drops at once when a block would exceed the target peak and rises slowly otherwise,
// so loud passages are never squashed and quiet songs come up within a few seconds.
// Thread contract: used by one thread at a time (the engine's lock).
#pragma once

#include <cstdint>

namespace tolvar::engine {

class Normalizer {
public:
    static constexpr double kTargetPeak = 0.95 * 32767.0;
    static constexpr double kMaxGain = 8.0;

    void reset() {
        gain_ = 1.0;
        envelope_ = 0.0;
    }
    // Processes interleaved stereo frames in place.
    void process(std::int16_t* samples, int frames);
    double gain() const { return gain_; }

private:
    double gain_ = 1.0;
    double envelope_ = 0.0;  // decaying peak of the raw signal
};

}  // namespace tolvar::engine
