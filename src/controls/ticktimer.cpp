#include "controls/ticktimer.h"

#include <algorithm>
#include <chrono>

namespace tolvar {

// Shared with the timer thread, so that a thread left to finish after a stop from inside
// its own handler never touches a timer that may be gone.
struct TickTimer::State {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool rebatch = false;  // the batch size changed: the wait is looked at again
};

TickTimer::TickTimer(bool designing) : designing_(designing) {
    if (!designing_) StartTimer();
}

TickTimer::~TickTimer() { StopTimer(); }

void TickTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (designing_) return;
    if (value) StartTimer();
    else StopTimer();
}

void TickTimer::SetInterval(std::uint32_t value) {
    value = value < kMinPeriod ? kMinPeriod : value > kMaxPeriod ? kMaxPeriod : value;
    if (value == interval_) return;
    interval_ = value;
    RestartIfRunning();
}

void TickTimer::SetResolution(std::uint32_t value) {
    value = value < kMinPeriod ? kMinPeriod : value > interval_ ? interval_ : value;
    if (value == resolution_) return;
    resolution_ = value;
    RestartIfRunning();
}

// A running system timer takes new timing only through a restart.
void TickTimer::RestartIfRunning() {
    if (!Running()) return;
    StopTimer();
    StartTimer();
}

void TickTimer::SetOnTimer(std::function<void(TickTimer&)> handler) {
    std::lock_guard guard(handlerLock_);
    onTimer_ = std::move(handler);
}

bool TickTimer::Running() const {
    std::lock_guard guard(controlLock_);
    return static_cast<bool>(state_);
}

void TickTimer::StartTimer() {
    std::lock_guard guard(controlLock_);
    if (state_) return;
    auto state = std::make_shared<State>();
    auto period = std::chrono::milliseconds(interval_);
    ++startCount_;
    state_ = state;
    thread_ = std::thread([this, state, period] {
        // `next` is the deadline of the first tick not yet run.
        auto next = std::chrono::steady_clock::now() + period;
        std::unique_lock lock(state->lock);
        while (true) {
            const auto batch = std::max<std::uint32_t>(batch_.load(), 1);
            const auto until = next + period * (batch - 1);
            state->wake.wait_until(lock, until, [&] { return state->stop || state->rebatch; });
            if (state->stop) return;
            state->rebatch = false;
            // Every tick whose deadline has come, back to back; a late handler makes the
            // following ticks come back to back too, so none is lost.
            auto now = std::chrono::steady_clock::now();
            while (next <= now) {
                next += period;
                if (next > now) now = std::chrono::steady_clock::now();  // a late handler
                lastOfWake_.store(next > now, std::memory_order_relaxed);
                lock.unlock();
                DoTimer();
                lock.lock();
                if (state->stop) return;
            }
        }
    });
}

void TickTimer::SetBatch(std::uint32_t ticks) {
    ticks = std::max<std::uint32_t>(ticks, 1);
    if (batch_.exchange(ticks) == ticks) return;
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(controlLock_);
        state = state_;
    }
    if (!state) return;
    {
        std::lock_guard guard(state->lock);
        state->rebatch = true;
    }
    state->wake.notify_all();
}

void TickTimer::StopTimer() {
    std::shared_ptr<State> state;
    std::thread thread;
    {
        // Taken out under the lock, waited for outside it: a handler that stops its own
        // timer must not wait for a writer that is waiting for the handler.
        std::lock_guard guard(controlLock_);
        if (!state_) return;
        state = std::move(state_);
        thread = std::move(thread_);
    }
    {
        std::lock_guard guard(state->lock);
        state->stop = true;
    }
    state->wake.notify_all();
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // asked from OnTimer
    else thread.join();
}

void TickTimer::DoTimer() {
    std::function<void(TickTimer&)> handler;
    {
        std::lock_guard guard(handlerLock_);
        handler = onTimer_;
    }
    if (handler) handler(*this);
}

}  // namespace tolvar
