// Seeking while the player's pump thread plays in real time (the paced null output): the
// seek call returns at once, the worker seeks while the pump only looks for its end, other
// calls go on meanwhile, and a song change during a seek takes a fresh worker.
// Runs under ThreadSanitizer in CI.
#include "engine_fixture.h"

#include "densesong.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace enginetest;

TEST_F(EngineTest, SeeksWhileThePumpThreadPlays) {
    database("[board 1]\nname=b\nhardware=YM2612\n[game md]\ntitle=t\nboard=1\nfile=a.vgm\nfile=b.vgm\n"
             "song=1,a.vgm\nsong=2,b.vgm\n");
    rom("md", {{"a.vgm", demogen::denseMegaDriveSong(240).build()}, {"b.vgm", demogen::makeToneVgm(440, 30)}});
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<int> seeks;
    std::atomic<int> blocks{0};
    rec.hook = [&](int event, unsigned char*, int count) {
        if (event == M1SND_EV_SAMPLES) ++blocks;
        if (event == M1SND_EV_SEEKED) {
            std::lock_guard guard(lock);
            seeks.push_back(count);
            arrived.notify_all();
        }
    };
    start(1);
    m1snd_setoption(M1SND_OPT_START_SONG, 1);
    load("md");
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            m1snd_run(M1SND_RUN_PUMP, 0);
            m1snd_run(M1SND_RUN_WAIT, 250);
        }
    });
    auto waitFor = [&](std::size_t n) {
        std::unique_lock wait(lock);
        return arrived.wait_for(wait, std::chrono::seconds(30), [&] { return seeks.size() >= n; });
    };
    // Far in, then back, then a song change while a long seek may still be on its way.
    ASSERT_EQ(m1snd_run(M1SND_RUN_SEEK, 200000), 0);
    (void)m1snd_get_info_int(M1SND_INT_POSITION, 0);  // answered meanwhile
    ASSERT_TRUE(waitFor(1));
    EXPECT_GE(m1snd_get_info_int(M1SND_INT_POSITION, 0), 199990);
    ASSERT_EQ(m1snd_run(M1SND_RUN_SEEK, 5000), 0);
    ASSERT_TRUE(waitFor(2));
    ASSERT_EQ(m1snd_run(M1SND_RUN_SEEK, 230000), 0);
    m1snd_run(M1SND_RUN_SONG, 2);
    const int before = blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    m1snd_run(M1SND_RUN_WAKE, 0);
    pump.join();
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_SONG, 0), 2);
    EXPECT_GT(blocks - before, 20);  // song 2 plays
    std::lock_guard guard(lock);
    // 200 s to the block: 8,820,000 frames down to 68,906 blocks of 128.
    EXPECT_EQ(seeks[0], static_cast<int>(68906LL * 128 * 1000 / 44100));
}
