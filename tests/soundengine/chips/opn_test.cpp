// The OPN family cores on the shared FM engine: the YM2612's DAC against the YM3438's, the YM2203's
// pitch (F-number, block and prescaler), level, mono output, channel 3's own frequencies,
// its SSG, muting each voice, two chips through the player and writes of any value; the
// YM2608's six channels, panning, ADPCM-B and rhythm; the YM2610's channel set, ADPCM-A
// and ADPCM-B; both ADPCM decoders against samples decoded by hand from the documented
// algorithms.
#include "chips/opnadpcm.h"
#include "chips/ym2203.h"
#include "chips/ym2608.h"
#include "chips/ym2610.h"
#include "chips/ym2612.h"
#include "chiptest.h"
#include "vgm/vgmplayer.h"

#include <random>

using namespace chiptest;
using namespace tolvar::engine::chips;
using tolvar::test_support::cents;
using tolvar::test_support::peakHz;
using tolvar::test_support::spectrum;

namespace {

constexpr std::uint32_t kOpnClock = 3993600;
constexpr std::uint32_t kOpnaClock = 7987200;

ChipSetup setupOf(std::uint32_t clock, bool variant = false) {
    ChipSetup s;
    s.clock = clock;
    s.variant = variant;
    return s;
}

// Channel `ch` (0-5) as a sine: algorithm 7, operator 4 alone at total level `tl`; `ops`
// says which operators key on.
void sine(Script& s, int ch, int block, int fnum, int tl = 0, int ops = 0xF) {
    const int port = ch / 3, c = ch % 3;
    for (int slot : {0, 4, 8, 12}) {
        s.write(port, 0x30 + slot + c, 1).write(port, 0x40 + slot + c, slot == 12 ? tl : 127);
        s.write(port, 0x50 + slot + c, 31).write(port, 0x80 + slot + c, 0x0F);
    }
    s.write(port, 0xB0 + c, 7).write(port, 0xB4 + c, 0xC0);
    s.write(port, 0xA4 + c, block << 3 | fnum >> 8).write(port, 0xA0 + c, fnum & 0xFF);
    s.write(0, 0x28, ops << 4 | (ch < 3 ? ch : ch + 1));
}

// SSG channel `ch` at `period`, fixed `volume`, tone gate only.
void ssgTone(Script& s, int ch, int period, int volume) {
    s.write(2 * ch, period & 0xFF).write(2 * ch + 1, period >> 8).write(7, 0x3F & ~(1 << ch)).write(8 + ch, volume);
}

double fmHz(double chipRate, int block, int fnum) { return fnum * std::ldexp(1.0, block - 1) * chipRate / 1048576.0; }

}  // namespace

TEST(Ym2612, DacSetsItsNegativeLevelsApartAndTheYm3438sDoesNot) {
    // Channel 6's DAC held at 127, 128 and 129: one step either side of zero. The YM2612's
    // step down from zero is 4.5 times its step up (the 9-bit DAC's 7 extra steps); the
    // YM3438's two steps are equal.
    auto levelAt = [](bool ym3438, int sample) {
        Script s;
        s.write(0, 0x2B, 0x80).write(1, 0xB6, 0xC0).write(0, 0x2A, sample).wait(64);
        Ym2612 chip(setupOf(7670453, ym3438));
        return play(chip, s)[2 * 63];
    };
    for (bool ym3438 : {false, true}) {
        SCOPED_TRACE(ym3438 ? "YM3438" : "YM2612");
        const int up = levelAt(ym3438, 129) - levelAt(ym3438, 128), down = levelAt(ym3438, 128) - levelAt(ym3438, 127);
        EXPECT_EQ(levelAt(ym3438, 128), 0);
        ASSERT_GT(up, 0);
        EXPECT_NEAR(double(down) / up, ym3438 ? 1.0 : 4.5, 0.1);
    }

    // So a quiet tone buzzes louder on the YM2612, while a loud one sounds the same on both.
    struct Case {
        int tl;
        double atLeastDb, atMostDb;  // the YM2612's level over the YM3438's
    } const cases[] = {{0, -0.1, 0.3}, {40, 3, 12}, {60, 8, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tl);
        Script s;
        sine(s, 0, 4, 0x28D, c.tl);
        s.seconds(0.5);
        Ym2612 ym2612(setupOf(7670453)), ym3438(setupOf(7670453, true));
        const double db = 20 * std::log10(acRms(play(ym2612, s), 0, 4410) / acRms(play(ym3438, s), 0, 4410));
        EXPECT_GE(db, c.atLeastDb);
        EXPECT_LE(db, c.atMostDb);
    }
}

