// TickTimer: a periodic timer with millisecond accuracy. A thread of its own ticks on
// absolute steady-clock deadlines, so ticks neither drift nor get lost: a handler that runs
// longer than the interval delays the following ticks, which then come back to back.
// Thread contract: the properties are written from one thread (the GUI thread); OnTimer
// runs on the timer's own thread. Stopping waits for a running tick to end, except when
// it is asked for from inside OnTimer, which then ends the timer after the handler returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvar {

class TickTimer {
public:
    // The device's period range, in milliseconds.
    static constexpr std::uint32_t kMinPeriod = 1;
    static constexpr std::uint32_t kMaxPeriod = 1000000;

    // Starts at once with the defaults (enabled, 1000 ms) unless it is being designed.
    explicit TickTimer(bool designing = false);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    // 0 (the default) means the interval itself is the resolution.
    std::uint32_t Resolution() const { return resolution_; }
    void SetResolution(std::uint32_t value);
    void SetOnTimer(std::function<void(TickTimer& sender)> handler);
    // Ticks run in batches of `ticks`: the thread wakes once for each batch and runs its
    // ticks back to back, in order, on the same deadlines as before (no tick is lost or
    // added). 1, the default, wakes for every tick. Takes effect at once, on any thread.
    void SetBatch(std::uint32_t ticks);
    std::uint32_t Batch() const { return batch_.load(); }
    // Inside OnTimer: no other tick follows this one in the same wake-up of the thread.
    bool LastOfWake() const { return lastOfWake_.load(std::memory_order_relaxed); }

    // A system timer is running (the timer id is not 0).
    bool Running() const;
    // How many times a timer thread was started; lets tests see restarts.
    int StartCount() const { return startCount_; }

private:
    struct State;
    void StartTimer();
    void StopTimer();
    void RestartIfRunning();
    void DoTimer();

    bool designing_;
    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
    std::uint32_t resolution_ = 0;
    std::atomic<std::uint32_t> batch_{1};
    std::atomic<bool> lastOfWake_{true};
    int startCount_ = 0;
    std::mutex handlerLock_;
    std::function<void(TickTimer&)> onTimer_;
    mutable std::mutex controlLock_;  // guards state_ and thread_
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tolvar
