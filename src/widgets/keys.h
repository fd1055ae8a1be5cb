// The window system's virtual-key codes, which the program's key tables are written in,
// from Qt's key events.
// Thread contract: GUI thread (key events).
#pragma once

class QKeyEvent;

namespace tolvar {

// 0 for a key no table uses.
int VirtualKeyOf(const QKeyEvent& event);
// Player::kShift | kCtrl | kAlt.
unsigned ModifiersOf(const QKeyEvent& event);

}  // namespace tolvar