TEST(Ym2203, PitchFollowsFnumBlockAndPrescaler) {
    struct Case {
        int prescaler;  // 0: none written
        int block, fnum;
        double chipRate;  // FM samples a second
    } const cases[] = {
        {0, 4, 0x26A, kOpnClock / 72.0},    {0, 2, 0x400, kOpnClock / 72.0},  {0x2D, 5, 0x1F0, kOpnClock / 72.0},
        {0x2E, 4, 0x26A, kOpnClock / 36.0}, {0x2F, 3, 0x300, kOpnClock / 24.0},
    };
    for (const Case& c : cases) {
        Script s;
        if (c.prescaler) s.write(c.prescaler, 0);
        sine(s, 1, c.block, c.fnum);
        s.seconds(1);
        Ym2203 chip(setupOf(kOpnClock));
        const auto out = play(chip, s);
        const double want = fmHz(c.chipRate, c.block, c.fnum);
        EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 32768), want), 0, 2)
            << "prescaler " << c.prescaler << " block " << c.block;
    }
}

TEST(Ym2203, FmLevelIsMonoAndMeasured) {
    // The reference's full-scale sine is 8.55 dB below the YM2612's; no 0xB4 on this chip,
    // so a pan write changes nothing and both sides carry the same.
    Script s;
    sine(s, 0, 4, 0x26A);
    s.write(0, 0xB4, 0x80).seconds(1);
    Ym2203 opn(setupOf(kOpnClock));
    const auto out = play(opn, s);
    for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
    Script t;
    sine(t, 0, 4, 0x43A);
    t.seconds(1);
    Ym2612 md(setupOf(7670453));
    const auto ref = play(md, t);
    EXPECT_NEAR(tolvar::test_support::dB(acRms(out, 0, 4410) / acRms(ref, 0, 4410)), -8.55, 0.2);
}

TEST(Ym2203, ChannelThreeTakesItsOperatorsOwnFrequencies) {
    // Special mode: operators 1, 2 and 3 take A9, AA and A8, operator 4 the channel's A2.
    // Algorithm 7 with all four at full level sounds the four frequencies at once.
    const int fnums[4] = {0x200, 0x280, 0x300, 0x3C0};  // operators 1-4
    for (const bool special : {false, true}) {
        Script s;
        s.write(0x27, special ? 0x40 : 0x00);
        for (int slot : {0, 4, 8, 12})
            s.write(0x32 + slot, 1).write(0x42 + slot, 12).write(0x52 + slot, 31).write(0x82 + slot, 15);
        s.write(0xB2, 7);
        s.write(0xAD, 4 << 3 | fnums[0] >> 8).write(0xA9, fnums[0] & 0xFF);
        s.write(0xAE, 4 << 3 | fnums[1] >> 8).write(0xAA, fnums[1] & 0xFF);
        s.write(0xAC, 4 << 3 | fnums[2] >> 8).write(0xA8, fnums[2] & 0xFF);
        s.write(0xA6, 4 << 3 | fnums[3] >> 8).write(0xA2, fnums[3] & 0xFF);
        s.write(0x28, 0xF2).seconds(1);
        Ym2203 chip(setupOf(kOpnClock));
        const auto magnitudes = spectrum(play(chip, s), 4410, 32768);
        const double binHz = 44100.0 / 32768;
        for (int op = 0; op < 4; ++op) {
            const double hz = fmHz(kOpnClock / 72.0, 4, fnums[op]);
            const double at = magnitudes[static_cast<std::size_t>(std::lround(hz / binHz))];
            const double own = magnitudes[static_cast<std::size_t>(std::lround(fmHz(kOpnClock / 72.0, 4, fnums[3]) / binHz))];
            if (special || op == 3) EXPECT_GT(at, own * 0.1) << "operator " << op + 1 << (special ? " special" : "");
            else EXPECT_LT(at, own * 0.01) << "operator " << op + 1;
        }
    }
}

