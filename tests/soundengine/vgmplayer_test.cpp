// Our VGM player beyond any one chip: DAC streams against the same samples written
// directly, compressed data blocks, two of a chip, the voices of a file, and a song that
// ends by itself playing out in the engine without a fade.
#include "engine_fixture.h"
#include "vgm/databank.h"
#include "vgm/vgmplayer.h"

#include "vgmfile.h"

#include <cmath>
#include <set>

using namespace enginetest;
using demogen::VgmFile;
using tolvar::engine::DataBanks;
using tolvar::engine::VgmPlayer;

namespace {

constexpr std::uint32_t kFm = 7670453, kPsg = 3579545;

std::vector<std::int16_t> renderFile(const VgmFile::Bytes& file, int frames) {
    VgmPlayer p;
    EXPECT_TRUE(p.open(file, 44100));
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    bool ended = false;
    // In uneven pieces, as the engine's blocks would cut it.
    for (int done = 0, piece = 1; done < frames; done += piece, piece = piece % 300 + 37) {
        piece = std::min(piece, frames - done);
        p.render(out.data() + 2 * done, piece, ended);
    }
    return out;
}

// A YM2612 with its DAC on, and a data block of type 0 holding `pcm`.
VgmFile dacFile(const std::vector<std::uint8_t>& pcm) {
    VgmFile v;
    v.clock(0x2C, kFm);
    v.command({0x52, 0x2B, 0x80}).command({0x52, 0xB6, 0xC0});
    v.dataBlock(0x00, pcm);
    return v;
}

// The same samples as direct DAC writes, one every `every` samples.
VgmFile directWrites(const std::vector<std::uint8_t>& pcm, const std::vector<std::size_t>& order, int every) {
    VgmFile v = dacFile(pcm);
    for (std::size_t i : order) v.command({0x52, 0x2A, pcm[i]}).wait(static_cast<std::uint32_t>(every));
    return v;
}

std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> pcm(n);
    for (std::size_t i = 0; i < n; ++i) pcm[i] = static_cast<std::uint8_t>(40 + (i * 37) % 180);
    return pcm;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to, std::ptrdiff_t step = 1) {
    std::vector<std::size_t> r;
    if (step > 0)
        for (std::size_t i = from; i < to; i += static_cast<std::size_t>(step)) r.push_back(i);
    else
        for (std::size_t i = to; i-- > from;) r.push_back(i);
    return r;
}

}  // namespace

