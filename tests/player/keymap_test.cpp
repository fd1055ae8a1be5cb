// The key map on its own: every key of the table, and the keys that only act with Ctrl
// alone. The player's tests drive the actions and the settling time.
#include <gtest/gtest.h>

#include "player/keymap.h"

namespace tolvar {
namespace {

TEST(KeyMap, EveryKeyAndModifier) {
    struct Case { int key; unsigned modifiers; KeyAction action; };
    const Case cases[] = {
        {'O', kCtrl, KeyAction::ChooseGame},         {'Q', kCtrl, KeyAction::Quit},
        {'O', 0, KeyAction::None},                   {'Q', 0, KeyAction::None},
        {'O', kCtrl | kShift, KeyAction::None},      {'Q', kCtrl | kAlt, KeyAction::None},
        {96, 0, KeyAction::ChooseGame},              {106, 0, KeyAction::ToggleAutoMove},
        {111, 0, KeyAction::ToggleAlbumMode},
        {'Z', 0, KeyAction::Previous},               {100, 0, KeyAction::Previous},
        {109, 0, KeyAction::Previous},               {'X', kShift, KeyAction::Play},
        {101, 0, KeyAction::Play},                   {'C', kCtrl, KeyAction::TogglePause},
        {'V', 0, KeyAction::Stop},                   {'B', 0, KeyAction::Next},
        {102, 0, KeyAction::Next},                   {107, 0, KeyAction::Next},
        {13, 0, KeyAction::PlayOrPlayRow},           {32, 0, KeyAction::PlayOrPlayRow},
        {'A', 0, KeyAction::None},                   {0, 0, KeyAction::None},
        {'M', kCtrl, KeyAction::ToggleVoices},       {'M', 0, KeyAction::None},
        {37, 0, KeyAction::SeekBack},                {39, kShift, KeyAction::SeekForward},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionOfKey(c.key, c.modifiers), c.action) << c.key << " with modifiers " << c.modifiers;

    EXPECT_FALSE(IsTransportAction(KeyAction::ChooseGame));
    EXPECT_TRUE(IsTransportAction(KeyAction::Stop));
    EXPECT_FALSE(SettlesAfter(KeyAction::Stop));
    EXPECT_TRUE(SettlesAfter(KeyAction::PlayOrPlayRow));
    EXPECT_TRUE(IsTransportAction(KeyAction::SeekForward));
    EXPECT_FALSE(SettlesAfter(KeyAction::SeekBack));
}

}  // namespace
}  // namespace tolvar