TEST(Ym2203, SsgPitchAndLevelsFollowTheReference) {
    // At power-on a period TP sounds at clock / (32 TP); the prescaler's 0x2E and 0x2F
    // halve and quarter that. Levels: the reference's AC RMS at volumes 15 and 7.
    struct Case {
        int prescaler, period, volume;
        double hz, rms;
    } const cases[] = {
        {0, 284, 15, kOpnClock / (32.0 * 284), 2046.24}, {0x2E, 284, 15, kOpnClock / (16.0 * 284), 2046.24},
        {0x2F, 500, 7, kOpnClock / (8.0 * 500), 138.41},
    };
    for (const Case& c : cases) {
        Script s;
        if (c.prescaler) s.write(c.prescaler, 0);
        ssgTone(s, 2, c.period, c.volume);
        s.seconds(1);
        Ym2203 chip(setupOf(kOpnClock));
        const auto out = play(chip, s);
        EXPECT_NEAR(cents(peakHz(out, c.hz * 0.9, c.hz * 1.1, 4410, 32768), c.hz), 0, 2) << c.prescaler;
        EXPECT_NEAR(acRms(out, 0, 4410), c.rms * tolvar::engine::chips::kReferenceGain, c.rms * 0.06) << c.volume;
    }
}

TEST(Ym2203, EachVoiceMutesAlone) {
    Ym2203 chip(setupOf(kOpnClock));
    ASSERT_EQ(chip.voiceCount(), 6);
    EXPECT_EQ(chip.voiceName(0), "FM 1");
    EXPECT_EQ(chip.voiceName(5), "SSG C");
    EXPECT_EQ(chip.voiceName(6), "");
    for (int v = 0; v < 6; ++v) {
        Script s;
        if (v < 3) sine(s, v, 4, 0x26A + 30 * v);
        else ssgTone(s, v - 3, 200 + 40 * v, 15);
        expectMutesAlone(chip, v, s);
    }
}

TEST(Ym2203, TwoChipsThroughThePlayer) {
    // 0xA5 writes reach the second chip alone: a tone there and a different one on the
    // first both sound.
    Script first, second;
    sine(first, 0, 4, 0x26A);
    sine(second, 0, 5, 0x26A);
    demogen::VgmFile v;
    v.clock(0x44, kOpnClock | 0x40000000);
    const auto bytes = [&](std::uint8_t command, const Script& s) {
        for (const Write& w : s.writes())
            v.command({command, static_cast<std::uint8_t>(w.reg), static_cast<std::uint8_t>(w.value)});
    };
    bytes(0x55, first);
    bytes(0xA5, second);
    v.seconds(1);
    tolvar::engine::VgmPlayer player;
    ASSERT_TRUE(player.open(v.build(), 44100));
    std::vector<std::int16_t> out(2 * 44100);
    bool ended = false;
    player.render(out.data(), 44100, ended);
    const double low = fmHz(kOpnClock / 72.0, 4, 0x26A);
    EXPECT_NEAR(cents(peakHz(out, low * 0.9, low * 1.1, 4410, 32768), low), 0, 2);
    EXPECT_NEAR(cents(peakHz(out, low * 1.8, low * 2.2, 4410, 32768), 2 * low), 0, 2);
}

TEST(Ym2203, AnyWriteIsSafe) {
    std::mt19937 rng(7);
    for (std::uint32_t clock : {0u, 1u, kOpnClock, 0x3FFFFFFFu}) {
        Ym2203 chip(setupOf(clock));
        std::vector<std::int32_t> mix(2 * 64);
        for (int i = 0; i < 20000; ++i) {
            const int port = static_cast<int>(rng() % 4) - 1, reg = static_cast<int>(rng() % 300) - 20;
        chip.write(port, reg, static_cast<int>(rng() % 300) - 20);
            if (i % 50 == 0) {
                std::fill(mix.begin(), mix.end(), 0);
                chip.render(mix.data(), 64);
                for (const std::int32_t m : mix) ASSERT_LT(std::abs(m), 1 << 17);
            }
        }
    }
}

