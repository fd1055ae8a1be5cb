// Our light FM core for Mega Drive VGMs against libgme's accurate one on the same bytes:
// pitch, level, envelopes, LFO, channel 3's own frequencies, PSG tone and noise, DAC
// samples, the lengths and ends the renderer reports, the files it takes, streams built to
// hang or overrun it, option 7 through the engine, and the demo library's FM songs.
#include "engine_fixture.h"
#include "vgm/vgmplayer.h"
#include "output.h"
#include "renderer.h"
#include "gamefiles/romset.h"
#include "set_writer.h"

#include "audioanalysis.h"
#include "bytewriter.h"

#include <array>
#include <complex>

using namespace enginetest;
using tolvar::engine::Bytes;
using tolvar::engine::FmCore;
using tolvar::engine::kBlockFrames;
using tolvar::test_support::Put32;
using namespace tolvar::test_support;

namespace {

constexpr std::uint32_t kFmClock = 7670453, kPsgClock = 3579545;

// An operator: DT, MUL, TL, KS, AR, D1R, D2R, SL, RR.
struct Op {
    int dt = 0, mul = 1, tl = 127, ks = 0, ar = 31, d1r = 0, d2r = 0, sl = 0, rr = 15;
};
Op carrier(int tl = 0) {
    Op o;
    o.tl = tl;
    return o;
}

// VGM 1.50 bytes for a YM2612 and an SN76489, command by command.
class Vgm {
public:
    Vgm& fm(int port, int reg, int value) { return raw({static_cast<std::uint8_t>(0x52 + port), std::uint8_t(reg), std::uint8_t(value)}); }
    Vgm& psg(int value) { return raw({0x50, static_cast<std::uint8_t>(value)}); }
    Vgm& wait(std::uint32_t samples) {
        total_ += samples;
        for (; samples > 0;) {
            std::uint32_t n = std::min<std::uint32_t>(samples, 0xFFFF);
            raw({0x61, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
            samples -= n;
        }
        return *this;
    }
    Vgm& raw(std::initializer_list<std::uint8_t> bytes) {
        commands_.insert(commands_.end(), bytes);
        return *this;
    }
    Vgm& loopHere() {
        loopAt_ = commands_.size();
        loopStart_ = total_;
        return *this;
    }
    // Algorithm, feedback and four operators for `ch` (0-5), both speakers unless `pan`.
    Vgm& patch(int ch, int alg, int fb, const std::array<Op, 4>& ops, int pan = 0xC0) {
        static constexpr int kSlot[4] = {0, 8, 4, 12};  // operators 1-4 sit at these offsets
        const int port = ch / 3, c = ch % 3;
        for (int i = 0; i < 4; ++i) {
            const Op& o = ops[i];
            const int r = kSlot[i] + c;
            fm(port, 0x30 + r, o.dt << 4 | o.mul).fm(port, 0x40 + r, o.tl).fm(port, 0x50 + r, o.ks << 6 | o.ar);
            fm(port, 0x60 + r, o.d1r).fm(port, 0x70 + r, o.d2r).fm(port, 0x80 + r, o.sl << 4 | o.rr).fm(port, 0x90 + r, 0);
        }
        return fm(port, 0xB0 + c, fb << 3 | alg).fm(port, 0xB4 + c, pan);
    }
    Vgm& note(int ch, int block, int fnum) {
        const int port = ch / 3, c = ch % 3;
        return fm(port, 0xA4 + c, block << 3 | fnum >> 8).fm(port, 0xA0 + c, fnum & 0xFF);
    }
    Vgm& key(int ch, bool on) { return fm(0, 0x28, (on ? 0xF0 : 0) | (ch < 3 ? ch : ch + 1)); }

    Bytes build(bool loops = false) const {
        Bytes v(0x40, 0);
        tolvar::test_support::PutText(v, 0, "Vgm ");
        Put32(v, 0x08, 0x150);
        Put32(v, 0x0C, kPsgClock);
        Put32(v, 0x18, total_);
        if (loops) {
            Put32(v, 0x1C, static_cast<std::uint32_t>(0x40 + loopAt_ - 0x1C));
            Put32(v, 0x20, total_ - loopStart_);
        }
        v[0x28] = 0x09;
        v[0x2A] = 16;
        Put32(v, 0x2C, kFmClock);
        Put32(v, 0x34, 0x40 - 0x34);
        v.insert(v.end(), commands_.begin(), commands_.end());
        v.push_back(0x66);
        Put32(v, 0x04, static_cast<std::uint32_t>(v.size() - 4));
        return v;
    }

private:
    Bytes commands_;
    std::uint32_t total_ = 0, loopStart_ = 0;
    std::size_t loopAt_ = 0;
};

struct Played {
    std::vector<std::int16_t> samples;  // stereo
    int lengthMs = 0;
    int endedAtBlock = -1;
};

// The same file for a YM3438: libgme's core has no DAC ladder, nor has the YM3438, so
// comparisons of quiet passages use it on our side.
Bytes asYm3438(Bytes file) {
    Put32(file, 0x2C, kFmClock | 0x80000000u);
    return file;
}

Played play(const Bytes& file, FmCore core, double seconds) {
    Played p;
    auto renderer = tolvar::engine::makeLocalRenderer(core);
    std::vector<tolvar::engine::MusicSource> files(1);
    files[0].name = "test.vgm";
    files[0].music = file;
    std::string why;
    if (!renderer->load(std::move(files), false, why) || !renderer->start(0, 0, p.lengthMs)) {
        ADD_FAILURE() << "cannot play: " << why;
        return p;
    }
    const int blocks = static_cast<int>(seconds * 44100 / kBlockFrames);
    p.samples.resize(static_cast<std::size_t>(blocks) * kBlockFrames * 2);
    for (int b = 0; b < blocks; ++b) {
        bool ended = false;
        EXPECT_TRUE(renderer->render(p.samples.data() + static_cast<std::size_t>(b) * kBlockFrames * 2, ended));
        if (ended && p.endedAtBlock < 0) p.endedAtBlock = b;
    }
    return p;
}

double rmsLeft(const std::vector<std::int16_t>& s, std::size_t fromFrame) { return rmsOf(s, 2 * fromFrame); }
double rmsRight(const std::vector<std::int16_t>& s) {
    double sum = 0;
    for (std::size_t i = 1; i < s.size(); i += 2) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() / 2));
}

// The chip's output frequency of a note (operator MUL 1, no detune).
double noteHz(int block, int fnum) { return fnum * std::ldexp(1.0, block - 1) * (kFmClock / 144.0) / 1048576.0; }

TEST(FmCore, NotesHaveTheAccurateCoresPitchAndLevel) {
    struct Case {
        const char* what;
        int alg, fb, block, fnum, mul, dt, modulatorTl;
    };
    const Case cases[] = {
        {"a plain sine", 7, 0, 4, 1038, 1, 0, 127},
        {"four operators in a chain, low", 0, 5, 2, 700, 1, 0, 35},
        {"two pairs at MUL 2, high", 4, 3, 6, 1200, 2, 0, 30},
        {"one modulator for three carriers, detuned", 5, 6, 3, 650, 1, 3, 40},
        {"a bass note in block 1", 3, 0, 1, 1500, 1, 0, 30},
        {"the top block", 2, 2, 7, 900, 1, 0, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<Op, 4> ops{};
        for (auto& o : ops) {
            o.tl = c.modulatorTl;
            o.mul = c.mul;
            o.dt = c.dt;
        }
        // The carriers of each algorithm at full level.
        static constexpr int kCarriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
        for (int i = 0; i < 4; ++i)
            if (kCarriers[c.alg] >> i & 1) ops[i].tl = 0;
        Vgm v;
        v.patch(0, c.alg, c.fb, ops).note(0, c.block, c.fnum).key(0, true).wait(2 * 44100);
        const Bytes file = v.build();
        auto light = play(file, FmCore::Light, 2), accurate = play(file, FmCore::Accurate, 2);
        const double nominal = noteHz(c.block, c.fnum) * c.mul;
        const double ours = peakHz(light.samples, nominal * 0.97, nominal * 1.03);
        const double theirs = peakHz(accurate.samples, nominal * 0.97, nominal * 1.03);
        EXPECT_LT(std::abs(cents(ours, theirs)), 5) << ours << " Hz against " << theirs << " Hz";
        EXPECT_LT(std::abs(dB(rmsLeft(light.samples, 11025) / rmsLeft(accurate.samples, 11025))), 2);
    }
}

TEST(FmCore, StereoSwitchesAndClippingFollowTheAccurateCore) {
    // Left only; and four full carriers on one channel, which the chip's 14-bit
    // accumulator clips to one carrier's swing.
    Vgm v;
    v.patch(0, 7, 0, {carrier(), carrier(), carrier(), carrier()}, 0x80).note(0, 4, 1038).key(0, true).wait(44100);
    const Bytes file = v.build();
    auto light = play(file, FmCore::Light, 1), accurate = play(file, FmCore::Accurate, 1);
    EXPECT_EQ(rmsRight(light.samples), 0);
    EXPECT_EQ(rmsRight(accurate.samples), 0);
    EXPECT_LT(std::abs(dB(rmsLeft(light.samples, 4410) / rmsLeft(accurate.samples, 4410))), 2);
}

TEST(FmCore, EnvelopesRiseAndFallWithTheAccurateCore) {
    // SSG-EG cycles are compared over 50 ms: libgme's output comes about 1 ms later than
    // ours, which moves each sawtooth's edge from one 10 ms window to the next.
    struct Case {
        const char* what;
        Op op;
        int ssg;
        std::size_t window = 441;
    };
    auto op = [](int ar, int d1r, int sl, int d2r, int rr, int ks) {
        Op o = carrier();
        o.ar = ar, o.d1r = d1r, o.sl = sl, o.d2r = d2r, o.rr = rr, o.ks = ks;
        return o;
    };
    const Case cases[] = {
        {"slow attack, two decays, release", op(12, 8, 6, 3, 6, 0), 0},
        {"fast rates raised by key scaling", op(25, 20, 10, 10, 12, 3), 0},
        {"SSG-EG repeating", op(31, 20, 15, 0, 8, 0), 0x8, 2205},
        {"SSG-EG alternating", op(31, 20, 15, 0, 8, 0), 0xA, 2205},
        {"SSG-EG decay then hold high", op(31, 20, 15, 0, 8, 0), 0xB, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vgm v;
        v.patch(0, 7, 0, {Op{}, Op{}, Op{}, c.op});
        if (c.ssg) v.fm(0, 0x9C, c.ssg);  // operator 4 of channel 1
        v.note(0, 4, 1038).key(0, true).wait(44100).key(0, false).wait(44100);
        const Bytes file = v.build();
        auto ours = levels(play(asYm3438(file), FmCore::Light, 2).samples, c.window);
        auto theirs = levels(play(file, FmCore::Accurate, 2).samples, c.window);
        // Every window that is within 40 dB of the loudest, on the same level.
        const double top = *std::max_element(theirs.begin(), theirs.end());
        double worst = 0, sum = 0;
        int counted = 0;
        for (std::size_t w = 0; w < theirs.size(); ++w) {
            if (theirs[w] < top - 40) continue;
            worst = std::max(worst, std::abs(ours[w] - theirs[w]));
            sum += std::abs(ours[w] - theirs[w]);
            ++counted;
        }
        ASSERT_GT(counted, 5);
        EXPECT_LT(sum / counted, 1.0);
        EXPECT_LT(worst, 6.0);
    }
}

TEST(FmCore, LfoAmAndPmFollowTheAccurateCore) {
    Op am = carrier();
    am.d1r = 0x80;  // the AM switch sits beside D1R
    Vgm tremolo;
    tremolo.fm(0, 0x22, 0x08 | 3).patch(0, 7, 0, {Op{}, Op{}, Op{}, am}, 0xC0 | 0x30).note(0, 4, 1038).key(0, true).wait(44100);
    auto ours = levels(play(tremolo.build(), FmCore::Light, 1).samples, 882);
    auto theirs = levels(play(tremolo.build(), FmCore::Accurate, 1).samples, 882);
    EXPECT_GT(*std::max_element(theirs.begin(), theirs.end()) - *std::min_element(theirs.begin(), theirs.end()), 8);
    for (std::size_t w = 0; w < theirs.size(); ++w) EXPECT_NEAR(ours[w], theirs[w], 1.0) << "window " << w;

    Vgm vibrato;
    vibrato.fm(0, 0x22, 0x08).patch(0, 7, 0, {Op{}, Op{}, Op{}, carrier()}, 0xC0 | 0x07).note(0, 4, 1038).key(0, true).wait(44100);
    auto a = play(vibrato.build(), FmCore::Light, 1).samples, b = play(vibrato.build(), FmCore::Accurate, 1).samples;
    double lowA = 1e9, highA = 0, lowB = 1e9, highB = 0;
    for (std::size_t at = 0; (at + 1102) * 2 <= a.size(); at += 1102) {
        lowA = std::min(lowA, crossingHz(a, at, 1102)), highA = std::max(highA, crossingHz(a, at, 1102));
        lowB = std::min(lowB, crossingHz(b, at, 1102)), highB = std::max(highB, crossingHz(b, at, 1102));
    }
    EXPECT_GT(cents(highB, lowB), 120);  // PMS 7 swings about 80 cents each way
    EXPECT_LT(std::abs(cents(highA, lowA) - cents(highB, lowB)), 15);
}

TEST(FmCore, Channel3SpecialModeGivesEachOperatorItsOwnFrequency) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE("operator " + std::to_string(which + 1));
        std::array<Op, 4> ops{};
        ops[which] = carrier();
        Vgm v;
        v.fm(0, 0x27, 0x40).patch(2, 7, 0, ops);
        // A9 / AD: operator 1, AA / AE: 2, A8 / AC: 3; A2 / A6 the channel's own: 4.
        v.fm(0, 0xAD, 4 << 3 | 600 >> 8).fm(0, 0xA9, 600 & 0xFF).fm(0, 0xAE, 4 << 3 | 800 >> 8).fm(0, 0xAA, 800 & 0xFF);
        v.fm(0, 0xAC, 4 << 3 | 1000 >> 8).fm(0, 0xA8, 1000 & 0xFF).note(2, 4, 1200).key(2, true).wait(2 * 44100);
        const double expected = noteHz(4, std::array{600, 800, 1000, 1200}[which]);
        const double ours = peakHz(play(v.build(), FmCore::Light, 2).samples, expected * 0.9, expected * 1.1);
        const double theirs = peakHz(play(v.build(), FmCore::Accurate, 2).samples, expected * 0.9, expected * 1.1);
        EXPECT_LT(std::abs(cents(ours, theirs)), 5);
        EXPECT_LT(std::abs(cents(ours, expected)), 5);
    }
}

TEST(FmCorePsg, ToneAndNoiseMatchTheAccurateCore) {
    struct Case {
        const char* what;
        std::vector<int> writes;
        bool tone;
    };
    const Case cases[] = {
        {"440 Hz at full volume", {0x80 | (254 & 15), 254 >> 4, 0x90}, true},
        {"1.9 kHz, 12 dB down", {0xA0 | (60 & 15), 60 >> 4, 0xB6}, true},
        {"a low tone on channel 3", {0xC0 | (900 & 15), 900 >> 4, 0xD2}, true},
        {"white noise", {0xE4, 0xF0}, false},
        {"periodic noise", {0xE1, 0xF0}, false},
        {"white noise at tone 3's rate", {0xC0 | 5, 1, 0xDF, 0xE7, 0xF4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vgm v;
        for (int w : c.writes) v.psg(w);
        v.wait(2 * 44100);
        auto light = play(v.build(), FmCore::Light, 2), accurate = play(v.build(), FmCore::Accurate, 2);
        // Our PSG keeps the reference emulator's balance against the FM chip and the chip's
        // 2 dB steps: about 1.2 dB above libgme's at full volume, a little more further down.
        EXPECT_LT(std::abs(dB(rmsLeft(light.samples, 4410) / rmsLeft(accurate.samples, 4410))), 2.5);
        if (c.tone) {
            const double theirs = peakHz(accurate.samples, 50, 8000);
            EXPECT_LT(std::abs(cents(peakHz(light.samples, theirs * 0.97, theirs * 1.03), theirs)), 5);
        } else {
            EXPECT_GT(correlation(spectralEnvelope(light.samples), spectralEnvelope(accurate.samples)), 0.8);
        }
    }
}

// A data block of `samples` 8-bit DAC samples, then a loop over them at one sample per
// `wait` output samples, `passes` times, with a seek back to the start each pass.
Vgm dacTune(const Bytes& samples, int wait, int passes) {
    Vgm v;
    v.raw({0x67, 0x66, 0x00});
    Bytes size;
    tolvar::test_support::Append32(size, static_cast<std::uint32_t>(samples.size()));
    for (auto b : size) v.raw({b});
    for (auto b : samples) v.raw({b});
    v.fm(0, 0x2B, 0x80).fm(1, 0xB6, 0xC0);
    for (int p = 0; p < passes; ++p) {
        v.raw({0xE0, 0, 0, 0, 0});
        for (std::size_t i = 0; i < samples.size(); ++i) v.raw({static_cast<std::uint8_t>(0x80 | wait)});
    }
    return v;
}

TEST(FmCoreDac, PlaysItsDataBlockLikeTheAccurateCore) {
    // One sine period in 32 samples played at 44100 / 5 Hz: 275.6 Hz.
    Bytes sine(32);
    for (int i = 0; i < 32; ++i) sine[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / 32)));
    const Bytes file = dacTune(sine, 5, 600).build();
    auto light = play(asYm3438(file), FmCore::Light, 2), accurate = play(file, FmCore::Accurate, 2);
    const double expected = 44100.0 / 5 / 32;
    EXPECT_LT(std::abs(cents(peakHz(light.samples, 200, 400), expected)), 5);
    EXPECT_LT(std::abs(cents(peakHz(accurate.samples, 200, 400), expected)), 5);
    // A step of the DAC's sample is two steps of the chip's 9-bit DAC, which makes a full-scale
    // sample as loud as a full-scale sine (as the reference emulator has it); libgme's DAC
    // stands about 2.7 dB higher.
    const double below = dB(rmsLeft(light.samples, 4410) / rmsLeft(accurate.samples, 4410));
    EXPECT_GT(below, -4.0);
    EXPECT_LT(below, -1.5);
}

// A file without a loop plays its total; one that loops its intro, the loop twice and a
// fade. (libgme gives a looping file no length at all, and counts in 32 bits.)
TEST(FmCoreVgm, LengthIsTheTotalOrTwoLoopsAndAFade) {
    struct Case {
        const char* what;
        std::uint32_t total, loopOffset, loopSamples;
        int ms;
    };
    const Case cases[] = {
        {"three seconds, no loop", 3 * 44100, 0, 0, 3000},
        {"a loop", 3 * 44100, 0x24, 44100, 3000 + 1000 + 2000},
        {"a loop offset with no loop samples", 3 * 44100, 0x24, 0, 3000},
        {"loop samples with no loop offset", 3 * 44100, 0, 44100, 3000},
        {"no total", 0, 0, 0, -1},
        {"under a millisecond", 44, 0, 0, -1},
        {"just a millisecond", 45, 0, 0, 1},
        {"the longest total", 0xFFFFFFFF, 0, 0, 97391548},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vgm v;
        v.psg(0x90).psg(0x8E).psg(0x0F).wait(44100);
        Bytes file = v.build();
        Put32(file, 0x18, c.total);
        Put32(file, 0x1C, c.loopOffset);
        Put32(file, 0x20, c.loopSamples);
        EXPECT_EQ(play(file, FmCore::Light, 0.01).lengthMs, c.ms);
    }
}

TEST(FmCoreVgm, AFileWithoutLoopEndsWhereLibgmeEndsAndALoopPlaysOn) {
    Vgm once;
    once.patch(0, 7, 0, {Op{}, Op{}, Op{}, carrier()}).note(0, 4, 1038).key(0, true).wait(44100);
    auto light = play(once.build(), FmCore::Light, 2), accurate = play(once.build(), FmCore::Accurate, 2);
    // libgme's FM output comes out of its resampler a few blocks late.
    ASSERT_GE(light.endedAtBlock, 0);
    EXPECT_NEAR(light.endedAtBlock, accurate.endedAtBlock, 10);
    EXPECT_EQ(light.endedAtBlock, 44100 / kBlockFrames);

    // A tone, then a loop that changes notes every half second.
    Vgm looping;
    looping.patch(0, 7, 0, {Op{}, Op{}, Op{}, carrier()}).key(0, true).note(0, 4, 1038).wait(22050).loopHere();
    looping.note(0, 4, 800).wait(22050).note(0, 4, 1200).wait(22050);
    auto forever = play(looping.build(true), FmCore::Light, 10);
    EXPECT_EQ(forever.endedAtBlock, -1);
    EXPECT_EQ(forever.lengthMs, 500 + 2 * 1000 + 2000);  // the intro, the loop twice, the fade
    // Nine seconds in, the loop's two notes still alternate.
    const double first = peakHz(forever.samples, 200, 600, 9 * 44100, 16384);
    const double second = peakHz(forever.samples, 200, 600, 9 * 44100 + 22050, 16384);
    EXPECT_NEAR(std::abs(cents(first, second)), 1200 * std::log2(1200.0 / 800.0), 20);
}

// Our player takes every VGM with a chip it plays; libgme's core (the option) only Mega
// Drive files.
TEST(FmCoreVgm, OurPlayerTakesAnyChipItPlaysAndLibgmeOnlyMegaDriveFiles) {
    struct Case {
        const char* what;
        std::uint32_t version;
        std::vector<std::pair<int, std::uint32_t>> clocks;
        Bytes commands;
        bool ours, megaDrive;
    };
    const Bytes fmWrite{0x52, 0x28, 0x00, 0x62};
    const Case cases[] = {
        {"YM2612 and SN76489", 0x150, {{0x0C, kPsgClock}, {0x2C, kFmClock}}, fmWrite, true, true},
        {"YM2612 alone", 0x150, {{0x2C, kFmClock}}, fmWrite, true, true},
        {"SN76489 alone", 0x150, {{0x0C, kPsgClock}}, {0x50, 0x90, 0x62}, true, false},
        {"a YM2413 beside the PSG", 0x150, {{0x0C, kPsgClock}, {0x10, 3579545}}, {0x51, 0x00, 0x00, 0x62}, true, false},
        {"a YM2151 beside the YM2612", 0x150, {{0x2C, kFmClock}, {0x30, 3579545}}, fmWrite, true, false},
        {"a 1.51 file with a SegaPCM beside", 0x151, {{0x2C, kFmClock}, {0x38, 4000000}}, fmWrite, true, false},
        {"a 1.01 file whose FM clock drives a YM2612", 0x101, {{0x10, kFmClock}}, fmWrite, true, true},
        {"two YM2612s (bit 30)", 0x150, {{0x2C, 0x40000000u | kFmClock}}, fmWrite, true, false},
        {"a YM3438 (bit 31)", 0x150, {{0x2C, 0x80000000u | kFmClock}}, fmWrite, true, false},
        {"a YM2151 alone", 0x151, {{0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62}, true, false},
        {"a 1.01 file whose FM clock drives a YM2151", 0x101, {{0x10, 3579545}}, {0x54, 0x08, 0x00, 0x62}, true, false},
        {"a C140 alone", 0x161, {{0xA8, 8000000}}, {0xD4, 0x00, 0x05, 0x80, 0x62}, false, false},
    };
    for (const Case& c : cases) {
        Bytes file = makeVgm(c.version, c.clocks, c.commands, 735);
        EXPECT_EQ(tolvar::engine::VgmPlayer::plays(file.data(), file.size()), c.ours) << c.what;
        EXPECT_EQ(tolvar::engine::VgmPlayer::megaDriveOnly(file.data(), file.size()), c.megaDrive) << c.what;
    }
    EXPECT_FALSE(tolvar::engine::VgmPlayer::plays(nullptr, 0));
}

// The player steps over commands by the VGM command table: an end command among a longer
// command's operands is no end. (0x64 took one operand here before the table; the
// format gives it three.)
TEST(FmCoreVgm, StepsOverEachCommandByItsLengthInTheFormat) {
    const Bytes cases[] = {
        {0x64, 0x62, 0x66, 0x00},                                      // wait override
        {0x41, 0x66, 0x66},                                            // reserved, two operands
        {0x68, 0x66, 0x00, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66},  // PCM RAM write
        {0x93, 0x00, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66},        // stream start
    };
    for (const Bytes& command : cases) {
        SCOPED_TRACE(int(command[0]));
        Bytes commands = command;
        commands.insert(commands.end(), {0x61, 0x44, 0xAC});  // one second
        Bytes file = makeVgm(0x150, {{0x2C, kFmClock}}, commands, 44100);
        EXPECT_EQ(play(file, FmCore::Light, 2).endedAtBlock, 44100 / kBlockFrames);
    }
}

TEST(FmCoreVgm, HostileStreamsNeitherHangNorReadOutsideTheFile) {
    auto fmFile = [](const Bytes& commands, std::uint32_t loopAt = 0) {
        Bytes v = makeVgm(0x150, {{0x0C, kPsgClock}, {0x2C, kFmClock}}, commands, 44100);
        if (loopAt) Put32(v, 0x1C, static_cast<std::uint32_t>(0x80 + loopAt - 0x1C));
        return v;
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases{
        {"a loop with no wait in it", fmFile({0x52, 0x28, 0xF0, 0x52, 0x2A, 0x80}, 3)},
        {"a loop over nothing but its end", fmFile({0x62}, 1)},
        {"a data block longer than the file", fmFile({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3})},
        {"a data block cut in its header", fmFile({0x62, 0x67, 0x66})},
        {"DAC writes with no data block", fmFile({0x52, 0x2B, 0x80, 0x81, 0x82, 0x8F, 0x8F})},
        {"a seek past the data", fmFile({0x67, 0x66, 0x00, 2, 0, 0, 0, 9, 9, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x81, 0x81})},
        {"a command cut by the end of the file", fmFile({0x62, 0x52, 0x28})},
        {"waits for days", fmFile({0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF})},
        {"every register of both ports", fmFile([] {
             Bytes c;
             for (int port = 0; port < 2; ++port)
                 for (int reg = 0; reg < 256; ++reg) c.insert(c.end(), {std::uint8_t(0x52 + port), std::uint8_t(reg), 0xFF});
             c.push_back(0x62);
             return c;
         }())},
    };
    // The file ends without its end command.
    cases.push_back({"no end command", fmFile({0x62})});
    cases.back().file.pop_back();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tolvar::engine::VgmPlayer::plays(c.file.data(), c.file.size()));
        // Every block comes back (the test would hang otherwise), and the output is sound.
        auto p = play(c.file, FmCore::Light, 200.0 * kBlockFrames / 44100);
        EXPECT_EQ(p.samples.size(), 200u * kBlockFrames * 2);
    }
}

// Option 7 through the engine: through the worker and in process, the game's FM file
// plays in the core the option chose at the load.
class FmCoreOption : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        database("[game fm]\ntitle = FM Test\nboard = 3\nfile = song.vgm\n\n[board 3]\nname = FM board\nhardware = YM2612\n");
        Vgm v;
        Op mod;
        mod.tl = 30;
        v.patch(0, 4, 5, {mod, carrier(), mod, carrier(10)}).note(0, 4, 700).key(0, true).wait(44100);
        song_ = v.build();
        rom("fm", {{"song.vgm", song_}});
    }
    void TearDown() override {
        m1snd_setoption(M1SND_OPT_FM_CORE, 0);
        unsetenv("TOLVAR_RENDER_IN_PROCESS");
        EngineTest::TearDown();
    }
    Bytes song_;
};

