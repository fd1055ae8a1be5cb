// Thread contract: see ay8910.h.
#include "chips/ay8910.h"

#include <algorithm>
#include <cmath>

namespace tolvar::engine::chips {
namespace {

// The AY-3-8910's sixteen DAC levels, measured against the reference's output: the AC RMS
// of a full-swing square wave at each fixed volume (0-15), 1,789,773 Hz clock. A square
// wave between 0 and L has an AC RMS of L / 2, and our mix is the reference's times
// kReferenceGain. The steps are close to 3 dB near the top, wider below.
constexpr double kMeasuredRms[16] = {0,      36.26,  47.18,  61.59,  83.94,   116.72,  156.94,  255.28,
                                     315.37, 516.52, 714.68, 949.60, 1268.45, 1607.17, 2127.16, 2684.40};

struct Tables {
    std::int32_t ay[16];
    // The YM2149's 32 envelope steps. Its fixed volume v is step 2v + 1 and measures as
    // the AY's level v, so the odd steps are the AY's levels and each even step lies
    // halfway between its neighbours in dB (the lowest two are silent, as fixed volume 0).
    std::int32_t ym[32];
    Tables() {
        double level[16];
        for (int v = 0; v < 16; ++v) level[v] = kMeasuredRms[v] * 2 * kReferenceGain;
        for (int v = 0; v < 16; ++v) ay[v] = static_cast<std::int32_t>(std::lround(level[v]));
        double y[32] = {};
        for (int v = 0; v < 16; ++v) y[2 * v + 1] = level[v];
        for (int k = 2; k < 32; k += 2) y[k] = std::sqrt(y[k - 1] * y[k + 1]);
        y[2] = level[1] * std::sqrt(level[1] / level[2]);
        for (int k = 0; k < 32; ++k) ym[k] = static_cast<std::int32_t>(std::lround(y[k]));
    }
};
const Tables kTables;

// The AY-3-8914 (the Intellivision's) keeps the same registers in another order: its
// register r is the AY-3-8910's kRemap8914[r].
constexpr int kRemap8914[16] = {0, 2, 4, 11, 1, 3, 5, 12, 7, 6, 13, 8, 9, 10, 14, 15};

}  // namespace

std::string_view Ay8910::voiceName(int voice) const {
    static constexpr std::string_view kNames[] = {"Square A", "Square B", "Square C"};
    return voice >= 0 && voice < 3 ? kNames[voice] : std::string_view{};
}

void Ay8910::reset() {
    const ChipSetup setup = setup_;
    const std::uint32_t mute = mute_;
    const int divider = divider_;
    const std::int32_t* levels = levels_;
    const bool tracking = tracking_;
    *this = Ay8910(Blank{});
    levels_ = levels;
    tracking_ = tracking;
    setup_ = setup;
    mute_ = mute;
    divider_ = std::clamp(divider, 1, 16);
    ym_ = setup.type >= kYm2149 && setup.type <= kYmz294;
    ay8914_ = setup.type == kAy8914;
    envMax_ = ym_ ? 31 : 15;
    table_ = ym_ ? (levels_ ? levels_ : kTables.ym) : kTables.ay;
    timing();
    for (auto& c : toneCount_) c = std::int64_t{1} << 16;
    noiseCount_ = std::int64_t{2} << 16;
    // Power-on: the envelope sits at its end, silent.
    envHolding_ = true;
    envPos_ = envMax_;
}

void Ay8910::setClockDivider(int divider) {
    divider_ = std::clamp(divider, 1, 16);
    timing();
}

void Ay8910::setLevels(const std::int32_t* levels) {
    levels_ = levels;
    if (ym_) table_ = levels_ ? levels_ : kTables.ym;
}

void Ay8910::timing() {
    const std::uint64_t pin26 = ym_ && (setup_.flags & kPin26Low) ? 2 : 1;
    const std::uint64_t clock = std::clamp<std::uint64_t>(setup_.clock / (pin26 * divider_), 100000, 10000000);
    const std::uint64_t rate = std::max(setup_.rate, 8000);
    // The counters tick at clock / 8: a tone flips every `period` ticks (clock / 16 / period),
    // the noise shifts every two (clock / 16 / period), an envelope steps every two on the
    // AY and every one on the YM2149, which has twice the steps.
    ticksPerSample_ = static_cast<std::int64_t>((clock << 16) / (8 * rate));
    inverseTicks_ = (std::int64_t{1} << 32) / ticksPerSample_;
}

std::int64_t Ay8910::envelopeTicks() const {
    std::uint32_t period = envPeriod_;
    if (ay8914_ && period == 0) period = 0x10000;
    // A period of 0 steps every tick on the AY (measured: twice the rate of period 1).
    const std::int64_t ticks = ym_ ? std::max<std::uint32_t>(period, 1) : (period ? 2 * std::int64_t{period} : 1);
    return ticks << 16;
}

void Ay8910::restartEnvelope() {
    envPos_ = 0;
    envAttack_ = shape_ & 4;
    envHolding_ = false;
    envCount_ = envelopeTicks();
}

void Ay8910::stepEnvelope() {
    envCount_ += envelopeTicks();
    if (envHolding_ || ++envPos_ <= envMax_) return;
    // The end of a cycle: the shape's CONTINUE, ALTERNATE and HOLD bits say what comes next.
    if (!(shape_ & 8)) {
        envHolding_ = true;
        envAttack_ = false;
        envPos_ = envMax_;
    } else if (shape_ & 1) {
        if (shape_ & 2) envAttack_ = !envAttack_;
        envHolding_ = true;
        envPos_ = envMax_;
    } else {
        if (shape_ & 2) envAttack_ = !envAttack_;
        envPos_ = 0;
    }
}

std::int32_t Ay8910::level(int c) const {
    const int env = envPos_ ^ (envAttack_ ? 0 : envMax_);
    const std::uint8_t v = volume_[c];
    if (ay8914_) {
        // Bits 4-5: 0 the fixed level, 1-3 the envelope at a quarter, a half or in full.
        const int select = v >> 4 & 3;
        return select ? table_[env >> (3 - select)] : table_[v & 15];
    }
    if (v & 0x10) return table_[env];
    return ym_ ? table_[2 * (v & 15) + 1] : table_[v & 15];
}

void Ay8910::write(int port, int regIn, int valueIn) {
    (void)port;
    if (regIn < 0 || regIn > 15) return;
    const int reg = ay8914_ ? kRemap8914[regIn] : regIn;
    const auto value = static_cast<std::uint8_t>(valueIn);
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const int c = reg >> 1;
        period_[c] = static_cast<std::uint16_t>((reg & 1) ? (period_[c] & 0xFF) | (value & 15) << 8
                                                          : (period_[c] & 0xF00) | value);
        // A shorter period takes effect at once: the counter never runs past it.
        int p = period_[c];
        if (p == 0) p = ay8914_ ? 4096 : 1;
        toneCount_[c] = std::min(toneCount_[c], std::int64_t{p} << 16);
        break;
    }
    case 6:
        noisePeriod_ = value & 31;
        noiseCount_ = std::min(noiseCount_, std::int64_t{2 * std::max<int>(noisePeriod_, 1)} << 16);
        break;
    case 7: mixer_ = value; break;
    case 8: case 9: case 10: volume_[reg - 8] = value & (ay8914_ ? 0x3F : 0x1F); break;
    case 11: envPeriod_ = (envPeriod_ & 0xFF00) | value; break;
    case 12: envPeriod_ = (envPeriod_ & 0xFF) | std::uint32_t{value} << 8; break;
    case 13:
        // Writing the shape starts the envelope again, even with the same shape.
        shape_ = value & 15;
        restartEnvelope();
        break;
    default: io_[reg - 14] = value; break;
    }
}

