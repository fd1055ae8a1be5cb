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
    double start = gain_;
    double end = std::min(wanted, gain_ * std::pow(2.0, seconds));
    if (peak > 0) end = std::min(end, kTargetPeak / peak);
    // Falling: jump, so no sample of this block goes over the target. Rising: ramp.
    if (end < start) start = end;
    float g = static_cast<float>(start);
    float step = static_cast<float>((end - start) / frames);
    for (int f = 0; f < frames; ++f) {
        g += step;
        for (int c = 0; c < 2; ++c) {
            float v = samples[2 * f + c] * g;
            int r = static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f));
            samples[2 * f + c] = static_cast<std::int16_t>(std::clamp(r, -32768, 32767));
        }
    }
    gain_ = end;
}

}  // namespace tolvar::engine
