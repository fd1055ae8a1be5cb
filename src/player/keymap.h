// The key map: which of the player's actions a key asks for, and the settling rule that
// spaces the song-changing keys so the engine has a moment between song changes.
// Thread contract: GUI thread only (key events and what they post back); no locks.
#pragma once

#include <chrono>
#include <functional>

namespace tolvar {

// Key codes are the window system's virtual keys (widgets/keys.h makes them).
enum KeyModifiers : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

enum class KeyAction {
    None,
    ChooseGame,       // Ctrl+O, keypad 0
    Quit,             // Ctrl+Q
    ToggleAutoMove,   // keypad *
    ToggleAlbumMode,  // keypad /
    ToggleVoices,     // Ctrl+M: the Voices window
    // The transport: only while its buttons are enabled.
    Previous,         // Z, keypad 4, keypad -
    Play,             // X, keypad 5
    TogglePause,      // C
    Stop,             // V
    Next,             // B, keypad 6, keypad +
    PlayOrPlayRow,    // Enter, Space: the selected track row when there is a list
    SeekBack,         // Left: 5 s back in the song (Shift: 30 s)
    SeekForward,      // Right: 5 s on (Shift: 30 s)
};

// How far Left and Right move in the song.
inline constexpr int kSeekStepMs = 5000;
inline constexpr int kSeekBigStepMs = 30000;

// Ctrl+O, Ctrl+Q and Ctrl+M need Ctrl alone; the other keys act whatever the modifiers.
KeyAction ActionOfKey(int key, unsigned modifiers);
// Acts only while the transport is enabled.
bool IsTransportAction(KeyAction action);
// Changes the song or its state, so the engine settles after it (Stop and the seeks do
// not: a seek keeps the song, and a held arrow key moves on at the key's own pace).
bool SettlesAfter(KeyAction action);

// The engine needs a moment between song changes. Sleeping on the GUI thread would hold
// it, and a held key's repeats would queue up behind the sleeps faster than they are
// handled; so a press that comes too soon waits for its turn instead, one at a time, and
// repeats that come too soon are dropped.
class TransportSettling {
public:
    static constexpr std::chrono::milliseconds kSettle{100};
    // The clock the settling time is measured on (steady_clock::now unless a test sets one).
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(SteadyNow now) { now_ = std::move(now); }

    struct Turn {
        enum Kind { Act, Wait, Drop } kind = Act;
        std::chrono::milliseconds wait{0};  // Wait: press the key again after this
    };
    // A settling key was pressed. Act: act now, then call Acted. Wait: the caller posts the
    // key again after `wait` and calls WaitOver when it runs. Drop: take the key, do nothing.
    Turn Press(bool autoRepeat);
    void Acted() { settled_ = now_() + kSettle; }
    void WaitOver() { keyWaiting_ = false; }

private:
    SteadyNow now_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point settled_{};
    bool keyWaiting_ = false;  // a pressed key waits for the settling time to pass
};

}  // namespace tolvar
