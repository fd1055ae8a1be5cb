// The display's shared state under its real threads: blocks from the pump thread, meter
// steps and scroll steps from the timer thread, clears, new lines and clicks from the GUI
// thread. Run under ThreadSanitizer too; the checks here are the invariants that a torn
// read or a lost update would break.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/metercore.h"
#include "display/titlescroll.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;

// A canvas with a real lock that a "paint" thread also takes, as paintEvent does.
class LockedCanvas : public MeterCanvas {
public:
    std::mutex lock;
    std::vector<int> rowsLit = std::vector<int>(kMeterHeight, 0);  // guarded by lock
    bool TryLock() override { return lock.try_lock(); }
    void Unlock() override { lock.unlock(); }
    void Copy(const StripCopy& c) override {
        for (int y = c.DstY; y < c.DstY + c.Height; ++y) rowsLit[y] = c.SrcX;
    }
    void Changed() override { changed.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> changed{0};
};

TEST(DisplayThreads, MeterUnderPumpTimerAndGuiThreads) {
    MeterCore meter;
    LockedCanvas canvas;
    std::atomic<bool> stop{false};
    std::atomic<bool> themeLoading{false};

    std::thread pump([&] {
        std::vector<unsigned char> block(128 * 4);
        std::uint32_t n = 1;
        while (!stop.load()) {
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>((n = n * 1103515245u + 12345u) >> 24);
            meter.LevelsFromBlock(block.data(), 128);
            std::this_thread::sleep_for(300us);
        }
    });
    std::thread gui([&] {
        int i = 0;
        while (!stop.load()) {
            meter.ClearLevelDelay();
            if (++i % 3 == 0) meter.Invalidate();
            themeLoading.store(i % 7 == 0);
            {
                std::lock_guard paint(canvas.lock);  // paintEvent
                std::this_thread::sleep_for(50us);
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    int steps = 0, busy = 0;
    const auto end = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < end) {  // the timer thread
        const MeterStepResult r = meter.DrawLV(canvas, themeLoading.load(), steps % 2 == 0);
        ASSERT_GE(r.Picture.BarL, 0);
        ASSERT_LE(r.Picture.BarL, kMaxLevel);
        ASSERT_GE(r.Picture.BarR, 0);
        ASSERT_LE(r.Picture.BarR, kMaxLevel);
        ASSERT_LE(r.Picture.MarkL, kMaxLevel);
        busy += r.Busy;
        ++steps;
        std::this_thread::sleep_for(200us);
    }
    stop = true;
    pump.join();
    gui.join();
    EXPECT_GT(steps, 100);
    EXPECT_GT(canvas.changed.load(), 0);
    ASSERT_GE(meter.LevelL(), 0);
    ASSERT_LE(meter.LevelL(), kMaxLevel);
    (void)busy;  // how often the paint thread held the lock depends on scheduling
}

TEST(DisplayThreads, ScrollStepsWhileLinesChange) {
    TitleScroll scroll;
    std::atomic<bool> stop{false};
    const std::vector<std::string> lines = {"#001  First long line  <01:00>", "#002  Second  <02:00>",
                                            "#003  Third long line, longer than both  <03:00>"};
    std::thread timer([&] {
        int i = 0;
        while (!stop.load()) {
            const bool keep = (++i / 500) % 2 == 0;
            const ScrollFrame f = scroll.Step(keep, [](const std::string& t) { return static_cast<int>(t.size()); });
            if (f.Draw) {
                // The step's own copy is always one whole line, and the text is to its left.
                ASSERT_LE(f.X, 0);
                ASSERT_TRUE(f.SongTitle == lines[0] || f.SongTitle == lines[1] || f.SongTitle == lines[2]);
            }
        }
    });
    for (int i = 0; i < 3000; ++i) {  // the GUI thread
        switch (i % 4) {
        case 0: scroll.Show(lines[i % 3], 400); break;
        case 1: scroll.Click(); break;
        case 2: {
            const ScrollView v = scroll.View();
            if (v.State == ScrollState::Scrolling) {
                ASSERT_EQ(v.Caption, "");
            }
            if (v.State == ScrollState::ScrolledOnce) {
                ASSERT_EQ(v.Caption, v.SongTitle);
            }
            break;
        }
        case 3:
            if (i % 400 == 3) scroll.Blank();
            break;
        }
        std::this_thread::sleep_for(20us);
    }
    stop = true;
    timer.join();
}

}  // namespace
}  // namespace tolvar
