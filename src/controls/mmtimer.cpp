#include "mmtimer.h"

#include <chrono>

namespace tolvar {

// Shared with the timer thread, so that a thread left to finish after a stop from inside
// its own handler never touches a timer that may be gone.
struct TMMTimer::State {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

TMMTimer::TMMTimer(bool designing) : designing_(designing) {
    if (!designing_) StartTimer();
}

TMMTimer::~TMMTimer() { StopTimer(); }

void TMMTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (designing_) return;
    if (value) StartTimer();
    else StopTimer();
}

void TMMTimer::SetInterval(std::uint32_t value) {
    value = value < kMinPeriod ? kMinPeriod : value > kMaxPeriod ? kMaxPeriod : value;
    if (value == interval_) return;
    interval_ = value;
    RestartIfRunning();
}

void TMMTimer::SetResolution(std::uint32_t value) {
    value = value < kMinPeriod ? kMinPeriod : value > interval_ ? interval_ : value;
    if (value == resolution_) return;
    resolution_ = value;
    RestartIfRunning();
}

// A running system timer takes new timing only through a restart.
void TMMTimer::RestartIfRunning() {
    if (!Running()) return;
    StopTimer();
    StartTimer();
}

void TMMTimer::SetOnTimer(std::function<void(TMMTimer&)> handler) {
    std::lock_guard guard(handlerLock_);
    onTimer_ = std::move(handler);
}

bool TMMTimer::Running() const {
    std::lock_guard guard(controlLock_);
    return static_cast<bool>(state_);
}

void TMMTimer::StartTimer() {
    std::lock_guard guard(controlLock_);
    if (state_) return;
    auto state = std::make_shared<State>();
    auto period = std::chrono::milliseconds(interval_);
    ++startCount_;
    state_ = state;
    thread_ = std::thread([this, state, period] {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(state->lock);
        while (true) {
            next += period;
            if (state->wake.wait_until(lock, next, [&] { return state->stop; })) return;
            lock.unlock();
            DoTimer();
            lock.lock();
            if (state->stop) return;
        }
    });
}

void TMMTimer::StopTimer() {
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

void TMMTimer::DoTimer() {
    std::function<void(TMMTimer&)> handler;
    {
        std::lock_guard guard(handlerLock_);
        handler = onTimer_;
    }
    if (handler) handler(*this);
}

}  // namespace tolvar
