// The engine pump: while PumpRunning holds, one engine slice (run command 6) and then a
// pause until the engine's output wants more (at most kPumpWaitMs; 18 ms for an engine
// that cannot say). Pump owns at most one pump thread at a time.
// Thread contract: Start is called from the timer thread (or any one thread at a time),
// Stop from the GUI thread; the pump thread itself only calls the binding and, when it
// ends, the termination handler, which must only post work to the GUI thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "enginelink/binding.h"

namespace tolvar {

// The longest pause: a paused or idle engine is looked at this often.
inline constexpr int kPumpWaitMs = 250;

class PumpThread {
public:
    // The loop of the thread: returns when PumpRunning is found false before a pass.
    static void Execute(EngineBinding& engine, const std::atomic<bool>& pumpRunning);
};

class Pump {
public:
    Pump(EngineBinding& engine, std::atomic<bool>& pumpRunning);
    ~Pump();

    // Starts a pump thread when PumpRunning is set and none is active. onTerminate runs on
    // the pump thread after its last pass; it must hand the news to the GUI thread, where
    // PumpThreadTerminate clears `active`.
    void StartIfNeeded(std::atomic<bool>& active, std::function<void()> onTerminate);
    // Clears PumpRunning and waits for the pump thread's last pass to end.
    void Stop();

private:
    EngineBinding& engine_;
    std::atomic<bool>& pumpRunning_;
    std::mutex lock_;  // guards thread_
    std::thread thread_;
};

}  // namespace tolvar
