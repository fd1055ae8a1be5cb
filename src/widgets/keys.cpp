// Thread contract: see keys.h.
#include "widgets/keys.h"

#include <QKeyEvent>

#include "player/player.h"

namespace tolvar {

int VirtualKeyOf(const QKeyEvent& event) {
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const int k = event.key();
    if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return 96 + (k - Qt::Key_0);
    if (keypad && k == Qt::Key_Asterisk) return 106;
    if (keypad && k == Qt::Key_Plus) return 107;
    if (keypad && k == Qt::Key_Minus) return 109;
    if (keypad && k == Qt::Key_Slash) return 111;
    if (k == Qt::Key_Return || k == Qt::Key_Enter) return 13;
    if (k == Qt::Key_Space) return 32;
    if (k == Qt::Key_Left) return 37;
    if (k == Qt::Key_Right) return 39;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;  // the same codes
    return 0;
}

unsigned ModifiersOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    unsigned m = 0;
    if (mods & Qt::ShiftModifier) m |= Player::kShift;
    if (mods & Qt::ControlModifier) m |= Player::kCtrl;
    if (mods & Qt::AltModifier) m |= Player::kAlt;
    return m;
}

}  // namespace tolvar
