// The real main window, offscreen, on a copy of the demo library: a load through the load
// routine starts the song (event 7), the display shows it, the meter moves, and a
// track's play length moves on to the next row of the album.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "form1.h"
#include "scratchfolder.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

fs::path MakeProgramFolder() {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "form1");
    fs::create_directories(dir / "lists" / "en");
    // The first song plays 1.5 s, then the album moves on over a header row.
    std::ofstream(dir / "lists" / "en" / "nesdemo.lst", std::ios::binary)
        << "$default=1\r\n$main\r\nIntro\r\n#1 Greensleeves <0:01.50>\r\nNext side\r\n#4 Sakura Sakura\r\n$end\r\n";
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\n";
    return dir;
}

using test_support::WaitFor;

}  // namespace

TEST(TForm1, LoadPlaysShowsAndMovesOnAtTheTracksLength) {
    const fs::path dir = MakeProgramFolder();
    {
        TForm1 form(dir.string() + "/");
        Player& p = form.player();
        // Before a song: transport off, dashes in the digits.
        EXPECT_FALSE(form.btnPlay->isEnabled());
        EXPECT_TRUE(form.btnLoad->isEnabled());
        EXPECT_EQ(form.size(), QSize(393, 201));
        form.show();
        QTest::qWait(50);
        EXPECT_EQ(form.PaintBox1->ShownCells(), (std::vector<int>{21, 21, 21, 18, 0, 0, 20, 0, 0}));

        int game = -1;
        for (int i = 0; i < p.Games.GameCount(); ++i)
            if (p.Games.Games[static_cast<std::size_t>(i)].RomName == "nesdemo") game = i;
        ASSERT_GE(game, 0);
        form.SetLoadWindow([&] { p.SelectedGame = game; });
        QElapsedTimer loadTime;
        loadTime.start();
        p.btnLoadClick();

        // Event 7 arrived inside the load.
        EXPECT_TRUE(form.btnPlay->isEnabled());
        EXPECT_TRUE(p.GameLoaded.load());
        EXPECT_TRUE(p.AlbumMode());
        EXPECT_EQ(p.CurrentSong.load(), 1);
        EXPECT_EQ(p.TrackIndex, 1);
        EXPECT_EQ(form.lblZip->text(), "nesdemo");
        EXPECT_EQ(form.lblHardware->text(), "RP2A03");
        EXPECT_EQ(form.lblSong->Caption(), "#1  Greensleeves  <00:01.5>");
        EXPECT_EQ(form.PaintBox1->ShownCells(), (std::vector<int>{0, 0, 1, 17, 0, 0, 20, 0, 0}));

        // The pump starts on the next tick and the meter follows the sound.
        EXPECT_TRUE(WaitFor([&] { return form.PaintBox2->Core().Motion().ShownLevelL > 0; }, 2000));
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec >= 1; }, 2000));
        EXPECT_EQ(form.PaintBox1->ShownCells(), (std::vector<int>{0, 0, 1, 17, 0, 0, 20, 0, 1}));

        // At 00:01.50 the album moves on, past the text row.
        EXPECT_TRUE(WaitFor([&] { return p.CurrentSong.load() == 4; }, 3000));
        EXPECT_EQ(p.TrackIndex, 3);
        EXPECT_GE(loadTime.elapsed(), 1400);
        EXPECT_EQ(form.lblSong->Caption(), "#4  Sakura Sakura  ");

        // Pause holds the state icon; Ctrl+Q ends the loop, and the closing steps run.
        QTest::keyClick(&form, Qt::Key_C);
        EXPECT_TRUE(p.Paused.load());
        EXPECT_EQ(form.PaintBox1->ShownCells()[3], 19);
        form.FormClose();
        EXPECT_FALSE(p.PumpRunning.load());
        EXPECT_FALSE(form.MMTimer2.Running());
    }
    // The window's end wrote the settings file.
    std::ifstream ini(dir / "tolvar.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("LANGUAGE:=EN\r\n"), std::string::npos);
    EXPECT_NE(text.find("MAIN_X:="), std::string::npos);
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