// Each way of starting a stream writes the same samples, at the same times, as writing
// them one by one would.
TEST(DacStreams, PlayWhatTheSameWritesMadeDirectlyPlay) {
    const auto pcm = ramp(600);
    struct Case {
        const char* what;
        std::uint32_t rate;
        std::vector<VgmFile::Bytes> commands;  // after the stream's set-up
        std::vector<std::size_t> order;        // the samples written, in order
        bool loops = false;                    // then it goes on past `order`
    };
    auto le = [](std::uint32_t v) {
        return VgmFile::Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    };
    auto start = [&](std::uint32_t offset, std::uint8_t mode, std::uint32_t length) {
        VgmFile::Bytes c{0x93, 0x00};
        for (auto b : le(offset)) c.push_back(b);
        c.push_back(mode);
        for (auto b : le(length)) c.push_back(b);
        return c;
    };
    std::vector<std::size_t> looped = range(100, 150);
    for (std::size_t i = 100; i < 150; ++i) looped.push_back(i);
    const Case cases[] = {
        {"a count of writes", 44100, {start(10, 0x01, 200)}, range(10, 210)},
        {"milliseconds", 22050, {start(0, 0x02, 10)}, range(0, 220)},
        {"to the end of the data", 44100, {start(450, 0x03, 0)}, range(450, 600)},
        {"looping", 44100, {start(100, 0x81, 50)}, looped, true},
        {"backwards", 44100, {start(20, 0x11, 30)}, range(20, 50, -1)},
        {"fast call of the second block", 44100, {{0x95, 0x00, 0x01, 0x00, 0x00}}, range(300, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VgmFile streamed = dacFile(ramp(300));
        streamed.dataBlock(0x00, VgmFile::Bytes(pcm.begin() + 300, pcm.end()));
        streamed.command({0x90, 0x00, 0x02, 0x00, 0x2A}).command({0x91, 0x00, 0x00, 0x01, 0x00});
        VgmFile::Bytes freq{0x92, 0x00};
        for (auto b : le(c.rate)) freq.push_back(b);
        streamed.command(freq);
        for (const auto& cmd : c.commands) streamed.command(cmd);
        const int every = static_cast<int>(44100 / c.rate);
        const int frames = static_cast<int>(c.order.size()) * every + 500;
        streamed.wait(static_cast<std::uint32_t>(frames));
        VgmFile expected = directWrites(pcm, c.order, every);
        expected.wait(500);
        auto ours = renderFile(streamed.build(), frames), theirs = renderFile(expected.build(), frames);
        EXPECT_GT(rmsOf(ours), 1000);
        if (c.loops) {
            const std::size_t compared = 2 * c.order.size() * static_cast<std::size_t>(every);
            ours.resize(compared);
            theirs.resize(compared);
        }
        EXPECT_EQ(ours, theirs);
    }
}

// A stream stops at 0x94 (0xFF: all of them) and while it plays the file's own waits and
// other writes go on.
TEST(DacStreams, StopEndsTheWritesWhereItComes) {
    const auto pcm = ramp(2000);
    VgmFile v = dacFile(pcm);
    v.command({0x90, 0x00, 0x02, 0x00, 0x2A}).command({0x91, 0x00, 0x00, 0x01, 0x00});
    v.command({0x92, 0x00, 0x44, 0xAC, 0x00, 0x00});
    v.command({0x95, 0x00, 0x00, 0x00, 0x01});  // the whole block, looping
    v.wait(3000).command({0x94, 0xFF}).wait(3000);
    const auto out = renderFile(v.build(), 6000);
    // After the stop the DAC holds its last value: all that moves is the DC blocker's
    // steady fall towards zero.
    int rises = 0;
    for (int f = 3100; f + 1 < 6000; ++f) rises += std::abs(out[2 * f + 2]) > std::abs(out[2 * f]) + 1;
    EXPECT_EQ(rises, 0);
    std::set<std::int16_t> before;
    for (int f = 100; f < 2900; ++f) before.insert(out[2 * f]);
    EXPECT_GT(before.size(), 50u);
}

// Compressed blocks inflate as the format says: n-bit values copied, shifted or looked
// up, and DPCM deltas added up from a start value.
TEST(DataBanks, CompressedBlocksInflate) {
    auto block = [](std::uint8_t kind, std::uint32_t outSize, std::uint8_t bitsOut, std::uint8_t bitsIn,
                    std::uint8_t sub, std::uint16_t add, VgmFile::Bytes data) {
        VgmFile::Bytes b{kind, std::uint8_t(outSize), std::uint8_t(outSize >> 8), 0, 0, bitsOut, bitsIn, sub,
                         std::uint8_t(add), std::uint8_t(add >> 8)};
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // Four-bit values 1, 2, 3, ... packed two to a byte, top bits first.
    const VgmFile::Bytes nibbles{0x12, 0x34, 0x5F};
    struct Case {
        const char* what;
        VgmFile::Bytes table;  // a 0x7F block, or nothing
        VgmFile::Bytes body;
        std::vector<std::uint8_t> expected;
    };
    const VgmFile::Bytes table{0x00, 0x02, 8, 4, 16, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
    const VgmFile::Bytes deltas{0x01, 0x00, 8, 4, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
    const Case cases[] = {
        {"copy, plus an offset", {}, block(0, 6, 8, 4, 0, 0x80, nibbles), {0x81, 0x82, 0x83, 0x84, 0x85, 0x8F}},
        {"shift left", {}, block(0, 6, 8, 4, 1, 0, nibbles), {0x10, 0x20, 0x30, 0x40, 0x50, 0xF0}},
        {"a table", table, block(0, 6, 8, 4, 2, 0, nibbles), {10, 20, 30, 40, 50, 0xFF & 150}},
        {"DPCM", deltas, block(1, 6, 8, 4, 0, 100, nibbles), {101, 103, 106, 110, 115, 114}},
        {"inflated size caps the values", {}, block(0, 3, 8, 4, 0, 0, nibbles), {1, 2, 3}},
        {"no table for a table block", {}, block(0, 6, 8, 4, 2, 0, nibbles), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataBanks banks;
        if (!c.table.empty()) banks.add(0x7F, c.table.data(), c.table.size());
        banks.add(0x40 + 5, c.body.data(), c.body.size());
        EXPECT_EQ(banks.bank(5).data, c.expected);
    }
    // A block that says it inflates to gigabytes is left out.
    DataBanks banks;
    const auto huge = block(0, 0xFFFFFFFF, 8, 4, 0, 0, nibbles);
    VgmFile::Bytes b = huge;
    b[1] = b[2] = b[3] = b[4] = 0xFF;
    banks.add(0x40, b.data(), b.size());
    EXPECT_TRUE(banks.bank(0).data.empty());
}

// Bit 30 of a clock makes two chips; the second one's commands reach it alone, its voices
// follow the first one's, and each plays at half the level of a chip alone (as the
// reference emulator mixes a pair, so two chips at full volume do not clip).
TEST(VgmPlayerChips, TwoOfAChipEachTakeTheirOwnCommands) {
    auto tone = [](std::uint8_t cmd) {
        return std::vector<VgmFile::Bytes>{{cmd, 0x8E}, {cmd, 0x0F}, {cmd, 0x90}};
    };
    VgmFile alone;
    alone.clock(0x0C, kPsg);
    for (const auto& c : tone(0x50)) alone.command(c);
    alone.seconds(0.5);
    const double aloneRms = rmsOf(renderFile(alone.build(), 22050));
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second PSG" : "first PSG");
        VgmFile v;
        v.clock(0x0C, 0x40000000 | kPsg);
        for (const auto& c : tone(second ? 0x30 : 0x50)) v.command(c);
        v.seconds(0.5);
        VgmPlayer p;
        ASSERT_TRUE(p.open(v.build(), 44100));
        ASSERT_EQ(p.voiceCount(), 8);
        EXPECT_EQ(p.voiceName(0), "SN76489 Tone 1");
        EXPECT_EQ(p.voiceName(7), "SN76489 #2 Noise");
        std::vector<std::int16_t> out(2 * 22050);
        bool ended = false;
        p.render(out.data(), 22050, ended);
        EXPECT_NEAR(rmsOf(out), aloneRms / 2, aloneRms * 0.01);
        // Muting tone 1 of the chip that plays silences the file.
        std::vector<bool> muted(8, false);
        muted[second ? 4 : 0] = true;
        p.start();
        p.setMuteMask(muted);
        p.render(out.data(), 22050, ended);
        EXPECT_LT(rmsOf(out), 10);
    }
}

// Bits 30 and 31 of the PSG's clock make one T6W28: the second PSG's commands are its other
// port (tone periods and the left side's attenuators), the first PSG's its right side's.
TEST(VgmPlayerChips, AT6w28TakesBothPsgsCommandsAsItsTwoPorts) {
    VgmFile v;
    v.clock(0x0C, 0xC0000000 | 3072000);
    v.command({0x30, 0x8E}).command({0x30, 0x0F});  // tone 1's period, on the tone port
    v.command({0x50, 0x90});                          // its right-hand attenuator open
    v.seconds(0.5);
    VgmPlayer p;
    ASSERT_TRUE(p.open(v.build(), 44100));
    EXPECT_EQ(p.voiceCount(), 4);  // one chip
    std::vector<std::int16_t> out(2 * 22050);
    bool ended = false;
    p.render(out.data(), 22050, ended);
    double left = 0, right = 0;
    for (std::size_t i = 2 * 4410; i < out.size(); i += 2) left += double(out[i]) * out[i], right += double(out[i + 1]) * out[i + 1];
    EXPECT_GT(std::sqrt(right / 17640), 1000);
    EXPECT_LT(std::sqrt(left / 17640), 1);
}

namespace {

class VgmEnds : public EngineTest {};

}  // namespace

// A song without a loop plays to its own end at full level when its play length is that
// end; a looping one fades before its length runs out.
TEST_F(VgmEnds, ASongThatEndsByItselfPlaysOutWithoutAFade) {
    auto toneFile = [](bool loops) {
        VgmFile v;
        v.clock(0x0C, kPsg);
        v.command({0x50, 0x8E}).command({0x50, 0x0F}).command({0x50, 0x90});
        if (loops) v.loopHere();
        v.seconds(3);
        return v.build();
    };
    database("[board 1]\nname=b\nhardware=SN76489\n"
             "[game once]\ntitle=t\nboard=1\nfile=a.vgm\nsong = 1, a.vgm, 1, 0:03.00\n"
             "[game loops]\ntitle=t\nboard=1\nfile=a.vgm\nsong = 1, a.vgm, 1, 0:03.00\n");
    rom("once", {{"a.vgm", toneFile(false)}});
    rom("loops", {{"a.vgm", toneFile(true)}});
    start();
    for (const char* set : {"once", "loops"}) {
        SCOPED_TRACE(set);
        rec.samples.clear();
        m1snd_setoption(M1SND_OPT_START_SONG, 1);
        load(set);
        render(3.2);
        const double early = rmsOf(rec.samples, 2 * 44100, 2 * 44100 + 8820);
        const double late = rmsOf(rec.samples, 2 * (3 * 44100 - 8820), 2 * 3 * 44100);
        if (std::string(set) == "once") EXPECT_NEAR(late, early, early * 0.02);
        else EXPECT_LT(late, early / 3);
    }
}

// A file for a chip with a ROM of its own (the YM2608's rhythm samples) makes the load ask
// the program for that ROM by name, once, after the sets; without it the game plays with its
// rhythm silent, with it (in a ROM folder) the drums sound.
TEST_F(VgmEnds, AChipsOwnRomIsAskedForByNameAndItsDrumsSoundOnlyWithIt) {
    VgmFile v;
    v.clock(0x48, 7987200);
    v.command({0x56, 0x11, 0x3F});  // the rhythm's total level: loudest
    for (int drum = 0; drum < 6; ++drum) v.command({0x56, static_cast<std::uint8_t>(0x18 + drum), 0xDF});
    for (int beat = 0; beat < 8; ++beat) v.command({0x56, 0x10, 0x3F}).seconds(0.125);
    database("[board 1]\nname=b\nhardware=YM2608\n[game opna]\ntitle=t\nboard=1\nfile=a.vgm\nfile=b.vgm\n");
    rom("opna", {{"a.vgm", v.build()}, {"b.vgm", v.build()}});
    start();
    double level[2] = {};
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "the ROM in a ROM folder" : "no ROM");
        // Samples of our own making where the chip's drums would lie.
        demogen::Bytes romBytes(8192);
        for (std::size_t i = 0; i < romBytes.size(); ++i) romBytes[i] = static_cast<std::uint8_t>(0x17 + 31 * (i % 7));
        if (present) demogen::writeFile((dir_ / "roms" / "ym2608_adpcm_rom.bin").string(), romBytes);
        rec.events.clear();
        rec.samples.clear();
        load("opna");
        render(0.9);
        EXPECT_EQ(rec.requests(), (std::vector<std::string>{"opna.zip", "ym2608_adpcm_rom.bin"}));
        EXPECT_EQ(rec.countOf(7), 1);
        level[present] = rmsOf(rec.samples);
    }
    EXPECT_LT(level[0], 1);
    EXPECT_GT(level[1], 300);
}