TEST(OpnAdpcm, DecodersFollowTheDocumentedAlgorithms) {
    // ADPCM-B from x 0, step 127: x moves by (2m + 1) step / 8, the step scales by 153/64
    // (m 7), 57/64 (m 0) or 77/64 (m 4). Worked by hand.
    {
        const int nibbles[6] = {0x7, 0x7, 0xF, 0x0, 0x8, 0x4};
        const std::int32_t xs[6] = {238, 806, -551, -335, -527, 1015};
        const std::int32_t steps[6] = {303, 724, 1730, 1540, 1371, 1649};
        std::int32_t x = 0, step = 127;
        for (int i = 0; i < 6; ++i) {
            AdpcmB::decode(nibbles[i], x, step);
            EXPECT_EQ(x, xs[i]) << i;
            EXPECT_EQ(step, steps[i]) << i;
        }
        x = 32000, step = 24576;
        AdpcmB::decode(0x7, x, step);
        EXPECT_EQ(x, 32767) << "the sample saturates";
        EXPECT_EQ(step, 24576) << "the step stops at its top";
    }
    // ADPCM-A from 0 at index 0 (step 16): index +9 (m 7), -1 (m 3), +2 (m 4); the 12-bit
    // sample wraps round.
    {
        const int nibbles[4] = {0x7, 0x3, 0xC, 0x7};
        const std::int32_t xs[4] = {30, 62, 24, 100};
        const int indices[4] = {9, 8, 10, 19};
        std::int32_t x = 0;
        int index = 0;
        for (int i = 0; i < 4; ++i) {
            AdpcmA::decode(nibbles[i], x, index);
            EXPECT_EQ(x, xs[i]) << i;
            EXPECT_EQ(index, indices[i]) << i;
        }
        x = 2040, index = 48;
        AdpcmA::decode(0x7, x, index);
        EXPECT_EQ(x, 854) << "2040 + 2910 wraps in 12 bits";
        EXPECT_EQ(index, 48);
    }
}

namespace {

// A YM2608 with its six channels on.
Ym2608 opna() {
    Ym2608 chip(setupOf(kOpnaClock));
    return chip;
}

// ADPCM-B sample memory: 16 nibbles up, 16 down, with growing steps (m 4), so that the
// sample swings between its limits in a square wave of 32 samples.
std::vector<std::uint8_t> adpcmSquare(int bytes) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) m[static_cast<std::size_t>(i)] = (i / 8) % 2 ? 0xCC : 0x44;
    return m;
}

// The ADPCM-B unit playing bytes [0, bytes) (32-byte units) at delta-N `deltaN`.
void adpcmB(Script& s, int bytes, int deltaN, int level, bool repeat, int pan = 0xC0) {
    s.write(1, 0x00, 0x01).write(1, 0x01, pan | 0x02).write(1, 0x02, 0).write(1, 0x03, 0);
    s.write(1, 0x04, bytes / 32 - 1).write(1, 0x05, 0).write(1, 0x09, deltaN & 0xFF).write(1, 0x0A, deltaN >> 8);
    s.write(1, 0x0B, level).write(1, 0x00, repeat ? 0xB0 : 0xA0);
}

}  // namespace

TEST(Ym2608, SixChannelsPitchLevelAndPanning) {
    // Channel 5 through port 1 at clock / 144, silent until 0x29 asks for six channels;
    // 0xB4 sends it left or right. A sine measures 6.03 dB above the YM2203's.
    const double want = fmHz(kOpnaClock / 144.0, 4, 0x26A);
    for (const int pan : {0xC0, 0x80, 0x40}) {
        for (const bool six : {false, true}) {
            Script s;
            s.write(0x29, six ? 0x80 : 0);
            sine(s, 4, 4, 0x26A);
            s.write(1, 0xB5, pan).seconds(1);
            Ym2608 chip = opna();
            const auto out = play(chip, s);
            const double left = acRms(out, 0, 4410), right = acRms(out, 1, 4410);
            if (!six) {
                EXPECT_EQ(left + right, 0);
                continue;
            }
            if (pan & 0x80) {
                EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 32768), want), 0, 2);
            }
            EXPECT_EQ(left > 0, (pan & 0x80) != 0) << pan;
            EXPECT_EQ(right > 0, (pan & 0x40) != 0) << pan;
            if (pan == 0xC0) {
                Script t;
                sine(t, 0, 4, 0x26A);
                t.seconds(1);
                Ym2203 opn(setupOf(kOpnClock));
                EXPECT_NEAR(tolvar::test_support::dB(left / acRms(play(opn, t), 0, 4410)), 6.03, 0.2);
            }
        }
    }
}

TEST(Ym2608, SsgRunsAtClockOver64PerPeriod) {
    Script s;
    ssgTone(s, 1, 284, 15);
    s.seconds(1);
    Ym2608 chip = opna();
    const auto out = play(chip, s);
    const double want = kOpnaClock / (64.0 * 284);
    EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 32768), want), 0, 2);
    EXPECT_NEAR(acRms(out, 0, 4410), 2 * 2046.24 * kReferenceGain, 2 * 2046.24 * 0.06);
}

