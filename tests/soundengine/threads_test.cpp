// The engine called from several threads in turn, as the player does: a pump thread every
// 18 ms, the GUI thread changing songs, pausing and reading the databases again, a timer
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

}  // namespace
