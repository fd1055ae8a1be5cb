// Our own OPN FM engine (the YM2612's, shared by the YM2203, YM2608 and YM2610): four-
// operator channels computed straight at the output rate with log-sine and exponent tables
// and integer arithmetic only, so that an FM song costs a small fraction of what a
// cycle-exact core does. What it keeps of the chip is what is heard: phase, envelopes with
// key scaling and SSG-EG, the eight algorithms, operator 1's feedback, the LFO's AM and PM,
// channel 3's per-operator frequencies and CSM key-on from timer A, the DAC on channel 6
// and the stereo switches. The chips wrap it: chips/ym2612.h, ym2203.h, ym2608.h, ym2610.h.
// Thread contract: plain data; one thread at a time.
#pragma once

#include "chips/chip.h"

#include <cstdint>

namespace tolvar::engine::chips {

// The FM part of Yamaha's OPN family (YM2203, YM2608, YM2610, YM2612): up to six
// four-operator channels. The chips differ in what they have around the same channels:
// how many, whether the LFO, the DAC and the stereo switches exist, and how many master
// clocks make one chip sample (the YM2612 divides by 144, the YM2203 by 72 at power-on,
// and the prescaler registers change it).
class OpnFm {
public:
    struct Kind {
        std::uint8_t channels = 0x3F;  // bit c: channel c + 1 exists (the YM2610 lacks 1 and 4)
        bool lfo = true;
        bool dac = true;
        bool stereo = true;
        std::int32_t gain = 4223;      // output scale, 12-bit fraction
        // The YM2612 and YM3438 put each channel through a built-in 9-bit DAC in turn; the
        // others hand the full sum to an external DAC.
        enum class Output : std::uint8_t { Full, NineBit, NineBitLadder } output = Output::Full;
    };

    OpnFm() = default;
    // Power-on with `clock` in Hz (clamped to 0.1-40 MHz), `rate` output frames a second and
    // `divider` master clocks per chip sample.
    void start(const Kind& kind, std::uint32_t clock, int rate, int divider);
    // The prescaler: master clocks per chip sample from now on; notes keep their registers
    // and change pitch, as on the chip.
    void setDivider(int divider);
    // Port 0 reaches channels 1-3 and the global registers, port 1 channels 4-6.
    void write(int port, int reg, int value);
    // Adds `frames` stereo frames; `mute` bit c silences channel c + 1, bit 6 the DAC.
    void render(std::int32_t* mix, int frames, std::uint32_t mute);
    // Moves on `frames` frames exactly as render() does, making no sound (a seek).
    void advance(int frames);
    // Per-voice peaks (FM 1-6, then the DAC) into `peaks` from now on, nullptr: none. The
    // owner's array of 7 holds the largest |output| of each channel since takePeaks.
    void trackPeaks(std::int32_t* peaks) { peaks_ = peaks; }
    // Writes the 7 peaks in the mix's scale and starts them again; only while tracking.
    void takePeaks(std::int32_t* peaks);

    enum EgState : std::uint8_t { Attack, Decay, Sustain, Release };

    struct Operator {
        std::uint32_t phase = 0;
        std::uint32_t step = 0;      // phase advance per output sample, PM included
        std::uint32_t baseStep = 0;  // without PM
        std::int32_t outLog = 4092;  // attenuation with TL and AM, in 1/256 octave
        std::int16_t att = 1023;     // envelope, 0 (loud) .. 1023 (silent), 3/32 dB a step
        EgState eg = Release;
        bool keyed = false;
        bool csmKeyed = false;
        bool am = false;
        bool ssgInv = false, ssgHeld = false;
        std::uint8_t dt = 0, mul = 0, tl = 0, ks = 0, ar = 0, d1r = 0, d2r = 0, sl = 0, rr = 0, ssg = 0;
        std::uint8_t kc = 0;
        std::uint8_t rate[4] = {};
        std::uint32_t egMask[4] = {~0u, ~0u, ~0u, ~0u};  // see updateRates
        std::int16_t slAtt = 0;
    };

    struct Channel {
        Operator op[4];  // in algorithm order: operators 1, 2, 3, 4
        std::uint16_t fnum = 0;
        std::uint8_t block = 0, latch = 0;
        std::uint8_t alg = 0, fb = 0, ams = 0, pms = 0;
        std::int32_t maskL = -1, maskR = -1;
        std::int32_t fb1 = 0, fb2 = 0;  // operator 1's last two outputs
        bool audible = false;
    };

private:
    template <bool kSound>
    void run(std::int32_t* mix, int frames, std::uint32_t mute);
    void advanceChannel(Channel& ch);
    void timing();
    void keyOn(Channel& ch, Operator& op);
    void keyOff(Operator& op);
    void updateFrequency(int c);
    void updateRates(Operator& op);
    void updateLevel(const Channel& ch, Operator& op);
    void updateAudible(Channel& ch);
    void egTick();
    void egStep(Channel& ch, Operator& op);
    void lfoStep();
    void applyPm(Channel& ch);
    void timerOverflow();
    void writeOperator(int c, int slot, int reg, std::uint8_t value);
    void writeChannel(int port, int reg, std::uint8_t value);
    std::int32_t channelOutput(Channel& ch);

    Channel ch_[6];
    std::uint16_t ch3Fnum_[3] = {};  // channel 3's own operator frequencies: A8, A9, AA
    std::uint8_t ch3Block_[3] = {}, ch3Latch_ = 0;
    std::uint8_t mode_ = 0;          // register 27: bit 6 special channel 3, bit 7 CSM
    bool dacOn_ = false;
    std::int32_t dac_ = 0;
    std::uint16_t timerA_ = 0;
    bool timerARun_ = false;
    std::uint64_t timerAcc_ = 0;     // chip samples since timer A was loaded, 16.16
    bool lfoOn_ = false;
    std::uint8_t lfoFreq_ = 0, lfoCount_ = 0;
    std::uint32_t lfoAcc_ = 0;
    std::int32_t lfoAm_ = 0;
    std::uint32_t egCounter_ = 0;
    std::uint64_t egNext_ = 0;  // the first tick an operator can step at (see egTick)
    bool egDirty_ = true;       // something changed since it was worked out
    std::uint32_t egAcc_ = 0;
    std::uint32_t egPerSample_ = 0;    // envelope ticks per output sample, 16.16
    std::uint32_t chipPerSample_ = 0;  // chip samples per output sample, 16.16
    std::uint64_t phaseScale_ = 0;     // chip phase increment to ours, 16.16
    bool csmRelease_ = false;
    Kind kind_;
    std::uint32_t clock_ = 0;
    int rate_ = 44100, divider_ = 144;
    std::int32_t* peaks_ = nullptr;
};

}  // namespace tolvar::engine::chips