TEST_F(FmCoreOption, PicksTheCoreAtTheNextLoad) {
    EXPECT_EQ(m1snd_setoption(M1SND_OPT_FM_CORE, 2), -1);
    EXPECT_EQ(m1snd_setoption(M1SND_OPT_FM_CORE, -1), -1);
    const double seconds = 0.5;
    const std::size_t samples = static_cast<std::size_t>(seconds * 44100 / kBlockFrames) * kBlockFrames * 2;
    for (bool inProcess : {false, true}) {
        if (inProcess) setenv("TOLVAR_RENDER_IN_PROCESS", "1", 1);
        start();
        for (int option : {0, 1, 0}) {
            SCOPED_TRACE(std::string(inProcess ? "in process" : "worker") + ", option " + std::to_string(option));
            ASSERT_EQ(m1snd_setoption(M1SND_OPT_FM_CORE, option), 0);
            rec.samples.clear();
            load("fm");
            render(seconds);
            ASSERT_GE(rec.samples.size(), samples);
            auto expected = play(song_, option ? FmCore::Accurate : FmCore::Light, seconds).samples;
            auto other = play(song_, option ? FmCore::Light : FmCore::Accurate, seconds).samples;
            std::vector<std::int16_t> got(rec.samples.begin(), rec.samples.begin() + static_cast<long>(samples));
            EXPECT_TRUE(got == expected);
            EXPECT_FALSE(got == other);
        }
        m1snd_shutdown();
    }
}

