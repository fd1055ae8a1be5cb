// The engine called from several threads in turn, as the player does: a pump thread (here
// every 18 ms, as with an engine that cannot say when it wants more), the GUI thread changing songs, pausing and reading the databases again, a timer
// thread reading information.
// Runs under ThreadSanitizer in CI.
#include "engine_fixture.h"

#include <atomic>
#include <thread>

using namespace enginetest;

namespace {

TEST_F(EngineTest, CallsFromThreeThreads) {
    database("[board 1]\nname=b\nhardware=SN76489\n[game tone]\ntitle=t\nboard=1\nfile=a.vgm\nfile=b.vgm\n"
             "song=1,a.vgm\nsong=2,b.vgm,1,0.3\n");
    rom("tone", {{"a.vgm", demogen::makeToneVgm(440, 30)}, {"b.vgm", demogen::makeToneVgm(880, 30)}});
    std::atomic<int> blocks{0}, ends{0};
    rec.hook = [&](int event, unsigned char*, int) {
        if (event == 10) ++blocks;
        if (event == 8) ++ends;
    };
    std::atomic<bool> stop{false};
    start(1);  // paced null output
    load("tone");
    std::thread pump([&] {
        while (!stop) {
            m1snd_run(M1SND_RUN_PUMP, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(18));
        }
    });
    std::thread timer([&] {
        while (!stop) {
            (void)m1snd_get_info_int(M1SND_INT_CUR_SONG, 0);
            (void)m1snd_get_info_str(M1SND_STR_ROMNAME, m1snd_get_info_int(M1SND_INT_CUR_GAME, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int i = 0; i < 20; ++i) {
        m1snd_run(M1SND_RUN_SONG, 1 + i % 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (i % 5 == 0) m1snd_run(M1SND_RUN_PAUSE, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        m1snd_run(M1SND_RUN_RESUME, 0);
        if (i == 10) load("tone");
        if (i % 7 == 3) m1snd_setoption(M1SND_OPT_RELOAD_DB, 0);  // the import finished meanwhile
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    pump.join();
    timer.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GE(ends.load(), 1);  // the last song (2) has a 0.3 s length
}

// The pump's wait (run 7): it sleeps until the output wants a refill, so a playing pump
// wakes about once a refill, keeps the output fed, and is ended at once by run 8.
TEST_F(EngineTest, PumpWaitFollowsTheOutputsDemand) {
    EXPECT_EQ(m1snd_run(M1SND_RUN_WAIT, 10), -1);  // no engine yet
    database("[board 1]\nname=b\nhardware=SN76489\n[game tone]\ntitle=t\nboard=1\nfile=a.vgm\nsong=1,a.vgm\n");
    rom("tone", {{"a.vgm", demogen::makeToneVgm(440, 30)}});
    // The paced null output and the audio device (SDL's dummy driver takes a buffer
    // every 93 ms, as a sound server does).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        int output;
        int maxPasses;  // in a second; a fixed 18 ms period would make 55
    };
    for (const Case c : {Case{1, 50}, Case{0, 20}}) {
        SCOPED_TRACE("output " + std::to_string(c.output));
        std::atomic<int> blocks{0};
        rec.hook = [&](int event, unsigned char*, int) {
            if (event == 10) ++blocks;
        };
        start(c.output);
        load("tone");
        const int first = blocks.load();
        int passes = 0;
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(1)) {
            m1snd_run(M1SND_RUN_PUMP, 0);
            m1snd_run(M1SND_RUN_WAIT, 250);
            ++passes;
        }
        // A second of sound is 344.5 blocks: the pump kept up with what was taken.
        EXPECT_GE(blocks.load() - first, 300);
        EXPECT_LE(passes, c.maxPasses);
        EXPECT_GE(passes, 5);

        // Paused: a wait lasts its time, unless run 8 ends it.
        m1snd_run(M1SND_RUN_PAUSE, 0);
        // The pause itself wakes the pump once (and a buffer taken as it came may too).
        int woken = 0;
        while (woken < 5 && m1snd_run(M1SND_RUN_WAIT, 50) == 1) ++woken;
        EXPECT_GE(woken, 1);
        EXPECT_LT(woken, 5);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(m1snd_run(M1SND_RUN_WAIT, 200), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
        // Run 8 ends the wait it comes in (or the next one, on a machine too busy to run
        // the waker within a wait): a wait that ends with 1 came after the wake.
        std::atomic<bool> woke{false};
        std::thread waker([&woke] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            woke = true;
            m1snd_run(M1SND_RUN_WAKE, 0);
        });
        int ended = 0;
        for (int guard = 0; guard < 120 && ended == 0; ++guard) {
            ended = m1snd_run(M1SND_RUN_WAIT, 1000);
            if (ended == 0) EXPECT_FALSE(woke.load()) << "a wake that did not end the wait";
        }
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(woke.load());
        waker.join();
        m1snd_shutdown();
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
