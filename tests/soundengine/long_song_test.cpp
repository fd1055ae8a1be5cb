// Songs that play for hours: libgme's own clock ends no track before the engine's length
// does, and a track longer than that clock goes on from its beginning.
#include "engine_fixture.h"
#include "output.h"
#include "renderer.h"

#include <cstdint>

using namespace enginetest;
using tolvar::engine::kBlockFrames;

namespace {

// Counts what a song gives through the engine's events, keeping no samples; the other
// events go to the recorder.
struct Tally {
    std::int64_t frames = 0;
    std::int64_t endedAt = -1;     // frames when event 8 came
    double lastLoudMinute = -1;   // the last minute with sound in it
    double sum = 0;                // of squares, this minute
};
Tally* tally = nullptr;

int32_t tallyCallback(void*, int32_t event, unsigned char* buffer, int32_t count) {
    Tally& t = *tally;
    if (event == 10) {
        for (int i = 0; i < count * 2; ++i) {
            auto v = static_cast<std::int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
            t.sum += double(v) * v;
        }
        t.frames += count;
        if (t.frames % (60 * 44100) < count) {
            if (t.sum > 0) t.lastLoudMinute = double(t.frames / (60 * 44100));
            t.sum = 0;
        }
        return 0;
    }
    if (event == 8 && t.endedAt < 0) t.endedAt = t.frames;
    return recordingCallback(nullptr, event, buffer, count);
}

// A song longer than libgme's clock (2^29 frames, 12,174 s) plays to its own length, with
// sound to its last minute before the fade.
TEST_F(EngineTest, ASongLongerThanLibgmesClockPlaysToItsLength) {
    database("[board 1]\nname=b\nhardware=NES APU\n[game long]\ntitle=l\nboard=1\nfile=a.nsf\n"
             "song=1,a.nsf,1,205:00\n");
    rom("long", {{"a.nsf", demogen::makeDemoNsf()}});
    Tally t;
    tally = &t;
    start();
    m1snd_init(nullptr, tallyCallback);
    load("long");
    ASSERT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), 0);
    const std::int64_t length = 205LL * 60 * 44100;
    for (std::int64_t guard = 0; t.endedAt < 0 && guard < length / kBlockFrames + 100000; ++guard)
        m1snd_run(M1SND_RUN_PUMP, 0);
    tally = nullptr;
    ASSERT_GE(t.endedAt, 0) << "no end after " << t.frames << " frames";
    EXPECT_GE(t.endedAt, length);
    EXPECT_LT(t.endedAt, length + 44100);
    EXPECT_GE(t.lastLoudMinute, 204.0);  // the fade takes the last seconds
}

// A track that plays on past the restart point starts again from its beginning and keeps
// sounding; it never reports an end of its own.
TEST(LocalRenderer, ATrackThatPlaysOnStartsAgainBeforeLibgmesClockEnds) {
    const std::int64_t restart = 20LL * 44100 / kBlockFrames * kBlockFrames;  // 20 s, in whole blocks
    auto renderer = tolvar::engine::makeLocalRenderer(tolvar::engine::FmCore::Light, restart);
    std::vector<tolvar::engine::MusicSource> files(1);
    files[0].name = "a.nsf";
    files[0].music = demogen::makeDemoNsf();
    std::string why;
    ASSERT_TRUE(renderer->load(std::move(files), false, why)) << why;
    int lengthMs = 0;
    ASSERT_TRUE(renderer->start(0, 0, lengthMs));
    std::vector<std::int16_t> first(static_cast<std::size_t>(restart) * 2), block(kBlockFrames * 2);
    double lastSecond = 0;
    for (std::int64_t at = 0; at < 3 * restart; at += kBlockFrames) {
        bool ended = false;
        ASSERT_TRUE(renderer->render(block.data(), ended)) << at;
        ASSERT_FALSE(ended) << at;
        const std::int64_t inRound = at % restart;
        if (at < restart) {
            std::copy(block.begin(), block.end(), first.begin() + inRound * 2);
        } else if (inRound < 10 * kBlockFrames) {
            // Each round begins as the first did.
            EXPECT_TRUE(std::equal(block.begin(), block.end(), first.begin() + inRound * 2)) << at;
        }
        if (inRound >= restart - 44100)
            for (auto v : block) lastSecond += double(v) * v;
    }
    EXPECT_GT(lastSecond, 0);
}

}  // namespace