// The demo library's FM songs (fmdemo and its clone) as the demo generator wrote them.
TEST(FmCoreDemoSongs, SoundLikeTheAccurateCore) {
    const std::string roms = std::string(TOLVAR_PROGRAM_DIR) + "/roms/";
    int songs = 0;
    for (const char* set : {"fmdemo", "fmdemo2"}) {
        std::string why;
        auto archive = tolvar::engine::RomSet::open(roms + set + ".zip", why);
        ASSERT_TRUE(archive) << why;
        for (long long i = 0; i < static_cast<long long>(archive->names().size()); ++i) {
            Bytes file;
            ASSERT_TRUE(archive->read(i, file, why)) << why;
            if (!tolvar::engine::VgmPlayer::megaDriveOnly(file.data(), file.size())) continue;
            SCOPED_TRACE(archive->names()[i]);
            ++songs;
            auto light = play(file, FmCore::Light, 20), accurate = play(file, FmCore::Accurate, 20);
            EXPECT_LT(std::abs(dB(rmsOf(light.samples) / rmsOf(accurate.samples))), 1);
            EXPECT_GT(correlation(spectralEnvelope(light.samples), spectralEnvelope(accurate.samples)), 0.95);
        }
    }
    EXPECT_GE(songs, 4);
}

}  // namespace