TEST(Ym2608, AdpcmBPlaysItsMemoryAtTheDeltaNRate) {
    // A square wave of 16 samples (8 bytes up, 8 down) looped: its pitch is the delta-N
    // rate / 32; without repeat it plays once and stops; level scales it; pan as FM.
    const auto memory = adpcmSquare(1024);
    const int deltaN = 0x4000;  // a quarter of clock / 144
    const double rate = deltaN * (kOpnaClock / 144.0) / 65536, want = rate / 32;
    Ym2608 chip = opna();
    chip.writeRom(0x81, 0x40000, 0, memory.data(), memory.size());
    Script loop;
    adpcmB(loop, 1024, deltaN, 255, true);
    loop.seconds(1);
    const auto out = play(chip, loop);
    EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 32768), want), 0, 2);
    const double loud = acRms(out, 0, 4410);
    EXPECT_GT(loud, 1000);
    const double once = 2048 / rate;  // seconds the memory lasts
    const auto stops = [&](std::size_t from, std::size_t to) { return acRms(out, 0, from, to); };
    EXPECT_GT(stops(static_cast<std::size_t>(once * 44100) + 100, 44100), loud * 0.9) << "it repeats";
    Script single;
    adpcmB(single, 1024, deltaN, 128, false, 0x40);
    single.seconds(1);
    const auto half = play(chip, single);
    EXPECT_NEAR(acRms(half, 1, 441, static_cast<std::size_t>(once * 44100) - 441), loud / 2, loud * 0.03) << "level 128";
    EXPECT_EQ(acRms(half, 0), 0) << "right only";
    EXPECT_EQ(acRms(half, 1, static_cast<std::size_t>(once * 44100) + 10), 0) << "played once";
}

TEST(Ym2608, RhythmPlaysTheRomItIsGivenAndIsSilentWithout) {
    // Bass drum key-on (0x10 bit 0) plays ROM bytes 0x000-0x1BF: a ROM of ours that rises
    // there and is flat elsewhere.
    std::vector<std::uint8_t> rom(Ym2608::kRhythmRomSize, 0x08);  // +1/8 step, -1/8 step
    for (std::uint32_t i = Ym2608::kRhythmStart[0]; i < Ym2608::kRhythmEnd[0]; ++i) rom[i] = (i / 4) % 2 ? 0xFF : 0x77;
    Script s;
    s.write(0x11, 0x3F).write(0x18, 0xDF).write(0x10, 0x01).seconds(0.5);
    Ym2608 chip = opna();
    EXPECT_EQ(acRms(play(chip, s)), 0) << "no ROM";
    chip.setRhythmRom(rom.data(), rom.size());
    const auto out = play(chip, s);
    const double drum = 0x1C0 * 2 / (kOpnaClock / 432.0);  // seconds
    EXPECT_GT(acRms(out, 0, 0, static_cast<std::size_t>(drum * 44100)), 100);
    EXPECT_EQ(acRms(out, 0, static_cast<std::size_t>(drum * 44100) + 10), 0) << "it ends with its sample";
    Script snare;
    snare.write(0x11, 0x3F).write(0x19, 0xDF).write(0x10, 0x02).seconds(0.5);
    EXPECT_LT(acRms(play(chip, snare)), 20) << "the snare reads its own flat part";
    // A ROM of zeros decodes to a ramp for as long as each drum lasts: the tom and the rim
    // shot step at half the rate of the others, as the reference's do.
    const std::vector<std::uint8_t> zeros(Ym2608::kRhythmRomSize, 0);
    chip.setRhythmRom(zeros.data(), zeros.size());
    for (int d = 0; d < 6; ++d) {
        Script one;
        one.write(0x11, 0x3F).write(0x18 + d, 0xDF).write(0x10, 1 << d).seconds(0.8);
        const auto drumOut = play(chip, one);
        const double rate = kOpnaClock / (d >= 4 ? 864.0 : 432.0);
        const auto last = static_cast<std::size_t>((Ym2608::kRhythmEnd[d] - Ym2608::kRhythmStart[d]) * 2 / rate * 44100);
        std::size_t sounding = 0;
        for (std::size_t i = 0; i < drumOut.size() / 2; ++i)
            if (drumOut[2 * i]) sounding = i;
        EXPECT_NEAR(static_cast<double>(sounding), static_cast<double>(last), 8) << "drum " << d;
    }
}

