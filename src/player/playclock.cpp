// Thread contract: see playclock.h.
#include "player/playclock.h"

#include <cstdio>

namespace tolvar {

namespace {
std::string TwoDigits(std::int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2d", v);
    return text;
}
}  // namespace

void PlayClock::Reset() {
    std::lock_guard g(lock_);
    running_ = false;
    reading_ = Reading{};
    due_ = 0;
}

PlayClock::Reading PlayClock::Elapsed() const {
    std::lock_guard g(lock_);
    return reading_;
}

void PlayClock::Set(std::int32_t min, std::int32_t sec, std::int32_t cs) {
    std::lock_guard g(lock_);
    SetLocked(min, sec, cs);
}

void PlayClock::SetMs(std::int64_t ms) {
    if (ms < 0) ms = 0;
    const std::int64_t cs = ms / 10;
    std::lock_guard g(lock_);
    SetLocked(static_cast<std::int32_t>(cs / 6000 % 60), static_cast<std::int32_t>(cs / 100 % 60),
              static_cast<std::int32_t>(cs % 100));
    due_ = 0;
}

std::int64_t PlayClock::Ms() const {
    std::lock_guard g(lock_);
    return (reading_.Min * 60LL + reading_.Sec) * 1000 + reading_.Cs * 10LL;
}

void PlayClock::SetLocked(std::int32_t min, std::int32_t sec, std::int32_t cs) {
    reading_.Min = min;
    reading_.Sec = sec;
    reading_.Cs = cs;
    reading_.MinText = TwoDigits(min);
    reading_.SecText = TwoDigits(sec);
}

bool PlayClock::StepLocked() {
    Reading& c = reading_;
    if (++c.Cs < 100) return false;
    c.Cs = 0;
    if (++c.Sec >= 60) {
        c.Sec = 0;
        if (++c.Min >= 60) c.Min = 0;  // the display has two digits of minutes
    }
    c.MinText = TwoDigits(c.Min);
    c.SecText = TwoDigits(c.Sec);
    return true;
}

}  // namespace tolvar
