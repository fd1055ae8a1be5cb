// The periodic timer: property rules, one thread per start, ticks on time, and stopping
// from anywhere (another thread, its own handler, its destructor).
#include "controls/ticktimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using tolvar::TickTimer;

namespace {

TEST(MMTimer, PropertyRules) {
    TickTimer t(true);  // designing: no thread ever
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 1000u);
    EXPECT_EQ(t.Resolution(), 0u);
    struct { std::uint32_t write, interval; } intervals[] = {{0, 1}, {10, 10}, {2000000, 1000000}, {10, 10}};
    for (auto c : intervals) {
        t.SetInterval(c.write);
        EXPECT_EQ(t.Interval(), c.interval) << c.write;
    }
    struct { std::uint32_t write, resolution; } resolutions[] = {{50, 10}, {0, 1}, {5, 5}};
    for (auto c : resolutions) {
        t.SetResolution(c.write);
        EXPECT_EQ(t.Resolution(), c.resolution) << c.write;
    }
    t.SetEnabled(false);
    t.SetEnabled(true);
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.StartCount(), 0);
}

TEST(MMTimer, StartsOnceAndRestartsOnlyOnChange) {
    TickTimer t;
    EXPECT_TRUE(t.Running());
    EXPECT_EQ(t.StartCount(), 1);
    t.SetEnabled(true);  // already enabled: nothing
    EXPECT_EQ(t.StartCount(), 1);
    t.SetInterval(1000);  // same value: nothing
    EXPECT_EQ(t.StartCount(), 1);
    t.SetInterval(10);  // running: restart with the new period
    EXPECT_EQ(t.StartCount(), 2);
    t.SetEnabled(false);
    EXPECT_FALSE(t.Running());
    t.SetInterval(20);  // stopped: stays stopped
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.StartCount(), 2);
}

TEST(MMTimer, TicksOnAbsoluteDeadlines) {
    std::atomic<int> ticks{0};
    TickTimer t;
    t.SetEnabled(false);
    t.SetInterval(10);
    t.SetOnTimer([&](TickTimer&) {
        // A slow handler now and then delays ticks but loses none.
        if (++ticks % 10 == 0) std::this_thread::sleep_for(25ms);
    });
    auto start = std::chrono::steady_clock::now();
    t.SetEnabled(true);
    std::this_thread::sleep_for(600ms);
    t.SetEnabled(false);
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int expected = static_cast<int>(elapsed / 10);
    // Generous for loaded and sanitised runs, but a drifting timer (one interval after each
    // handler) would fall short by the 25 ms pauses: 6 of them, 15 ticks.
    EXPECT_GE(ticks.load(), expected - 6);
    EXPECT_LE(ticks.load(), expected + 1);
    int after = ticks.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks.load(), after);  // stopped means no more ticks
}

// Batches: one wake-up runs a batch's ticks back to back, and the count of ticks over a
// stretch of time stays what it would be one by one, across changes of the batch size.
TEST(MMTimer, BatchesKeepEveryTickAndWakeOncePerBatch) {
    std::atomic<int> ticks{0}, wakes{0}, lastMarks{0};
    std::atomic<std::int64_t> lastNs{0};
    auto nowNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    TickTimer t;
    t.SetEnabled(false);
    t.SetInterval(10);
    t.SetBatch(10);
    EXPECT_EQ(t.Batch(), 10u);
    t.SetOnTimer([&](TickTimer& self) {
        // A tick more than 3 ms after the one before began a new wake-up.
        const std::int64_t now = nowNs();
        if (now - lastNs.exchange(now) > 3'000'000) ++wakes;
        ++ticks;
        if (self.LastOfWake()) ++lastMarks;  // the tick that draws for its wake-up
    });
    const auto start = std::chrono::steady_clock::now();
    t.SetEnabled(true);
    std::this_thread::sleep_for(405ms);
    const int batchedTicks = ticks.load(), batchedWakes = wakes.load(), batchedLast = lastMarks.load();
    t.SetBatch(1);  // at once: the ticks due now run, the next come one by one
    std::this_thread::sleep_for(200ms);
    t.SetEnabled(false);
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const int expected = static_cast<int>(elapsed / 10);
    EXPECT_GE(batchedTicks, 30);  // 4 batches of 10 by 405 ms; a loaded run may lag one
    EXPECT_LE(batchedTicks, 40);
    EXPECT_LE(batchedWakes, 5);
    EXPECT_NEAR(batchedLast, batchedWakes, 1);
    EXPECT_GE(wakes.load() - batchedWakes, 12) << "one by one again after SetBatch(1)";
    EXPECT_GE(ticks.load(), expected - 3);
    EXPECT_LE(ticks.load(), expected + 1);
    t.SetBatch(0);
    EXPECT_EQ(t.Batch(), 1u);
}

TEST(MMTimer, StopsFromItsOwnHandlerAndWhenDestroyed) {
    std::atomic<int> ticks{0};
    {
        TickTimer t;
        t.SetInterval(1);
        t.SetOnTimer([&](TickTimer& self) {
            if (++ticks == 3) self.SetEnabled(false);
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ticks.load(), 3);
        EXPECT_FALSE(t.Running());
    }
    std::atomic<int> more{0};
    {
        TickTimer t;
        t.SetInterval(1);
        t.SetOnTimer([&](TickTimer&) { ++more; });
        std::this_thread::sleep_for(20ms);
    }  // destroyed while running
    int seen = more.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(more.load(), seen);
    EXPECT_GT(seen, 0);
}

}  // namespace
