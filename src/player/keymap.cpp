// Thread contract: see keymap.h.
#include "player/keymap.h"

namespace tolvar {

namespace {
enum : int {
    kEnter = 13, kSpace = 32, kLeft = 37, kRight = 39, kB = 66, kC = 67, kM = 77, kO = 79, kQ = 81, kV = 86, kX = 88, kZ = 90,
    kNum0 = 96, kNum4 = 100, kNum5 = 101, kNum6 = 102, kMultiply = 106, kAdd = 107,
    kSubtract = 109, kDivide = 111
};
}  // namespace

KeyAction ActionOfKey(int key, unsigned modifiers) {
    if (modifiers == kCtrl) {
        if (key == kO) return KeyAction::ChooseGame;
        if (key == kQ) return KeyAction::Quit;
        if (key == kM) return KeyAction::ToggleVoices;
    }
    switch (key) {
    case kNum0: return KeyAction::ChooseGame;
    case kMultiply: return KeyAction::ToggleAutoMove;
    case kDivide: return KeyAction::ToggleAlbumMode;
    case kZ: case kNum4: case kSubtract: return KeyAction::Previous;
    case kX: case kNum5: return KeyAction::Play;
    case kC: return KeyAction::TogglePause;
    case kV: return KeyAction::Stop;
    case kB: case kNum6: case kAdd: return KeyAction::Next;
    case kEnter: case kSpace: return KeyAction::PlayOrPlayRow;
    case kLeft: return KeyAction::SeekBack;
    case kRight: return KeyAction::SeekForward;
    default: return KeyAction::None;
    }
}

bool IsTransportAction(KeyAction action) {
    switch (action) {
    case KeyAction::Previous: case KeyAction::Play: case KeyAction::TogglePause: case KeyAction::Stop:
    case KeyAction::Next: case KeyAction::PlayOrPlayRow: case KeyAction::SeekBack: case KeyAction::SeekForward:
        return true;
    default:
        return false;
    }
}

bool SettlesAfter(KeyAction action) {
    return IsTransportAction(action) && action != KeyAction::Stop && action != KeyAction::SeekBack &&
           action != KeyAction::SeekForward;
}

TransportSettling::Turn TransportSettling::Press(bool autoRepeat) {
    const auto now = now_();
    if (now >= settled_) return {};
    // One press waits at a time: more than that is no one's intent.
    if (autoRepeat || keyWaiting_) return {Turn::Drop};
    keyWaiting_ = true;
    return {Turn::Wait, std::chrono::ceil<std::chrono::milliseconds>(settled_ - now)};
}

}  // namespace tolvar
