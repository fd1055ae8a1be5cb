// The playback clock: minutes, seconds and hundredths behind one mutex, with the
// two-digit texts of the minutes and the seconds that the digits display shows. It counts
// the song's time: at a tempo other than the normal one a tick moves it by more or less
// than a hundredth, and a seek sets it to the position the engine reached.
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
    // Sets the time from milliseconds of the song (a seek); minutes wrap at 60 as the
    // display's two digits do.
    void SetMs(std::int64_t ms);
    // The time in milliseconds (to the hundredth).
    std::int64_t Ms() const;
    // Song time per tick in thousandths of a hundredth: 1000 is the normal tempo.
    void SetRate(std::int32_t thousandths) { rate_ = thousandths; }

    // One tick of a running clock: a hundredth at the normal tempo, more or fewer at
    // another; false, and no call, on a stopped one. `decide` sees each hundredth the
    // clock reaches and whether a second passed, with the lock still held, so no reset can
    // come between a step and what is decided on it.
    template <class Decide>
    bool Advance(Decide&& decide) {
        std::lock_guard g(lock_);
        if (!running_.load()) return false;
        for (due_ += rate_.load(); due_ >= 1000; due_ -= 1000) {
            const bool secondPassed = StepLocked();
            decide(static_cast<const Reading&>(reading_), secondPassed);
        }
        return true;
    }

private:
    bool StepLocked();  // true when a second passed (the texts changed)
    void SetLocked(std::int32_t min, std::int32_t sec, std::int32_t cs);

    mutable std::mutex lock_;  // guards reading_ and due_
    Reading reading_;
    std::int32_t due_ = 0;     // song time owed to the clock, thousandths of a hundredth
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> rate_{1000};
};

}  // namespace tolvar
