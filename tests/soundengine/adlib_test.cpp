// AdLib music in the render worker: the generated IMF plays its tone at its pitch, then its
// tune, and ends where its commands do; a player finds a companion file of the set by name
// through the in-memory provider; a damaged file fails its load and the worker serves on.
#include "audioanalysis.h"
#include "engine_fixture.h"
#include "output.h"
#include "renderer.h"

#include "adlibfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace enginetest;
using namespace tolvar::engine;
using tolvar::test_support::cents;
using tolvar::test_support::peakHz;

namespace {

constexpr int kBlock = kBlockFrames * 2;

struct Played {
    std::vector<std::int16_t> sound;
    bool ended = false;
};

Played playAll(Renderer& r, int track, double atMostSeconds) {
    Played p;
    int length = 0;
    EXPECT_TRUE(r.start(0, track, length)) << r.fault();
    std::int16_t block[kBlock];
    for (int b = 0; b < atMostSeconds * 44100 / kBlockFrames && !p.ended; ++b) {
        if (!r.render(block, p.ended)) {
            ADD_FAILURE() << "render failed: " << r.fault();
            break;
        }
        p.sound.insert(p.sound.end(), block, block + kBlock);
    }
    return p;
}

std::unique_ptr<Renderer> loadOne(const std::string& name, const demogen::Bytes& music, std::vector<NamedBytes> companions,
                                  std::string& why) {
    auto r = makeWorkerRenderer();
    std::vector<MusicSource> files(1);
    files[0].name = name;
    files[0].music = music;
    files[0].companions = std::move(companions);
    return r->load(std::move(files), true, why) ? std::move(r) : nullptr;
}

// A KSM song of one note on track 0 (instrument 0) for a second at its 240 Hz, and the instrument
// bank it reads beside itself: insts.dat, 256 instruments, the first a sine.
demogen::Bytes ksmSong() {
    demogen::Bytes b(16 * 5, 0);
    for (int t = 0; t < 16; ++t) b[16 + t] = 1;  // notes on whole ticks (libadplug divides by it)
    b[32] = 1;   // track 0 plays on one channel
    b[64] = 63;  // at full volume
    const std::uint32_t notes[] = {(1u << 12) | 64 | 37, (241u << 12) | 37};
    b.push_back(2);
    b.push_back(0);
    for (std::uint32_t n : notes)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return b;
}
demogen::Bytes ksmBank() {
    demogen::Bytes bank(256 * 33, 0);
    // Carrier, then modulator: characteristic, level, attack/decay, sustain/release, wave; then feedback.
    const std::uint8_t sine[11] = {0x21, 0x00, 0xF0, 0x0F, 0x00, 0x21, 0x3F, 0xF0, 0x0F, 0x00, 0x01};
    for (int i = 0; i < 11; ++i) bank[20 + i] = sine[i];
    return bank;
}

}  // namespace

TEST(AdlibMusic, TheImfPlaysItsToneAtItsPitchThenItsTuneAndEnds) {
    const auto& plan = demogen::demoAdlibPlan();
    std::string why;
    auto r = loadOne("song.imf", demogen::makeImfFile(plan), {}, why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->trackCount(0), 1);
    Played p = playAll(*r, 0, 10);
    EXPECT_TRUE(p.ended);
    double total = 0;
    for (auto& n : plan.notes) total += n.seconds;
    EXPECT_NEAR(p.sound.size() / 2 / 44100.0, total, 0.05);
    int fnum = 0, block = 0;
    demogen::oplFrequency(440, fnum, block);
    const double tone = peakHz(p.sound, 200, 2000, 11025, 32768);
    EXPECT_LT(std::abs(cents(tone, demogen::oplHz(fnum, block))), 5) << tone;
    // The tune's third note, 659 Hz for half a second from 2.5 s.
    demogen::oplFrequency(659.26, fnum, block);
    const double third = peakHz(p.sound, 200, 2000, static_cast<std::size_t>(2.55 * 44100), 16384);
    EXPECT_LT(std::abs(cents(third, demogen::oplHz(fnum, block))), 10) << third;
    // Played again from its start, it is the same.
    EXPECT_EQ(playAll(*r, 0, 10).sound, p.sound);
}

TEST(AdlibMusic, APlayerReadsItsCompanionFileFromTheSetByName) {
    std::string why;
    // Without its bank the KSM player refuses the song.
    EXPECT_FALSE(loadOne("music/song.ksm", ksmSong(), {}, why));
    EXPECT_EQ(why, "music/song.ksm: not a music file libadplug plays");
    // The bank as the set holds it, in DOS's capitals: found all the same.
    auto r = loadOne("music/song.ksm", ksmSong(), {{"music/INSTS.DAT", ksmBank()}}, why);
    ASSERT_TRUE(r) << why;
    Played p = playAll(*r, 0, 1.0);
    double loudest = 0;
    for (auto s : p.sound) loudest = std::max(loudest, std::abs(double(s)));
    EXPECT_GT(loudest, 500);
}

TEST(AdlibMusic, ADamagedFileFailsItsLoadAndTheWorkerServesOn) {
    const auto good = demogen::makeImfFile(demogen::demoAdlibPlan());
    struct Case {
        const char* name;
        demogen::Bytes bytes;
    };
    // An IMF whose stated command size runs past the file; a RAD that is no RAD; a
    // tracker file of a few bytes.
    demogen::Bytes lying = good;
    lying[0] = 0xFF, lying[1] = 0xFF;
    const std::vector<Case> cases{{"lying.imf", lying}, {"noise.rad", demogen::Bytes(3000, 0x5A)}, {"tiny.hsc", {1, 2, 3, 4}}};
    for (auto& c : cases) {
        std::string why;
        EXPECT_FALSE(loadOne(c.name, c.bytes, {}, why)) << c.name;
        EXPECT_NE(why.find(c.name), std::string::npos) << why;
    }
    std::string why;
    auto r = loadOne("song.imf", good, {}, why);
    ASSERT_TRUE(r) << why;
    EXPECT_GT(playAll(*r, 0, 0.5).sound.size(), 0u);
}

// Through the engine: a load gathers the banks beside the music in its set (not the set's
// other songs, nor files in other folders), and a game without its bank fails to load.
using AdlibGame = EngineTest;

TEST_F(AdlibGame, ALoadHandsThePlayerTheBanksBesideTheMusicInItsSet) {
    rom("ksm", {{"music/song.ksm", ksmSong()}, {"music/other.ksm", ksmSong()}, {"music/Insts.Dat", ksmBank()},
                {"readme.txt", {'h', 'i'}}});
    rom("bare", {{"music/song.ksm", ksmSong()}, {"insts.dat", ksmBank()}});
    database("[board 1]\nname = AdLib\nhardware = YM3812\n\n[game ksm]\ntitle = K\nboard = 1\nfile = music/song.ksm\n\n"
             "[game bare]\ntitle = B\nboard = 1\nfile = music/song.ksm\n");
    start();
    load("ksm");
    EXPECT_EQ(rec.codesWithout10(), (std::vector<int>{11, 3, 6, 7}));
    render(0.8);
    EXPECT_GT(rmsOf(rec.samples), 300);
    // The bank lies in another folder of the set than the music: the player does not see it.
    rec.events.clear();
    testing::internal::CaptureStderr();
    load("bare");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec.codesWithout10(), (std::vector<int>{11, 4, 13}));
    EXPECT_NE(err.find("music/song.ksm: not a music file libadplug plays"), std::string::npos) << err;
}
