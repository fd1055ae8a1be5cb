// Seeking on the real main window and engine, offscreen, on a copy of the demo library:
// Left and Right (with Shift) move in the song, a click on the position strip or on the
// time digits seeks by position, the clock takes the engine's position when the seek
// arrives, a paused song stays paused, and the album moves on when a seek passes the
// track's play length.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "display/digits.h"
#include "formload.h"
#include "scratchfolder.h"
#include "windows/mainwindow.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::LoadSet;
using test_support::WaitFor;

namespace {

fs::path MakeProgramFolder() {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "seek");
    fs::create_directories(dir / "lists" / "en");
    std::ofstream(dir / "lists" / "en" / "psgdemo.lst", std::ios::binary)
        << "$default=1\r\n$main\r\n#1 Twinkle <0:32>\r\n#3 Drunken Sailor <0:34.13>\r\n$end\r\n";
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\n";
    return dir;
}

std::int64_t ClockMs(Player& p) {
    const Player::Clock c = p.ElapsedTime();
    return (c.Min * 60LL + c.Sec) * 1000 + c.Cs * 10LL;
}

}  // namespace

TEST(MainWindowSeek, KeysStripAndDigitsSeekAndTheClockAndAlbumFollow) {
    const fs::path dir = MakeProgramFolder();
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        std::vector<qint64> arrivals;
        QObject::connect(&form, &MainWindow::seeked, [&arrivals](qint64 ms) { arrivals.push_back(ms); });
        form.show();
        form.activateWindow();
        LoadSet(form, "psgdemo");
        ASSERT_TRUE(WaitFor([&] { return p.PumpRunning.load() && ClockMs(p) > 200; }, 5000));
        EXPECT_TRUE(p.CanSeek());
        EXPECT_EQ(p.SongLengthMs(), 32000);  // the list's length is the one the player goes by
        EXPECT_TRUE(form.positionStrip->isVisible());
        ASSERT_TRUE(WaitFor([&] { return form.positionStrip->LengthKnown(); }, 1000));

        // Right: 5 s on at once; the clock takes the engine's position when it arrives.
        const std::int64_t before = ClockMs(p);
        QTest::keyClick(&form, Qt::Key_Right);
        EXPECT_GE(ClockMs(p), before + 5000);
        EXPECT_LT(ClockMs(p), before + 5500);
        ASSERT_TRUE(WaitFor([&] { return !arrivals.empty(); }, 5000));
        EXPECT_NEAR(arrivals.back(), before + 5000, 50);
        // What is heard follows: the engine's position runs on from there, as the clock does.
        QTest::qWait(600);
        EXPECT_NEAR(static_cast<double>(p.PositionMs()), static_cast<double>(ClockMs(p)), 400.0);
        EXPECT_GE(p.PositionMs(), before + 5000);

        // Shift+Right: 30 s; Left with and without Shift: back, never before the start.
        QTest::keyClick(&form, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_TRUE(WaitFor([&] { return p.CurrentSong.load() == 3; }, 3000)) << "the album moves on past the length";
        EXPECT_EQ(p.TrackIndex, 1);
        ASSERT_TRUE(WaitFor([&] { return p.PumpRunning.load() && ClockMs(p) > 100; }, 3000));
        QTest::keyClick(&form, Qt::Key_Right);
        QTest::keyClick(&form, Qt::Key_Right);
        EXPECT_GE(ClockMs(p), 10000);  // quick presses add up before the seeks arrive
        QTest::keyClick(&form, Qt::Key_Left);
        EXPECT_GE(ClockMs(p), 5000);
        EXPECT_LT(ClockMs(p), 6000);
        QTest::keyClick(&form, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_LT(ClockMs(p), 500);

        // A click halfway along the strip: half of 34.13 s.
        QTest::mouseClick(form.positionStrip, Qt::LeftButton, {}, QPoint(form.positionStrip->width() / 2, 2));
        EXPECT_NEAR(static_cast<double>(ClockMs(p)), 17065.0, 200.0);
        EXPECT_NEAR(form.positionStrip->PlayedWidth(), form.positionStrip->width() / 2, 2);
        ASSERT_TRUE(WaitFor([&] { return !arrivals.empty() && std::abs(arrivals.back() - 17065) < 200; }, 5000));

        // The time digits: their left end is the start, three quarters along is 3/4 of the
        // song; the song number's digits still switch hexadecimal numbers.
        const int cells = static_cast<int>(form.digitsDisplay->ShownCells().size());
        const int timeLeft = (cells - 5) * kDigitCellWidth;
        QTest::mouseClick(form.digitsDisplay, Qt::LeftButton, {}, QPoint(timeLeft, 10));
        EXPECT_LT(ClockMs(p), 100);
        QTest::mouseClick(form.digitsDisplay, Qt::LeftButton, {}, QPoint(timeLeft + 60, 10));
        EXPECT_NEAR(static_cast<double>(ClockMs(p)), 34130.0 * 60 / 80, 300.0);
        EXPECT_FALSE(p.HexNumbers());
        QTest::mouseClick(form.digitsDisplay, Qt::LeftButton, {}, QPoint(4, 10));
        EXPECT_TRUE(p.HexNumbers());

        // Paused: the seek moves the clock, and the song and the clock stay paused there.
        p.TogglePause();
        ASSERT_TRUE(p.Paused.load());
        arrivals.clear();
        QTest::keyClick(&form, Qt::Key_Left);
        EXPECT_NEAR(static_cast<double>(ClockMs(p)), 34130.0 * 60 / 80 - 5000, 300.0);
        ASSERT_TRUE(WaitFor([&] { return !arrivals.empty(); }, 5000));
        const std::int64_t paused = ClockMs(p);
        EXPECT_NEAR(static_cast<double>(paused), static_cast<double>(arrivals.back()), 10.0);
        QTest::qWait(400);
        EXPECT_TRUE(p.Paused.load());
        EXPECT_FALSE(p.ClockRunning());
        EXPECT_EQ(ClockMs(p), paused);

        // Stopped: nothing to seek; the keys and the strip change nothing.
        p.Stop();
        EXPECT_FALSE(p.SeekBy(5000));
        QTest::keyClick(&form, Qt::Key_Right);
        EXPECT_EQ(ClockMs(p), 0);
        EXPECT_TRUE(WaitFor([&] { return !form.positionStrip->LengthKnown(); }, 1000));
    }
    fs::remove_all(dir);
}

// Without a length in the list, the engine's length as played goes: the loop count and the
// fade of the options change it from the next song that starts.
TEST(MainWindowSeek, TheLoopCountAndFadeSetTheEnginesLength) {
    const fs::path dir = MakeProgramFolder();
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        form.show();
        LoadSet(form, "fmdemo");  // song 2 has no length in the database and no list
        ASSERT_TRUE(WaitFor([&] { return p.PumpRunning.load(); }, 5000));
        const std::int64_t twoLoops = p.SongLengthMs();
        ASSERT_GT(twoLoops, 0) << "a looping VGM has a length as played";
        p.Options.LoopCount = 3;
        p.Options.FadeMs = 5000;
        p.ApplyLoopOptions();
        p.PlaySong(p.CurrentSong.load());
        const std::int64_t threeLoops = p.SongLengthMs();
        EXPECT_GT(threeLoops, twoLoops + 3000) << "one loop more and three seconds more fade";
        // "For ever" holds only while auto-move is off: then there is no length.
        p.Options.LoopCount = 0;
        p.ApplyLoopOptions();
        p.PlaySong(p.CurrentSong.load());
        EXPECT_NEAR(static_cast<double>(p.SongLengthMs()), static_cast<double>(twoLoops + 3000), 20.0);
        p.SetAutoMove(false);
        p.PlaySong(p.CurrentSong.load());
        EXPECT_EQ(p.SongLengthMs(), 0);
        form.UpdatePositionStrip();
        EXPECT_FALSE(form.positionStrip->LengthKnown());
    }
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
