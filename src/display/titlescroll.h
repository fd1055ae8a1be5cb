// The song line's scroll: a line wider than its label waits 0.8 s, then moves left one
// pixel every second tick, either round and round (keepScroll) or once.
// Thread contract: Show, Blank and Click come from the GUI thread, Step from the timer
// thread; every method may be called from any thread. One small mutex guards the state
// and is never held while text is measured, so the GUI thread never waits on drawing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tolvar {

enum class ScrollState {
    Still,         // the caption holds the line (or " "); nothing scrolls
    Scrolling,     // the caption is empty; the scroll draws the line
    ScrolledOnce,  // the line passed once; the caption holds it, a click scrolls it again
};

// What the label shows between two scroll steps.
struct ScrollView {
    ScrollState State = ScrollState::Still;
    std::string Caption;
    std::string SongTitle;
    std::uint64_t Generation = 0;
};

// One step's result. When Draw is set, the text SongTitle + kScrollSeparator + SongTitle is
// to be drawn at x = X. Finished: a once-only scroll has ended and the caption now holds
// the line; the frame need not be drawn.
struct ScrollFrame {
    bool Draw = false;
    int X = 0;
    bool Finished = false;
    std::string SongTitle;
    std::uint64_t Generation = 0;  // of the line this frame belongs to
};

inline constexpr const char* kScrollSeparator = "    ***    ";
inline constexpr int kSongLabelWidth = 320;
// Ticks a new line stands still before it moves.
inline constexpr int kScrollWaitTicks = 80;

class TitleScroll {
public:
    // Width in pixels of a UTF-8 text in the label's font.
    using WidthFn = std::function<int(const std::string&)>;

    // A new line: it scrolls when lineWidth is above labelWidth, else it is the caption.
    void Show(const std::string& line, int lineWidth, int labelWidth = kSongLabelWidth);
    // The line shows one space and nothing scrolls (no track, or a game being loaded).
    void Blank();
    // A click on the label: scrolls a line that scrolled once and stopped, at once.
    // Returns whether it did.
    bool Click();
    // One timer tick. widthOf measures SongTitle + kScrollSeparator, only on drawing ticks.
    ScrollFrame Step(bool keepScroll, const WidthFn& widthOf);

    bool Scrolling() const { return scrolling_.load(std::memory_order_acquire); }
    ScrollView View() const;
    // Bumped by Show, Blank and Click: a frame of an older line is stale.
    std::uint64_t Generation() const;

    // Counters, for tests.
    int ScrollPos() const;
    int ScrollWait() const;
    int ScrollTick() const;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> scrolling_{false};  // written under mutex_, read without it
    std::string caption_;
    std::string songTitle_;
    int scrollPos_ = 0;
    int scrollTick_ = 0;
    int scrollWait_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace tolvar
