// Our own YM2203 (OPN): three FM channels on the shared OPN engine (chips/opnfm.h), without
// the LFO, the DAC or stereo (its output is mono), and the SSG, a YM2149-style PSG with the
// 32-step envelope, at registers 0x00-0x0F (chips/ay8910.h). The prescaler registers
// 0x2D, 0x2E and 0x2F divide the master clock by 6, 3 or 2 for the FM part (a chip sample
// every 12 of those: clock / 72 at power-on) and by 4, 2 or 1 for the SSG.
// Thread contract: plain data; one thread at a time.
#pragma once

#include "chips/ay8910.h"
#include "chips/chip.h"
#include "chips/opnfm.h"

#include <cstdint>

namespace tolvar::engine::chips {

class Ym2203 final : public Chip {
public:
    // `setup.clock`: the master clock in Hz (0.5 to 8 MHz); `setup.flags` the SSG's flag byte.
    explicit Ym2203(const ChipSetup& setup = {});
    void reset() override;
    // Port 0 only: 0x00-0x0F the SSG, 0x2D-0x2F the prescaler, 0x21-0xB2 the FM part.
    void write(int port, int reg, int value) override;
    void render(std::int32_t* mix, int frames) override;
    // FM 1-3, SSG A-C.
    int voiceCount() const override { return 6; }
    std::string_view voiceName(int voice) const override;
    void setMuteMask(std::uint32_t mask) override;
    void trackLevels(bool on) override;
    bool takePeaks(std::int32_t* peaks) override;
    // The SSG's DACs are unipolar.
    bool hasDc() const override { return true; }

private:
    OpnFm fm_;
    Ay8910 ssg_;
    // Bit c: SSG channel c's volume register is not 0. While none is, the SSG is silent
    // and left standing (at power-on its periods of 0 would make it the costliest part).
    std::uint8_t ssgVolumes_ = 0;
    ChipSetup setup_;
    std::uint32_t mute_ = 0;
    bool tracking_ = false;
    std::int32_t fmPeaks_[7] = {};
};

// The SSG inside an OPN chip: a YM2149 on the master clock, the flag byte's pin-26 bit
// dropped (the chip has no such pin).
ChipSetup opnSsgSetup(const ChipSetup& setup);
// Its DAC's 32 levels (Ay8910::setLevels): the YM2203's, or with `opna` the YM2608's and
// YM2610's.
const std::int32_t* opnSsgLevels(bool opna);

}  // namespace tolvar::engine::chips