TEST(Ym2608, EachVoiceMutesAloneAndAnyWriteIsSafe) {
    Ym2608 chip = opna();
    std::vector<std::uint8_t> rom(Ym2608::kRhythmRomSize, 0x33);
    chip.setRhythmRom(rom.data(), rom.size());
    const auto memory = adpcmSquare(1024);
    chip.writeRom(0x81, 0x40000, 0, memory.data(), memory.size());
    ASSERT_EQ(chip.voiceCount(), 11);
    EXPECT_EQ(chip.voiceName(9), "ADPCM-B");
    EXPECT_EQ(chip.voiceName(10), "Rhythm");
    for (int v = 0; v < 11; ++v) {
        Script s;
        s.write(0x29, 0x80);
        if (v < 6) sine(s, v, 4, 0x26A + 30 * v);
        else if (v < 9) ssgTone(s, v - 6, 200 + 40 * v, 15);
        else if (v == 9) adpcmB(s, 1024, 0x4000, 255, true);
        else s.write(0x11, 0x3F).write(0x1C, 0xDF).write(0x10, 0x10);
        expectMutesAlone(chip, v, s, 300);
    }
    std::mt19937 rng(11);
    std::vector<std::int32_t> mix(2 * 64);
    for (int i = 0; i < 40000; ++i) {
        const int port = static_cast<int>(rng() % 4) - 1, reg = static_cast<int>(rng() % 300) - 20;
        chip.write(port, reg, static_cast<int>(rng() % 300) - 20);
        if (i % 3000 == 0) {
            const std::uint8_t junk[5] = {1, 2, 3, 4, 5};
            chip.writeRom(static_cast<std::uint8_t>(0x80 + rng() % 4), rng(), rng(), junk, 5);
        }
        if (i % 50 == 0) {
            std::fill(mix.begin(), mix.end(), 0);
            chip.render(mix.data(), 64);
            for (const std::int32_t m : mix) ASSERT_LT(std::abs(m), 1 << 18);
        }
    }
}

namespace {

constexpr std::uint32_t kOpnbClock = 8000000;

// ADPCM-A channel `c` playing 256-byte units [first, last] at channel level `level`.
void adpcmA(Script& s, int c, int first, int last, int level, int pan = 0xC0, int total = 0x3F) {
    s.write(1, 0x01, total).write(1, 0x08 + c, pan | level);
    s.write(1, 0x10 + c, first & 0xFF).write(1, 0x18 + c, first >> 8);
    s.write(1, 0x20 + c, last & 0xFF).write(1, 0x28 + c, last >> 8);
    s.write(1, 0x00, 1 << c);
}

// ADPCM-A memory: a wave of 32 samples, 8 bytes rising and 8 falling; each byte's m 4
// and m 3 nibbles raise and lower the step index by one on balance, so the swing holds.
std::vector<std::uint8_t> adpcmASquare(int bytes) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) m[static_cast<std::size_t>(i)] = (i / 8) % 2 ? 0xCB : 0x43;
    return m;
}

}  // namespace

TEST(Ym2610, FmChannelsAreTwoThreeFiveAndSixUnlessYm2610b) {
    for (const bool b : {false, true}) {
        Ym2610 chip(setupOf(kOpnbClock, b));
        ASSERT_EQ(chip.voiceCount(), b ? 16 : 14);
        EXPECT_EQ(chip.voiceName(b ? 6 : 4), "SSG A");
        EXPECT_EQ(chip.voiceName(b ? 9 : 7), "ADPCM-A 1");
        EXPECT_EQ(chip.voiceName(b ? 15 : 13), "ADPCM-B");
        for (int ch = 0; ch < 6; ++ch) {
            Script s;
            sine(s, ch, 4, 0x26A);
            s.seconds(0.5);
            const auto out = play(chip, s);
            const bool present = b || (ch != 0 && ch != 3);
            EXPECT_EQ(acRms(out, 0, 4410) > 1000, present) << "channel " << ch + 1 << (b ? " YM2610B" : "");
            if (ch == 1 && !b) {
                const double want = fmHz(kOpnbClock / 144.0, 4, 0x26A);
                EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 16384), want), 0, 2);
            }
        }
    }
}

