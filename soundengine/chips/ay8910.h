// Our own AY-3-8910 family (General Instrument's PSG and Yamaha's YM2149 and relatives):
// three square-wave tones with 12-bit periods, one noise source from a 17-bit shift
// register, the mixer's tone and noise gates, 4-bit fixed volumes and the envelope
// generator's ten shapes. The AY's envelope has 16 steps, the YM2149's 32 at twice the
// rate; the AY-3-8914 has its own register map and a 2-bit envelope select. Each output
// sample is the mean of the chip's output over its length (the counters run in 16.16
// fixed point at the output rate), so high tones do not alias.
// The FM chips with this PSG inside (YM2203, YM2608, YM2610) use the same class through
// setClockDivider(): their prescaler divides the master clock before the PSG's own /8.
// Thread contract: plain data; one thread at a time.
#pragma once

#include "chips/chip.h"

#include <cstdint>

namespace tolvar::engine::chips {

class Ay8910 final : public Chip {
public:
    // The VGM header's type byte (0x78).
    enum Type : std::uint8_t {
        kAy8910 = 0x00, kAy8912 = 0x01, kAy8913 = 0x02, kAy8930 = 0x03, kAy8914 = 0x04,
        kYm2149 = 0x10, kYm3439 = 0x11, kYmz284 = 0x12, kYmz294 = 0x13,
    };
    // The flag byte (0x79): YM2149 pin 26 held low halves the clock. (Its low bits only say
    // how the three outputs were wired; this core mixes them into one.)
    static constexpr std::uint8_t kPin26Low = 0x10;

    // `setup.clock` in Hz (0.1 to 10 MHz after the divider), `setup.type` the chip,
    // `setup.flags` the flag byte; `divider` divides the clock first (1 for a chip of its own).
    explicit Ay8910(const ChipSetup& setup = {}, int divider = 1) : setup_(setup), divider_(divider) { reset(); }
    void reset() override;
    // Register `reg` (0-15, in the AY-3-8910's order, or the AY-3-8914's own) takes `value`;
    // `port` unused.
    void write(int port, int reg, int value) override;
    // Adds `frames` stereo frames to `mix`, the same on both sides; one tone at full volume
    // swings between 0 and 8,289.
    void render(std::int32_t* mix, int frames) override;
    int voiceCount() const override { return 3; }
    std::string_view voiceName(int voice) const override;
    void setMuteMask(std::uint32_t mask) override { mute_ = mask; }
    void trackLevels(bool on) override {
        tracking_ = on;
        peaks_[0] = peaks_[1] = peaks_[2] = 0;
    }
    bool takePeaks(std::int32_t* peaks) override;
    // The DACs are unipolar: a silent channel sits at 0, a held one at its volume.
    bool hasDc() const override { return true; }
    // The prescaler of an FM chip's SSG (1 to 16), kept across reset(); the counters go on
    // from where they are.
    void setClockDivider(int divider);
    // Another DAC for a YM2149-type chip: 32 levels, the envelope's steps (fixed volume v
    // is step 2v + 1), kept across reset(); nullptr the chip's own. The table must outlive
    // the core.
    void setLevels(const std::int32_t* levels);

private:
    struct Blank {};
    explicit Ay8910(Blank) {}
    void timing();
    std::int64_t envelopeTicks() const;  // one step, 16.16
    void restartEnvelope();
    void stepEnvelope();
    // The level (table units) and the gate of channel `c` from the registers as they are.
    std::int32_t level(int c) const;
    bool gate(int c) const { return (tone_[c] | (mixer_ >> c & 1)) & (noiseBit() | (mixer_ >> (3 + c) & 1)); }
    std::uint32_t noiseBit() const { return lfsr_ & 1; }

    std::uint16_t period_[3] = {};   // tone periods, 0 counting as 1
    std::uint8_t noisePeriod_ = 0;
    std::uint8_t mixer_ = 0;         // register 7: bits 0-2 tone off, 3-5 noise off
    std::uint8_t volume_[3] = {};    // bits 0-3 the level, bit 4 (the AY-3-8914: bits 4-5) the envelope
    std::uint32_t envPeriod_ = 0;
    std::uint8_t shape_ = 0;
    std::uint8_t io_[2] = {};
    // Counters: 16.16 ticks of clock / 8 to the next event.
    std::int64_t toneCount_[3] = {}, noiseCount_ = 0, envCount_ = 0;
    std::uint32_t tone_[3] = {};     // each tone's output bit
    std::uint32_t lfsr_ = 1;
    // The envelope: `pos` runs 0..envMax_ in each cycle; the level is pos, inverted while
    // it falls.
    int envPos_ = 0, envMax_ = 15;
    bool envAttack_ = false, envHolding_ = false;
    std::int64_t ticksPerSample_ = 0;  // 16.16
    std::int64_t inverseTicks_ = 0;     // 2^32 / ticksPerSample_
    const std::int32_t* table_ = nullptr;  // the DAC's levels, envMax_ + 1 of them
    bool ym_ = false, ay8914_ = false;
    ChipSetup setup_;
    int divider_ = 1;
    const std::int32_t* levels_ = nullptr;
    std::uint32_t mute_ = 0;
    bool tracking_ = false;  // voice levels are measured
    std::int32_t peaks_[3] = {};
};

}  // namespace tolvar::engine::chips