void Ay8910::render(std::int32_t* mix, int frames) {
    std::int64_t halfTone[3];
    for (int c = 0; c < 3; ++c) {
        const int p = period_[c] ? period_[c] : (ay8914_ ? 4096 : 1);
        halfTone[c] = std::int64_t{p} << 16;
    }
    const std::int64_t noiseTicks = std::int64_t{2 * std::max<int>(noisePeriod_, 1)} << 16;
    // Each channel's level while its gate is open (it changes with the envelope only) and
    // the level it sounds now.
    std::int32_t amp[3], lev[3];
    const auto amps = [&] {
        for (int c = 0; c < 3; ++c) amp[c] = level(c);
    };
    const auto levels = [&] {
        for (int c = 0; c < 3; ++c) lev[c] = gate(c) ? amp[c] : 0;
    };
    amps();
    levels();
    // Counters nothing listens to are left standing: a tone the mixer has off, the noise
    // when no channel takes it, the envelope when no channel follows it. Where they stand
    // then is not heard, and a song that gates most of them off costs much less.
    bool toneUsed[3], envUsed = false;
    for (int c = 0; c < 3; ++c) {
        toneUsed[c] = !(mixer_ >> c & 1);
        envUsed = envUsed || (ay8914_ ? (volume_[c] & 0x30) != 0 : (volume_[c] & 0x10) != 0);
    }
    const bool noiseUsed = (mixer_ & 0x38) != 0x38;
    constexpr std::int64_t kNever = std::int64_t{1} << 62;
    for (int f = 0; f < frames; ++f) {
        std::int64_t acc[3] = {};
        std::int64_t left = ticksPerSample_;
        for (;;) {
            // The output holds until the next counter runs out (or the sample ends).
            std::int64_t step = std::min({left, toneUsed[0] ? toneCount_[0] : kNever, toneUsed[1] ? toneCount_[1] : kNever,
                                          toneUsed[2] ? toneCount_[2] : kNever, noiseUsed ? noiseCount_ : kNever});
            if (!envHolding_ && envUsed) step = std::min(step, envCount_);
            for (int c = 0; c < 3; ++c) acc[c] += lev[c] * step;
            left -= step;
            bool changed = false;
            for (int c = 0; c < 3; ++c) {
                if (!toneUsed[c]) continue;
                toneCount_[c] -= step;
                if (toneCount_[c] <= 0) {
                    toneCount_[c] += halfTone[c];
                    tone_[c] ^= 1;
                    changed = true;
                }
            }
            if (noiseUsed) {
                noiseCount_ -= step;
                if (noiseCount_ <= 0) {
                    noiseCount_ += noiseTicks;
                    lfsr_ = (lfsr_ >> 1) ^ ((lfsr_ & 1) ? 0x14000 : 0);
                    changed = true;
                }
            }
            if (!envHolding_ && envUsed) {
                envCount_ -= step;
                if (envCount_ <= 0) {
                    stepEnvelope();
                    amps();
                    changed = true;
                }
            }
            if (changed) levels();
            if (left <= 0) break;
        }
        std::int32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            if (mute_ >> c & 1) continue;
            const auto v = static_cast<std::int32_t>((acc[c] * inverseTicks_) >> 32);
            if (tracking_) peaks_[c] = std::max(peaks_[c], std::abs(v));
            out += v;
        }
        mix[2 * f] += out;
        mix[2 * f + 1] += out;
    }
}

bool Ay8910::takePeaks(std::int32_t* peaks) {
    if (!tracking_) return false;
    for (int c = 0; c < 3; ++c) {
        peaks[c] = peaks_[c];
        peaks_[c] = 0;
    }
    return true;
}

}  // namespace tolvar::engine::chips
