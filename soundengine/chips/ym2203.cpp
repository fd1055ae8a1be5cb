// Thread contract: see ym2203.h.
#include "chips/ym2203.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace tolvar::engine::chips {
namespace {

// The FM level was measured against the reference's output: a full-scale sine there is
// 8.55 dB below the YM2612's (times kReferenceGain).
constexpr OpnFm::Kind kYm2203{0x07, false, false, false, 1578};

// The SSG's sixteen fixed levels, measured against the reference's output: the AC RMS of a
// full-swing square wave at each volume (0-15), 3,993,600 Hz clock. They fall close to
// 3 dB a step, unlike the AY-3-8910's; a square wave between 0 and L has an AC RMS of
// L / 2, and our mix is the reference's times kReferenceGain.
constexpr double kSsgRms[16] = {0,     17.47,  27.47,  37.96,  54.94,  72.94,  103.92,  138.41,
                                198.87, 267.74, 384.77, 516.03, 749.91, 1018.25, 1495.06, 2046.24};

struct SsgLevels {
    // The envelope's 32 steps: the odd ones the fixed levels, each even one halfway between
    // its neighbours in dB (the lowest two silent, as volume 0).
    std::int32_t step[32] = {};
    explicit SsgLevels(double scale) {
        double y[32] = {};
        for (int v = 0; v < 16; ++v) y[2 * v + 1] = kSsgRms[v] * 2 * kReferenceGain * scale;
        for (int k = 4; k < 32; k += 2) y[k] = std::sqrt(y[k - 1] * y[k + 1]);
        y[2] = y[3] * std::sqrt(y[3] / y[5]);
        for (int k = 0; k < 32; ++k) step[k] = static_cast<std::int32_t>(std::lround(y[k]));
    }
};
// The YM2608's and YM2610's SSG measures 6.02 dB above the YM2203's at the same volume.
const SsgLevels kSsgLevels(1.0), kSsgLevelsOpna(2.0);

}  // namespace

const std::int32_t* opnSsgLevels(bool opna) { return opna ? kSsgLevelsOpna.step : kSsgLevels.step; }

ChipSetup opnSsgSetup(const ChipSetup& setup) {
    ChipSetup s = setup;
    // The prescaler's SSG division (1/4 at power-on) counts half master clocks: at 1/4 a
    // tone of period TP sounds at clock / (32 TP), as the reference's does.
    s.clock = std::min<std::uint32_t>(setup.clock, 20000000) * 2;
    s.type = Ay8910::kYm2149;
    s.flags = static_cast<std::uint8_t>(setup.flags & ~Ay8910::kPin26Low);
    return s;
}

Ym2203::Ym2203(const ChipSetup& setup) : ssg_(opnSsgSetup(setup), 4), setup_(setup) {
    ssg_.setLevels(opnSsgLevels(false));
    reset();
}

std::string_view Ym2203::voiceName(int voice) const {
    static constexpr std::string_view kNames[] = {"FM 1", "FM 2", "FM 3", "SSG A", "SSG B", "SSG C"};
    return voice >= 0 && voice < 6 ? kNames[voice] : std::string_view{};
}

void Ym2203::reset() {
    const std::uint32_t clock = std::clamp<std::uint32_t>(setup_.clock, 500000, 8000000);
    fm_.start(kYm2203, clock, setup_.rate, 72);
    fm_.trackPeaks(tracking_ ? fmPeaks_ : nullptr);
    ssg_.setClockDivider(4);
    ssg_.reset();
    ssgVolumes_ = 0;
}

void Ym2203::setMuteMask(std::uint32_t mask) {
    mute_ = mask;
    ssg_.setMuteMask(mask >> 3 & 7);
}

void Ym2203::write(int port, int regIn, int value) {
    if (port != 0 || regIn < 0 || regIn > 0xFF) return;
    const int reg = regIn;
    if (reg < 0x10) {
        if (reg >= 8 && reg <= 10) {
            const int bit = 1 << (reg - 8);
            ssgVolumes_ = static_cast<std::uint8_t>((value & 0x1F) ? ssgVolumes_ | bit : ssgVolumes_ & ~bit);
        }
        ssg_.write(0, reg, value);
        return;
    }
    switch (reg) {
    case 0x2D: fm_.setDivider(72), ssg_.setClockDivider(4); return;
    case 0x2E: fm_.setDivider(36), ssg_.setClockDivider(2); return;
    case 0x2F: fm_.setDivider(24), ssg_.setClockDivider(1); return;
    default: fm_.write(0, reg, value); return;
    }
}

void Ym2203::render(std::int32_t* mix, int frames) {
    fm_.render(mix, frames, mute_ & 7);
    if (ssgVolumes_) ssg_.render(mix, frames);
}

void Ym2203::trackLevels(bool on) {
    tracking_ = on;
    std::fill(std::begin(fmPeaks_), std::end(fmPeaks_), 0);
    fm_.trackPeaks(on ? fmPeaks_ : nullptr);
    ssg_.trackLevels(on);
}

bool Ym2203::takePeaks(std::int32_t* peaks) {
    if (!tracking_) return false;
    std::int32_t fm[7];
    fm_.takePeaks(fm);
    std::copy_n(fm, 3, peaks);
    // An SSG left standing (every volume 0) is silent.
    if (!ssg_.takePeaks(peaks + 3) || !ssgVolumes_) std::fill_n(peaks + 3, 3, 0);
    return true;
}

}  // namespace tolvar::engine::chips
