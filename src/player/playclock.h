// The playback clock: minutes, seconds and hundredths behind one mutex, with the
// two-digit texts of the minutes and the seconds that the digits display shows.
// Thread contract: any thread. The timer thread advances it; the GUI thread resets,
// starts, pauses and sets it; anyone reads it. Running is an atomic of its own, so start
// and pause never wait for a tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tolvar {

class PlayClock {
public:
    struct Reading {
        std::int32_t Cs = 0, Sec = 0, Min = 0;
        std::string MinText = "00", SecText = "00";
    };

    // Stopped at 00:00.00.
    void Reset();
    void Start() { running_ = true; }
    void Pause() { running_ = false; }
    bool Running() const { return running_.load(); }

    Reading Elapsed() const;
    // Sets the time (tests and benchmarks start the clock near an edge).
    void Set(std::int32_t min, std::int32_t sec, std::int32_t cs);

    // One hundredth on a running clock; false, and no call, on a stopped one. `decide`
    // sees the new reading and whether a second passed with the lock still held, so no
    // reset can come between the step and what is decided on it.
    template <class Decide>
    bool Advance(Decide&& decide) {
        std::lock_guard g(lock_);
        if (!running_.load()) return false;
        const bool secondPassed = StepLocked();
        decide(static_cast<const Reading&>(reading_), secondPassed);
        return true;
    }

private:
    bool StepLocked();  // true when a second passed (the texts changed)

    mutable std::mutex lock_;  // guards reading_
    Reading reading_;
    std::atomic<bool> running_{false};
};

}  // namespace tolvar
