// The whole road, as a user takes it, on the program's own windows in a temporary program
// folder holding the demo library: Ctrl+O, the Load File window (a missing set, a filter, a
// column sort, OK), the song starting, Next and Previous over text rows, a double click in
// the track list, a play length running out, Stop and Play, Ctrl+Q; then the settings file
// and the sound that SDL's disk driver captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "windows/optionsdialog.h"
#include "app/program.h"
#include "scratchfolder.h"
#include "common/text.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

fs::path g_dir;  // the program folder of this run

using test_support::WaitFor;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int RowOfSet(LoadWindow& load, Player& p, const std::string& set) {
    for (int row = 0; row < load.RowCount(); ++row)
        if (p.Games.Games[static_cast<std::size_t>(load.GameOfRow(row))].RomName == set) return row;
    return -1;
}

QPoint RowCentre(QTreeView* view, int row) {
    return view->visualRect(view->model()->index(row, 0)).center();
}

int TrackRowOfSong(const Player& p, int song) {
    for (int i = 0; i < p.TrackRowCount; ++i)
        if (p.Tracks[static_cast<std::size_t>(i)].SongNo == song) return i;
    return -1;
}

// Whether `open` shows the Options dialog (which is then cancelled).
bool OpensOptions(Program& program, const std::function<void()>& open) {
    bool shown = false;
    QTimer::singleShot(50, &program.optionsDialog(), [&] {
        shown = program.optionsDialog().isVisible();
        program.optionsDialog().reject();
    });
    open();
    return shown;
}

