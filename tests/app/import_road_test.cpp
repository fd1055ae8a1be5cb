// The road of a user's own music: the program starts on a ROM folder that holds packs,
// an unpacked folder and loose files besides the hand-described sets; the import finds
// them in the background, the Load File window lists them with their own tags and boards,
// reports the file it could not use, and an imported set plays in the album order of its
// generated track list, until a hand-written list takes its place. A hand-described game
// without a list stops at its real highest song. A library that cannot be written is
// reported in the same place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "app/program.h"
#include "scratchfolder.h"
#include "common/text.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::WaitFor;

namespace {

fs::path g_dir;

int RowOfSet(LoadWindow& load, Player& p, const std::string& set) {
    for (int row = 0; row < load.RowCount(); ++row)
        if (p.Games.Games[static_cast<std::size_t>(load.GameOfRow(row))].RomName == set) return row;
    return -1;
}

int GameOf(Player& p, const std::string& set) {
    for (int i = 0; i < p.Games.GameCount(); ++i)
        if (p.Games.Games[static_cast<std::size_t>(i)].RomName == set) return i;
    return -1;
}

// Ctrl+O, a click on the set's row and OK.
void Load(Program& program, const std::string& set) {
    LoadWindow& load = program.loadWindow();
    Player& p = program.mainWindow().player();
    bool chose = false;
    QTimer::singleShot(100, &load, [&] {
        const int row = RowOfSet(load, p, set);
        ASSERT_GE(row, 0) << set;
        QTest::mouseClick(load.gameList->viewport(), Qt::LeftButton, {},
                          load.gameList->visualRect(load.gameList->model()->index(row, 0)).center());
        ASSERT_TRUE(load.btnOK->isEnabled()) << set;
        QTest::mouseClick(load.btnOK, Qt::LeftButton);
        chose = true;
    });
    QTest::keyClick(&program.mainWindow(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(chose);
}

std::vector<std::string> TrackTitles(const Player& p) {
    std::vector<std::string> titles;
    for (int i = 0; i < p.TrackRowCount; ++i)
        if (p.Tracks[static_cast<std::size_t>(i)].SongNo >= 0) titles.push_back(p.Tracks[static_cast<std::size_t>(i)].Title);
    return titles;
}

}  // namespace

TEST(ImportRoad, OwnMusicFoldersBecomeGamesThatPlayInAlbumOrder) {
    ASSERT_EQ(chdir("/"), 0);
    Program program(g_dir.string() + "/");
    MainWindow& main = program.mainWindow();
    LoadWindow& load = program.loadWindow();
    Player& p = main.player();
    const int described = p.Games.GameCount();
    program.Show();

    // The first start imports in the background; the window shows the new games after it.
    const std::string aurora = "aurora_drift_tolvar_demo";
    ASSERT_TRUE(WaitFor([&] { return !load.ImportRunning() && GameOf(p, aurora) >= 0; }, 30000));
    EXPECT_GT(p.Games.GameCount(), described + 3);
    const GameEntry& game = p.Games.Games[static_cast<std::size_t>(GameOf(p, aurora))];
    EXPECT_EQ(game.Description, "Aurora Drift");
    EXPECT_EQ(game.Year, "1993");
    EXPECT_EQ(game.System, "Sega Mega Drive");
    EXPECT_EQ(game.Available, 1);
    EXPECT_EQ(game.ListMark, "Yes");
    // The board filter offers the catalogue's boards; the unplayable file is reported.
    EXPECT_GE(load.boardBox->findText("Sega Mega Drive"), 1);
    EXPECT_FALSE(load.lblReport->isHidden());
    EXPECT_TRUE(load.lblReport->text().contains("1 file could not be used"));
    for (const auto& g : p.Games.Games) {
        EXPECT_EQ(g.Description.find("Thunder Grid"), std::string::npos);
        if (g.ParentName.empty() && g.RomName.find("demo") == std::string::npos) {
            EXPECT_EQ(g.ListMark, "Yes") << g.RomName;  // every imported set has its generated list
        }
    }

    // The imported pack plays in its m3u's order, with the tags' titles and chips.
    Load(program, aurora);
    ASSERT_TRUE(WaitFor([&] { return p.Playing.load(); }, 5000));
    EXPECT_TRUE(p.HasTrackList);
    EXPECT_TRUE(p.AlbumMode());
    EXPECT_EQ(TrackTitles(p),
              (std::vector<std::string>{"Title Screen", "Harbour Stage", "Cherry Blossom Road", "Staff Roll"}));
    EXPECT_TRUE(main.lblHardware->text().contains("YM2612"));
    const int first = p.CurrentSong.load();
    QTest::keyClick(&main, Qt::Key_B);
    EXPECT_EQ(p.Tracks[static_cast<std::size_t>(p.TrackIndex)].Title, "Harbour Stage");
    EXPECT_NE(p.CurrentSong.load(), first);

    // A hand-written list of the same name wins over the generated one.
    fs::create_directories(g_dir / "lists" / "en");
    std::ofstream(g_dir / "lists" / "en" / (aurora + ".lst"), std::ios::binary) << "$main\r\n#2 Hand Title\r\n$end\r\n";
    p.ReloadTrackList();
    EXPECT_EQ(TrackTitles(p), std::vector<std::string>{"Hand Title"});

    // A hand-described game without a list: its highest song is its own, not 999.
    Load(program, "fmdemo2");
    ASSERT_TRUE(WaitFor([&] { return p.Playing.load() && p.CurrentSong.load() >= 1; }, 5000));
    EXPECT_FALSE(p.HasTrackList);
    EXPECT_EQ(p.SongMax.load(), 2);

    // A later import that finds a new set keeps the Load File window's selection on its game.
    const int nes = RowOfSet(load, p, "nesdemo");
    ASSERT_GE(nes, 0);
    load.gameList->setCurrentIndex(load.Model()->index(nes, 0));
    fs::create_directories(g_dir / "more");
    fs::copy_file(fs::path(TOLVAR_PROGRAM_DIR) / "roms" / "My Music" / "ファミコン" / "Hoshi no Carnival.nsf",
                  g_dir / "more" / "Second Carnival.nsf");
    p.Options.RomPaths.push_back((g_dir / "more").string());
    load.StartImport();
    ASSERT_TRUE(WaitFor([&] { return !load.ImportRunning() && GameOf(p, "second_carnival") >= 0; }, 30000));
    ASSERT_GE(load.SelectedRow(), 0);
    EXPECT_EQ(p.Games.Games[static_cast<std::size_t>(load.GameOfRow(load.SelectedRow()))].RomName, "nesdemo");

    // The next start takes the library as the last import left it, before any new import.
    QTimer::singleShot(0, &main, [&] { QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(ImportRoad, NextStartUsesTheLastImportAtOnce) {
    Program program(g_dir.string() + "/");
    Player& p = program.mainWindow().player();
    // The catalogue is read with the Load File window (once the main window is up), before
    // any import has run: the last import's sets are in it.
    LoadWindow& load = program.loadWindow();
    EXPECT_FALSE(load.ImportRunning());
    EXPECT_GE(GameOf(p, "aurora_drift_tolvar_demo"), 0);
    EXPECT_GE(RowOfSet(load, p, "aurora_drift_tolvar_demo"), 0);
}

// A library the import cannot write: the window says so where it reports the import.
TEST(ImportRoad, ALibraryThatCannotBeWrittenIsReportedInTheWindow) {
    std::ofstream(g_dir / "not-a-folder") << "x";
    setenv("TOLVAR_LIBRARY", (g_dir / "not-a-folder" / "library").c_str(), 1);
    {
        Program program(g_dir.string() + "/");
        LoadWindow& load = program.loadWindow();
        program.Show();
        EXPECT_TRUE(WaitFor([&] { return !load.ImportRunning() && !load.lblReport->isHidden(); }, 30000));
        EXPECT_TRUE(load.lblReport->text().contains("The library could not be written"));
    }
    unsetenv("TOLVAR_LIBRARY");
}

int main(int argc, char** argv) {
    const fs::path program = TOLVAR_PROGRAM_DIR;
    g_dir = test_support::ScratchProgramFolder(program, "import-road", true);
    fs::copy(program / "lists", g_dir / "lists", fs::copy_options::recursive);
    fs::create_directory(g_dir / "run");
    std::ofstream(g_dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\n";
    setenv("XDG_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
    setenv("TOLVAR_GAMEDB", (program / "gamedb.txt").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    PrepareEnvironment();
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fs::remove_all(g_dir);
    return result;
}
