#include "normalizer.h"

#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvar::engine {

void Normalizer::process(std::int16_t* samples, int frames) {
    int n = frames * 2;
    int peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));

    // The envelope forgets a peak at 3 dB per second, so the gain follows a song's
    // dynamics slowly; the gain itself may rise 6 dB per second, so a quiet song comes up
    // within the first seconds.
    double seconds = static_cast<double>(frames) / kSampleRate;
    envelope_ = std::max<double>(peak, envelope_ * std::pow(std::sqrt(0.5), seconds));
    double wanted = envelope_ > 0 ? std::min(kMaxGain, kTargetPeak / envelope_) : kMaxGain;
    double end = std::min(wanted, gain_ * std::pow(2.0, seconds));
    if (peak > 0) end = std::min(end, kTargetPeak / peak);
    // One gain for the whole block: rising, it moves by at most 0.02 dB a block, which no
    // ear hears as a step; falling, it must hold from the block's first sample anyway.
    // Fixed point (16 fractional bits) keeps the loop cheap and vectorisable; the product
    // fits 32 bits because gain times peak stays below the target peak.
    auto g = static_cast<std::int32_t>(end * 65536.0);
    for (int i = 0; i < n; ++i) {
        std::int32_t v = (samples[i] * g + 32768) >> 16;
        samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
    }
    gain_ = end;
}

}  // namespace tolvar::engine
