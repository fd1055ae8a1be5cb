// Our own YM2612 (the Mega Drive's FM chip) and its CMOS twin the YM3438: six FM channels
// on the shared OPN engine (chips/opnfm.h) with the LFO, the DAC on channel 6 and the
// stereo switches, at clock / 144.
// The YM3438 (`setup.variant`) differs only in its output stage: both chips' built-in DACs
// take 9 bits of each channel, and the YM2612's sets its negative levels apart from its
// positive ones (the "ladder effect"), which the CMOS chip does not.
// Thread contract: plain data; one thread at a time.
#pragma once

#include "chips/chip.h"
#include "chips/opnfm.h"

#include <cstdint>
#include <iterator>

namespace tolvar::engine::chips {

class Ym2612 final : public Chip {
public:
    // `setup.clock`: the chip's master clock in Hz (1 to 16 MHz).
    explicit Ym2612(const ChipSetup& setup = {}) : setup_(setup) { reset(); }
    void reset() override;
    // A register write; port 0 reaches channels 1-3 and the chip's global registers, port 1
    // channels 4-6.
    void write(int port, int reg, int value) override { fm_.write(port, reg, value); }
    // Adds `frames` stereo frames (L, R) to `mix`; a full-scale sine on one channel peaks
    // near 8,450.
    void render(std::int32_t* mix, int frames) override { fm_.render(mix, frames, mute_); }
    void advance(int frames) override { fm_.advance(frames); }
    void trackLevels(bool on) override {
        tracking_ = on;
        std::fill(std::begin(peaks_), std::end(peaks_), 0);
        fm_.trackPeaks(on ? peaks_ : nullptr);
    }
    bool takePeaks(std::int32_t* peaks) override {
        if (!tracking_) return false;
        fm_.takePeaks(peaks);
        return true;
    }
    // FM 1-6, then the DAC (which takes channel 6's place while it is on).
    int voiceCount() const override { return 7; }
    std::string_view voiceName(int voice) const override;
    void setMuteMask(std::uint32_t mask) override { mute_ = mask; }
    // The ladder's offset moves with the signal's sign.
    bool hasDc() const override { return !setup_.variant; }

private:
    OpnFm fm_;
    ChipSetup setup_;
    std::uint32_t mute_ = 0;
    bool tracking_ = false;
    std::int32_t peaks_[7] = {};
};

}  // namespace tolvar::engine::chips
