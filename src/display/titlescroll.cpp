// Thread contract: as stated in titlescroll.h.
#include "display/titlescroll.h"

namespace tolvar {

void TitleScroll::Show(const std::string& line, int lineWidth, int labelWidth) {
    std::lock_guard lock(mutex_);
    ++generation_;
    if (lineWidth > labelWidth) {
        caption_.clear();
        scrollPos_ = 0;
        scrollTick_ = 0;
        scrollWait_ = 0;
        songTitle_ = line;
        scrolling_.store(true, std::memory_order_release);
    } else {
        scrolling_.store(false, std::memory_order_release);
        scrollWait_ = 0;
        caption_ = line;
        songTitle_.clear();
    }
}

void TitleScroll::Blank() {
    std::lock_guard lock(mutex_);
    ++generation_;
    caption_.assign(1, ' ');  // one space, as the Load action leaves it
    songTitle_.clear();
    scrolling_.store(false, std::memory_order_release);
}

bool TitleScroll::Click() {
    std::lock_guard lock(mutex_);
    if (songTitle_.empty() || scrolling_.load(std::memory_order_relaxed)) return false;
    ++generation_;
    caption_.clear();
    scrollPos_ = 0;
    // One tick short of a drawing step; scrollWait_ is still at the top from the last
    // pass, so the line moves on the next tick without the wait.
    scrollTick_ = 1;
    scrolling_.store(true, std::memory_order_release);
    return true;
}

ScrollFrame TitleScroll::Step(bool keepScroll, const WidthFn& widthOf) {
    ScrollFrame frame;
    if (!scrolling_.load(std::memory_order_acquire)) return frame;
    {
        std::lock_guard lock(mutex_);
        if (!scrolling_.load(std::memory_order_relaxed)) return frame;
        ++scrollWait_;
        ++scrollTick_;
        if (scrollTick_ < 2) return frame;
        scrollTick_ = 0;
        if (scrollWait_ > kScrollWaitTicks) {
            scrollWait_ = kScrollWaitTicks;
            --scrollPos_;
        }
        frame.Draw = true;
        frame.X = scrollPos_;
        frame.SongTitle = songTitle_;  // this step's own copy
        frame.Generation = generation_;
    }

    const int loopWidth = widthOf ? widthOf(frame.SongTitle + kScrollSeparator) : 0;

    std::lock_guard lock(mutex_);
    if (generation_ != frame.Generation) return frame;  // a new line came meanwhile
    if (loopWidth + frame.X < 0) {
        // The first copy and the separator have left the label; the second copy stands
        // where the first began.
        if (keepScroll) {
            scrollPos_ = 0;
            scrollWait_ = 0;
        } else {
            scrolling_.store(false, std::memory_order_release);
            caption_ = songTitle_;
            frame.Finished = true;
        }
    }
    return frame;
}

ScrollView TitleScroll::View() const {
    std::lock_guard lock(mutex_);
    ScrollView v;
    v.State = scrolling_.load(std::memory_order_relaxed) ? ScrollState::Scrolling
              : songTitle_.empty()                      ? ScrollState::Still
                                                        : ScrollState::ScrolledOnce;
    v.Caption = caption_;
    v.SongTitle = songTitle_;
    v.Generation = generation_;
    return v;
}

std::uint64_t TitleScroll::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

int TitleScroll::ScrollPos() const {
    std::lock_guard lock(mutex_);
    return scrollPos_;
}

int TitleScroll::ScrollWait() const {
    std::lock_guard lock(mutex_);
    return scrollWait_;
}

int TitleScroll::ScrollTick() const {
    std::lock_guard lock(mutex_);
    return scrollTick_;
}

}  // namespace tolvar