// Ctrl+O, then the Load File window as the user works it, ending on OK for `set`.
void LoadThroughTheWindow(Program& program, const std::string& set, const std::function<void(LoadWindow&)>& more) {
    LoadWindow& load = program.loadWindow();
    Player& p = program.mainWindow().player();
    bool chose = false;
    QTimer::singleShot(100, &load, [&] {
        EXPECT_TRUE(load.isVisible());
        more(load);
        const int row = RowOfSet(load, p, set);
        ASSERT_GE(row, 0);
        QTest::mouseClick(load.gameList->viewport(), Qt::LeftButton, {}, RowCentre(load.gameList, row));
        EXPECT_TRUE(load.btnOK->isEnabled());
        QTest::mouseClick(load.btnOK, Qt::LeftButton);
        chose = true;
    });
    QTest::keyClick(&program.mainWindow(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(chose);
    EXPECT_FALSE(load.isVisible());
    // The load ends on the engine's load thread; its events reach the window as posted work.
    EXPECT_TRUE(WaitFor([&p] { return p.GameLoaded.load(); }, 60000));
}

}  // namespace

TEST(Road, FromLoadToAutoMoveAndBackAtTheNextStart) {
    // Started from another folder: the program still finds its sets.
    ASSERT_EQ(chdir("/"), 0);
    {
        Program program(g_dir.string() + "/");
        MainWindow& main = program.mainWindow();
        TrackListWindow& list = program.trackListWindow();
        Player& p = main.player();
        program.Show();
        QTest::qWait(100);
        EXPECT_TRUE(list.isVisible());  // LIST is on by default
        // Directly below the main window's frame.
        EXPECT_EQ(list.frameGeometry().topLeft(), QPoint(main.frameGeometry().left(), main.frameGeometry().bottom() + 1));

        LoadThroughTheWindow(program, "nesdemo", [&](LoadWindow& load) {
            EXPECT_EQ(load.RowCount(), 11);
            // The missing set shows the missing icon and cannot be chosen.
            const int lost = RowOfSet(load, p, "lostdemo");
            EXPECT_EQ(p.Games.Games[static_cast<std::size_t>(load.GameOfRow(lost))].Available, 0);
            QTest::mouseClick(load.gameList->viewport(), Qt::LeftButton, {}, RowCentre(load.gameList, lost));
            EXPECT_FALSE(load.btnOK->isEnabled());
            QTest::mouseDClick(load.gameList->viewport(), Qt::LeftButton, {}, RowCentre(load.gameList, lost));
            EXPECT_TRUE(load.isVisible());
            // The maker filter narrows the list: "--", "Northwind Sound", "Tolvar Demo Works".
            load.makerBox->setFocus();
            QTest::keyClick(load.makerBox, Qt::Key_Down);
            EXPECT_EQ(load.makerBox->currentText(), "Northwind Sound");
            EXPECT_EQ(load.RowCount(), 2);
            QTest::keyClick(load.makerBox, Qt::Key_Down);
            EXPECT_EQ(load.RowCount(), 3);
            // A click on "Rom Name" sorts by it.
            QHeaderView* header = load.gameList->header();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
            std::vector<std::string> order;
            for (int row = 0; row < load.RowCount(); ++row)
                order.push_back(p.Games.Games[static_cast<std::size_t>(load.GameOfRow(row))].RomName);
            EXPECT_EQ(order, (std::vector<std::string>{"fmdemo", "fmdemo2", "nesdemo"}));
            // "&Options..." opens the Options dialog over this window.
            EXPECT_TRUE(OpensOptions(program, [&] { QTest::mouseClick(load.btnOptions, Qt::LeftButton); }));
        });

        // The song starts: transport on, digits, song line, the playing row, album mode.
        EXPECT_TRUE(main.btnPlay->isEnabled());
        EXPECT_TRUE(p.AlbumMode());
        EXPECT_EQ(p.CurrentSong.load(), 1);
        EXPECT_EQ(p.TrackIndex, TrackRowOfSong(p, 1));
        EXPECT_EQ(main.digitsDisplay->ShownCells(), (std::vector<int>{0, 0, 1, 17, 0, 0, 20, 0, 0}));
        EXPECT_EQ(main.lblSong->Caption(), "#1  Greensleeves  ");
        EXPECT_EQ(main.lblDescription->text(), "Tolvar NES Demo");
        EXPECT_EQ(list.rowList->model()->rowCount(), p.TrackRowCount);
        // The popup menu's "&Options.." opens it too.
        EXPECT_TRUE(OpensOptions(program, [&] { main.popOptions->trigger(); }));

        // Next walks the album over the blank and "Jingles" rows; Previous walks back. Each
        // key comes after the last one's settling time, as a user's presses do.
        const int settle = static_cast<int>(Player::kTransportSettle.count());
        for (int song : {4, 2, 5, 3}) {
            QTest::qWait(settle);
            QTest::keyClick(&main, Qt::Key_B);
            EXPECT_EQ(p.CurrentSong.load(), song);
        }
        EXPECT_EQ(p.TrackIndex, TrackRowOfSong(p, 3));
        QTest::qWait(settle);
        QTest::keyClick(&main, Qt::Key_Z);
        EXPECT_EQ(p.CurrentSong.load(), 5);

        // A double click on the jingle plays it; its 4.23 s run out and the album moves on
        // past the "Ending" row.
        const int jingle = TrackRowOfSong(p, 3);
        const QPoint at = list.rowList->visualRect(list.rowList->model()->index(jingle, 0)).center();
        QTest::mouseClick(list.rowList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.rowList->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(p.CurrentSong.load(), 3);
        EXPECT_EQ(p.TrackIndex, jingle);
        QElapsedTimer played;
        played.start();
        EXPECT_TRUE(WaitFor([&] { return p.CurrentSong.load() == 6; }, 8000));
        EXPECT_GE(played.elapsed(), 4000);
        EXPECT_EQ(p.TrackIndex, TrackRowOfSong(p, 6));
        EXPECT_EQ(main.lblSong->Caption(), "#6  Scarborough Fair  <00:32>");

        // Stop and Play from the track list's keys.
        list.rowList->setFocus();
        QTest::keyClick(list.rowList, Qt::Key_V);
        EXPECT_FALSE(p.Playing.load());
        EXPECT_EQ(main.digitsDisplay->ShownCells()[3], 18);
        QTest::keyClick(list.rowList, Qt::Key_X);
        EXPECT_TRUE(p.Playing.load());
        QTest::qWait(500);

        // Ctrl+Q leaves the message loop as in the program.
        QTimer::singleShot(0, &main, [&] { QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier); });
        EXPECT_EQ(QApplication::exec(), 0);
    }
    // The settings file keeps the choice, the filter, the order and the list window.
    const std::string ini = ReadFile(g_dir / "tolvar.ini");
    for (const char* line : {"SELECT:=nesdemo\r\n", "QUERY1:=Tolvar Demo Works\r\n", "QUERY2:=--\r\n",
                             "LISTVIEWSORT:=3\r\n", "LIST:=ON\r\n", "LIST_Y:="})
        EXPECT_NE(ini.find(line), std::string::npos) << line;

    // What SDL's disk driver received is music, not silence.
    const std::string raw = ReadFile(g_dir / "audio.raw");
    ASSERT_GT(raw.size(), 44100u * 4);
    double sum = 0;
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
    const std::size_t n = raw.size() / 2;
    for (std::size_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    EXPECT_GT(std::sqrt(sum / double(n)) / 32768.0, 0.02);

    // The next start opens on the same game, filter and order.
    Program again(g_dir.string() + "/");
    LoadWindow& load = again.loadWindow();
    EXPECT_EQ(load.makerBox->currentText(), "Tolvar Demo Works");
    EXPECT_EQ(load.RowCount(), 3);
    ASSERT_GE(load.SelectedRow(), 0);
    EXPECT_EQ(again.mainWindow().player().Games.Games[static_cast<std::size_t>(load.GameOfRow(load.SelectedRow()))].RomName,
              "nesdemo");
}

TEST(Road, JapaneseTitlesAndTrackList) {
    std::ofstream(g_dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=JP\r\n";
    Program program(g_dir.string() + "/");
    MainWindow& main = program.mainWindow();
    Player& p = main.player();
    program.Show();
    QTest::qWait(100);
    LoadThroughTheWindow(program, "nesdemo", [&](LoadWindow& load) {
        const int row = RowOfSet(load, p, "nesdemo");
        EXPECT_EQ(load.Model()->index(row, 0).data().toString(), QString::fromUtf8("トルバー NESデモ曲集"));
    });
    EXPECT_EQ(main.lblDescription->text(), QString::fromUtf8("トルバー NESデモ曲集"));
    // The Japanese list file is Shift-JIS; the song line carries the note mark.
    EXPECT_EQ(main.lblSong->Caption(), QString::fromUtf8("♪グリーンスリーブス  "));
    EXPECT_EQ(displayUtf8(p.Tracks[static_cast<std::size_t>(p.TrackIndex)].Title, true), "グリーンスリーブス");
}

int main(int argc, char** argv) {
    const fs::path program = TOLVAR_PROGRAM_DIR;
    g_dir = test_support::ScratchProgramFolder(program, "road");
    fs::copy(program / "lists", g_dir / "lists", fs::copy_options::recursive);
    fs::create_directory(g_dir / "run");
    setenv("XDG_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
    setenv("TOLVAR_GAMEDB", (program / "gamedb.txt").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (g_dir / "audio.raw").c_str(), 1);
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
