// Thread contract: see pump.h.
#include "enginelink/pump.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

#include "soundengine.h"

namespace tolvar {

void PumpThread::Execute(EngineBinding& engine, const std::atomic<bool>& pumpRunning) {
    while (pumpRunning.load()) {
        engine.run(M1SND_RUN_PUMP, 0);
        // Waking only when the device has taken a buffer, not on a fixed period, is most
        // of what a playing pump costs.
        if (pumpRunning.load()) engine.waitForDemand(kPumpWaitMs);
    }
}

Pump::Pump(EngineBinding& engine, std::atomic<bool>& pumpRunning)
    : engine_(engine), pumpRunning_(pumpRunning) {}

Pump::~Pump() { Stop(); }

void Pump::StartIfNeeded(std::atomic<bool>& active, std::function<void()> onTerminate) {
    if (!pumpRunning_.load() || active.load()) return;
    std::lock_guard g(lock_);
    // The previous thread has run its termination handler; only its exit is left.
    if (thread_.joinable()) thread_.join();
    active.store(true);
    thread_ = std::thread([this, onTerminate = std::move(onTerminate)] {
        // Ask for the highest priority the system grants an ordinary user; a refusal
        // leaves the default, and the sound queue still covers the pauses.
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
        PumpThread::Execute(engine_, pumpRunning_);
        if (onTerminate) onTerminate();
    });
}

void Pump::Stop() {
    pumpRunning_.store(false);
    engine_.wakePump();
    std::lock_guard g(lock_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace tolvar