TEST(Ym2610, AdpcmAPlaysItsRangeAtClockOver432WithItsLevels) {
    // 1 KiB (units 4-7 of a 2 KiB memory) of a 32-sample square: pitch clock / 432 / 32; it
    // stops after 2,048 samples; each channel-level and total-level step takes 0.75 dB off;
    // pan as FM.
    auto memory = adpcmASquare(2048);
    std::fill(memory.begin(), memory.begin() + 1024, std::uint8_t{0x80});
    Ym2610 chip(setupOf(kOpnbClock));
    chip.writeRom(0x82, 0x800, 0, memory.data(), memory.size());
    const double rate = kOpnbClock / 432.0, want = rate / 32, length = 2048 / rate;
    const auto run = [&](int level, int total, int pan) {
        Script s;
        adpcmA(s, 3, 4, 7, level, pan, total);
        s.seconds(0.2);
        return play(chip, s);
    };
    const auto full = run(31, 63, 0xC0);
    const std::size_t end = static_cast<std::size_t>(length * 44100);
    EXPECT_NEAR(cents(peakHz(full, want * 0.9, want * 1.1, 0, 4096), want), 0, 5);
    const double loud = acRms(full, 0, 441, end - 100);
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(acRms(full, 0, end + 10), 0) << "it stops at its end";
    EXPECT_NEAR(tolvar::test_support::dB(acRms(run(23, 63, 0xC0), 0, 441, end - 100) / loud), -6, 0.1);
    EXPECT_NEAR(tolvar::test_support::dB(acRms(run(31, 55, 0xC0), 0, 441, end - 100) / loud), -6, 0.1);
    const auto left = run(31, 63, 0x80);
    EXPECT_GT(acRms(left, 0), 1000);
    EXPECT_EQ(acRms(left, 1), 0);
}

TEST(Ym2610, AdpcmBSitsAtPortZeroIn256ByteUnits) {
    const auto memory = adpcmSquare(1024);
    Ym2610 chip(setupOf(kOpnbClock));
    chip.writeRom(0x83, 0x10000, 0x100, memory.data(), memory.size());  // units 1-4
    Script s;
    s.write(0x11, 0xC0).write(0x12, 1).write(0x13, 0).write(0x14, 4).write(0x15, 0);
    s.write(0x19, 0x00).write(0x1A, 0x40).write(0x1B, 255).write(0x10, 0x90).seconds(1);
    const auto out = play(chip, s);
    const double want = 0x4000 * (kOpnbClock / 144.0) / 65536 / 32;
    EXPECT_NEAR(cents(peakHz(out, want * 0.9, want * 1.1, 4410, 32768), want), 0, 2);
    EXPECT_GT(acRms(out, 0, 4410), 1000);
}

TEST(Ym2610, EachVoiceMutesAloneAndAnyWriteIsSafe) {
    Ym2610 chip(setupOf(kOpnbClock));
    const auto a = adpcmASquare(0x10000), b = adpcmSquare(1024);
    chip.writeRom(0x82, 0x10000, 0, a.data(), a.size());
    chip.writeRom(0x83, 0x10000, 0, b.data(), b.size());
    constexpr int kFm[4] = {1, 2, 4, 5};
    for (int v = 0; v < 14; ++v) {
        Script s;
        if (v < 4) sine(s, kFm[v], 4, 0x26A + 30 * v);
        else if (v < 7) ssgTone(s, v - 4, 200 + 40 * v, 15);
        else if (v < 13) adpcmA(s, v - 7, 0, 0xFF, 31);
        else s.write(0x11, 0xC0).write(0x14, 3).write(0x1A, 0x40).write(0x1B, 255).write(0x10, 0x90);
        expectMutesAlone(chip, v, s, 300);
    }
    std::mt19937 rng(13);
    std::vector<std::int32_t> mix(2 * 64);
    for (int i = 0; i < 40000; ++i) {
        const int port = static_cast<int>(rng() % 4) - 1, reg = static_cast<int>(rng() % 300) - 20;
        chip.write(port, reg, static_cast<int>(rng() % 300) - 20);
        if (i % 50 == 0) {
            std::fill(mix.begin(), mix.end(), 0);
            chip.render(mix.data(), 64);
            for (const std::int32_t m : mix) ASSERT_LT(std::abs(m), 1 << 19);
        }
    }
}
