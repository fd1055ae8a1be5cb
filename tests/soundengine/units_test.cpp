// The engine's small parts: the normaliser.
#include "normalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<std::int16_t> sine(double amplitude, int frames, int offset = 0) {
    std::vector<std::int16_t> s(frames * 2);
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(amplitude * std::sin((i + offset) * 2 * M_PI * 440 / 44100));
    return s;
}

TEST(Normalizer, LiftsQuietSignalsAndNeverClips) {
    tolvar::engine::Normalizer n;
    int peak = 0;
    // 4 s of a quiet tone, then a sudden loud burst.
    for (int block = 0; block < 44100 * 6 / 128; ++block) {
        double amp = block < 44100 * 4 / 128 ? 2000 : 30000;
        auto s = sine(amp, 128, block * 128);
        n.process(s.data(), 128);
        for (auto v : s) {
            ASSERT_LE(std::abs(int(v)), tolvar::engine::Normalizer::kTargetPeak + 1) << "block " << block;
            if (block == 44100 * 4 / 128 - 1) peak = std::max(peak, std::abs(int(v)));
        }
    }
    EXPECT_GT(peak, 2000 * 6);  // near the 8x ceiling after four seconds
    EXPECT_LT(n.gain(), 1.05);  // the loud burst needs no lift
}

TEST(Normalizer, SilenceStaysSilent) {
    tolvar::engine::Normalizer n;
    std::vector<std::int16_t> s(256, 0);
    for (int i = 0; i < 1000; ++i) n.process(s.data(), 128);
    for (auto v : s) EXPECT_EQ(v, 0);
}

}  // namespace
