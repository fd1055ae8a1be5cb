// A dense Mega Drive song (YM2612 and SN76489) of any length, written as a sound driver
// writes: every 60 Hz frame touches most channels (vibrato, volume, notes), the LFO, feedback
// and an SSG envelope are on, and the DAC plays a drum from a data block twice a second.
// The seek tests and the seek bench play it; deterministic: same call, same bytes.
// Header-only, as vgmfile.h is.
// Thread contract: plain functions, any thread.
#pragma once

#include "vgmfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace demogen {

// `seconds` long; with `loopAfter` >= 0 the loop starts at that second.
inline VgmFile denseMegaDriveSong(double seconds, double loopAfter = -1, bool dac = true) {
    constexpr std::uint32_t kFrame = 735;  // a 60 Hz frame in samples
    VgmFile v;
    v.clock(0x0C, 3579545).clock(0x2C, 7670453);
    std::uint32_t seed = 12345;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto fm = [&](int ch, int reg, int value) {
        const std::uint8_t cmd = ch < 3 ? 0x52 : 0x53;
        v.command({cmd, static_cast<std::uint8_t>(reg + ch % 3), static_cast<std::uint8_t>(value)});
    };
    auto op = [&](int ch, int slot, int reg, int value) {
        const std::uint8_t cmd = ch < 3 ? 0x52 : 0x53;
        v.command({cmd, static_cast<std::uint8_t>(reg + slot * 4 + ch % 3), static_cast<std::uint8_t>(value)});
    };
    v.command({0x52, 0x22, 0x0B});  // LFO on
    v.command({0x52, 0x27, 0x00});
    for (int ch = 0; ch < 6; ++ch) {
        fm(ch, 0xB0, (ch % 4 + 2) << 3 | (ch * 3) % 8);  // feedback and algorithm
        fm(ch, 0xB4, 0xC0 | (ch & 1) << 4 | (ch % 3) << 1);
        for (int s = 0; s < 4; ++s) {
            op(ch, s, 0x30, (s + 1) | (s & 1) << 4);
            op(ch, s, 0x40, s == 3 ? 8 : 28 + 6 * s);
            op(ch, s, 0x50, 0x40 | (24 + s));
            op(ch, s, 0x60, (s == 0 ? 0x80 : 0) | (6 + s));
            op(ch, s, 0x70, 3 + s);
            op(ch, s, 0x80, 0x46 + s);
            op(ch, s, 0x90, ch == 1 && s == 2 ? 0x0A : 0);  // one SSG envelope
        }
    }
    std::vector<std::uint8_t> drum(1800);
    for (std::size_t i = 0; i < drum.size(); ++i)
        drum[i] = static_cast<std::uint8_t>(128 + 100 * std::exp(-double(i) / 500) * std::sin(double(i) * 0.07 * (1 + 600.0 / (i + 200))));
    if (dac) {
        v.dataBlock(0x00, drum);
        v.command({0x52, 0x2B, 0x80});
    }
    static constexpr int kScale[] = {0, 2, 4, 5, 7, 9, 11, 12};
    const std::uint32_t total = static_cast<std::uint32_t>(seconds * 44100);
    std::uint32_t loopAt = loopAfter >= 0 ? static_cast<std::uint32_t>(loopAfter * 44100) : UINT32_MAX;
    std::uint32_t now = 0, frame = 0;
    int notes[6] = {};
    std::size_t drumAt = SIZE_MAX;
    const int fmChannels = dac ? 5 : 6;
    while (now < total) {
        if (now >= loopAt && loopAt != UINT32_MAX && frame > 0) {
            v.loopHere();
            loopAt = UINT32_MAX;
        }
        for (int ch = 0; ch < fmChannels; ++ch) {
            if ((frame + ch * 3) % 8 == 0) {
                // A new note: key off, frequency, key on.
                const int key = ch < 3 ? ch : ch + 1;
                v.command({0x52, 0x28, static_cast<std::uint8_t>(key)});
                notes[ch] = kScale[rnd(8)] + 12 * static_cast<int>(rnd(3));
                const double hz = 110.0 * std::pow(2.0, notes[ch] / 12.0 + (ch % 3) * 0.5);
                const int block = 4;
                const int fnum = static_cast<int>(hz * 144.0 * (1 << 20) / 7670453.0 / (1 << (block - 1)));
                fm(ch, 0xA4, block << 3 | (fnum >> 8 & 7));
                fm(ch, 0xA0, fnum & 0xFF);
                v.command({0x52, 0x28, static_cast<std::uint8_t>(0xF0 | key)});
            } else {
                // Vibrato and a volume swell on the carrier.
                op(ch, 3, 0x40, 8 + static_cast<int>(4 + 4 * std::sin(frame * 0.3 + ch)));
            }
        }
        // The PSG: three tones moving each frame, the noise on and off.
        for (int t = 0; t < 3; ++t) {
            const int period = 200 + static_cast<int>(rnd(600));
            v.command({0x50, static_cast<std::uint8_t>(0x80 | t << 5 | (period & 15))});
            v.command({0x50, static_cast<std::uint8_t>(period >> 4 & 0x3F)});
            v.command({0x50, static_cast<std::uint8_t>(0x90 | t << 5 | ((frame + t) % 12))});
        }
        if (frame % 16 == 0) v.command({0x50, static_cast<std::uint8_t>(0xE0 | (frame / 16) % 8)});
        v.command({0x50, static_cast<std::uint8_t>(0xF0 | (frame % 16 < 4 ? 4 : 15))});
        if (dac && frame % 30 == 0) drumAt = 0;
        std::uint32_t left = std::min(kFrame, total - now);
        // The drum through the DAC, one write every other sample while it lasts.
        while (dac && drumAt < drum.size() && left >= 2) {
            v.command({0x52, 0x2A, drum[drumAt]}).wait(2);
            drumAt += 2;
            left -= 2;
            now += 2;
        }
        v.wait(left);
        now += left;
        ++frame;
    }
    return v;
}

}  // namespace demogen
