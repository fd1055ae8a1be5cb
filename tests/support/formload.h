// Loads a demo set through the main window's load routine, as the Load File window's OK
// would, for the tests that drive the real main window.
// Thread contract: the test's thread is the GUI thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scratchfolder.h"
#include "windows/mainwindow.h"

namespace tolvar::test_support {

inline void LoadSet(MainWindow& form, const std::string& set) {
    Player& p = form.player();
    int game = -1;
    for (int i = 0; i < p.Games.GameCount(); ++i)
        if (p.Games.Games[static_cast<std::size_t>(i)].RomName == set) game = i;
    ASSERT_GE(game, 0);
    form.SetLoadWindow([&p, game] { p.SelectedGame = game; });
    p.ChooseGame();
    // The load ends on the engine's load thread; its events reach the window as posted work.
    ASSERT_TRUE(WaitFor([&p] { return p.GameLoaded.load(); }, 60000));
}

}  // namespace tolvar::test_support
