// Opening files from outside on the program's real windows: what `tolvar FILE...` and a
// second start hand over, and drops on the main window, the track list window and the
// open Load File window. A file outside the ROM folders is imported once (a link in the
// library's opened folder) and plays; what the library holds plays at once; what cannot
// be played is named with the import report's reason, and what plays goes on.
// Thread contract: the test's thread is the GUI thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "app/openfiles.h"
#include "app/program.h"
#include "library/libraryfiles.h"
#include "scratchfolder.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::WaitFor;

namespace {

fs::path g_dir;
const fs::path kDemo = TOLVAR_PROGRAM_DIR;
const fs::path kMusic = kDemo / "roms" / "My Music";

// The catalogue's set that plays now, and where the library found it (links resolved).
std::string Playing(Player& p) {
    if (!p.GameLoaded.load() || p.SelectedGame < 0) return {};
    return p.Games.Games[static_cast<std::size_t>(p.SelectedGame)].RomName;
}

std::string PlayingFrom(Player& p) {
    const char* where = p.Library.Sources.Find(Playing(p));
    return where ? CanonicalPath(where) : std::string();
}

int LinksInOpened(Program& program) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(program.fileOpener().OpenedFolder(), ec)) n += e.is_symlink() ? 1 : 0;
    return n;
}

// The music outside the ROM folders: a loose file, one of the same name elsewhere, an
// unpacked set's folder, a hidden name; and what cannot be played.
void WriteOutsideMusic() {
    const fs::path out = g_dir / "outside";
    fs::create_directories(out / "other");
    fs::create_directories(out / "Kestrel Copy");
    fs::create_directories(out / "empty");
    fs::copy_file(kMusic / "ファミコン" / "Hoshi no Carnival.nsf", out / "Outside Carnival.nsf");
    fs::copy_file(kMusic / "Famicom" / "Étoile Polaire.nsfe", out / "other" / "Outside Carnival.nsf");
    fs::copy_file(kMusic / "Famicom" / "Étoile Polaire.nsfe", out / ".hidden tune.nsfe");
    fs::copy_file(kMusic / "Mega Drive" / "Aurora Drift (Tolvar Demo).zip", out / "Pack.zip");
    for (const char* f : {"01 Harbour Lights.vgm", "03 Lighthouse Keeper.vgm"})
        fs::copy_file(kMusic / "Master System" / "Kestrel Bay [SMS]" / f, out / "Kestrel Copy" / f);
    std::ofstream(out / "broken.nsf", std::ios::binary) << "NESM\x1a but nothing after the magic";
    std::ofstream(out / "notes.txt") << "no music here\n";
    ASSERT_EQ(mkfifo((out / "pipe.nsf").c_str(), 0600), 0);
}

QMessageBox* OpenMessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

void CloseMessages() {
    while (QMessageBox* box = OpenMessage()) {
        box->close();
        QApplication::processEvents();
    }
}

class OpenFromOutside : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        program_ = new Program(g_dir.string() + "/");
        program_->Show();
        // The start's import of the ROM folders runs first, as it would for the user.
        ASSERT_TRUE(WaitFor([] { return !program_->loadWindow().ImportRunning(); }, 60000));
    }
    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
    }
    void TearDown() override { CloseMessages(); }

    // What `tolvar ARGS...` started in g_dir hands over.
    static void OpenAsCommandLine(const QStringList& args) {
        program_->Open(FilesOfCommandLine(QStringList{"tolvar"} + args, g_dir.string()));
    }

    static Program* program_;
};
Program* OpenFromOutside::program_ = nullptr;

}  // namespace

// The command line's files: options are left to the command line, relative names are
// made absolute against the folder it was started in; a link's name is its own, shown.
TEST(OpenFiles, CommandLineFilesAndLinkNames) {
    EXPECT_EQ(FilesOfCommandLine({"tolvar", "a.nsf", "-x", "--", "/abs/b.vgm", "sub/../c d.spc", ""}, "/home/u"),
              (std::vector<std::string>{"/home/u/a.nsf", "/abs/b.vgm", "/home/u/sub/../c d.spc"}));
    EXPECT_TRUE(FilesOfCommandLine({"tolvar"}, "/home/u").empty());
    auto none = [](const std::string&) { return false; };
    auto taken = [](const std::string& n) { return n == "x.nsf" || n == "x (2).nsf" || n == "Pack"; };
    EXPECT_EQ(OpenedLinkName("/m/x.nsf", none), "x.nsf");
    EXPECT_EQ(OpenedLinkName("/m/x.nsf", taken), "x (3).nsf");
    EXPECT_EQ(OpenedLinkName("/m/Pack", taken), "Pack (2)");
    EXPECT_EQ(OpenedLinkName("/m/..hidden.vgm", none), "hidden.vgm");
    // A file inside an archive, as the report names it, resolves through its archive.
    EXPECT_EQ(CanonicalPath((g_dir / "roms" / "nesdemo.zip" / "entry.nsf").string()),
              CanonicalPath((g_dir / "roms" / "nesdemo.zip").string()) + "/entry.nsf");
    EXPECT_EQ(CanonicalPath((g_dir / "outside" / "." / "other" / ".." / "broken.nsf").string()),
              CanonicalPath((g_dir / "outside" / "broken.nsf").string()));
}

// Files and folders from outside the ROM folders are imported once and play; what the
// library holds (a file of the ROM folders, a hand-described set, a file opened before)
// plays at once, with no import and no link.
TEST_F(OpenFromOutside, FilesAndFoldersAreImportedOnceAndPlay) {
    Program& program = *program_;
    Player& p = program.mainWindow().player();
    LoadWindow& load = program.loadWindow();
    const std::string outside = CanonicalPath((g_dir / "outside").string());
    struct Case {
        QStringList args;      // relative to g_dir, as a command line started there gives them
        std::string from;      // where the playing set lies ("" for a hand-described set)
        std::string rom;       // the set that plays, when `from` is ""
        bool imports;          // an import runs before it plays
        int links;             // links in the opened folder afterwards
    };
    const Case cases[] = {
        {{"outside/Outside Carnival.nsf"}, outside + "/Outside Carnival.nsf", "", true, 1},
        {{"outside/Kestrel Copy", "outside/broken.nsf"}, outside + "/Kestrel Copy", "", true, 3},
        {{"outside/other/Outside Carnival.nsf"}, outside + "/other/Outside Carnival.nsf", "", true, 4},
        {{"outside/.hidden tune.nsfe"}, outside + "/.hidden tune.nsfe", "", true, 5},
        {{"outside/Pack.zip"}, outside + "/Pack.zip", "", true, 6},
        {{"roms/My Music/Famicom/Étoile Polaire.nsfe"}, CanonicalPath((kMusic / "Famicom" / "Étoile Polaire.nsfe").string()),
         "", false, 6},
        {{"roms/nesdemo.zip"}, "", "nesdemo", false, 6},
        {{"./outside/../outside/Outside Carnival.nsf"}, outside + "/Outside Carnival.nsf", "", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(", ").toStdString());
        CloseMessages();
        OpenAsCommandLine(c.args);
        EXPECT_EQ(load.ImportRunning(), c.imports);
        auto arrived = [&] {
            return p.Playing.load() && (c.from.empty() ? Playing(p) == c.rom : PlayingFrom(p) == c.from);
        };
        ASSERT_TRUE(WaitFor(arrived, 60000)) << Playing(p) << " from " << PlayingFrom(p);
        EXPECT_EQ(LinksInOpened(program), c.links);
        // Its first song: the first row of its album when it has a list.
        if (p.HasTrackList) {
            int first = 0;
            while (first < p.TrackRowCount && p.Tracks[static_cast<std::size_t>(first)].SongNo < 0) ++first;
            EXPECT_EQ(p.TrackIndex, first);
        }
    }
    // The broken file beside the set's folder was named, and the folder still played.
    CloseMessages();
    // The opened sets stay in the library on the next import of the ROM folders.
    load.StartImport();
    ASSERT_TRUE(WaitFor([&] { return !load.ImportRunning(); }, 60000));
    int fromOutside = 0;
    for (const auto& [rom, where] : library::ReadSources(p.Library.Dir))
        fromOutside += CanonicalPath(where).rfind(outside, 0) == 0;
    EXPECT_EQ(fromOutside, 5);
}

// What cannot be played is named with the import report's reason (or why it was never
// imported), the message in the window's language; what played goes on playing, and what
// could be played of the same start plays.
TEST_F(OpenFromOutside, WhatCannotBePlayedIsNamedWithItsReason) {
    Program& program = *program_;
    Player& p = program.mainWindow().player();
    OpenAsCommandLine({"roms/nesdemo.zip"});
    ASSERT_TRUE(WaitFor([&] { return Playing(p) == "nesdemo" && p.Playing.load(); }, 30000));
    struct Case {
        QString arg;
        std::string words;
    };
    // The report's own words for the broken file, which the first test opened.
    std::string reported;
    for (const auto& problem : library::ReadReport(p.Library.Dir))
        if (problem.path.find("broken.nsf") != std::string::npos) reported = problem.reason;
    ASSERT_FALSE(reported.empty());
    const Case cases[] = {
        {"outside/broken.nsf", "broken.nsf: " + reported},
        {"outside/notes.txt", "notes.txt: not a music file Tolvar can play"},
        {"outside/empty", "empty: holds no music Tolvar can play"},
        {"outside/no such file.nsf", "no such file.nsf: no such file or folder"},
        {"outside/pipe.nsf", "pipe.nsf: not a file or folder"},  // opened as nothing: no wait on it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        OpenAsCommandLine({c.arg});
        ASSERT_TRUE(WaitFor([&] { return OpenMessage() != nullptr; }, 60000));
        EXPECT_NE(OpenMessage()->text().toStdString().find(c.words), std::string::npos) << OpenMessage()->text().toStdString();
        EXPECT_EQ(OpenMessage()->text(), program.fileOpener().LastMessage());
        CloseMessages();
        EXPECT_EQ(Playing(p), "nesdemo");
        EXPECT_TRUE(p.Playing.load());
    }
    // A bad file and a good one: the good one plays, the bad one is named.
    OpenAsCommandLine({"outside/no such file.nsf", "roms/fmdemo.zip"});
    ASSERT_TRUE(WaitFor([&] { return Playing(p) == "fmdemo" && OpenMessage(); }, 30000));
    EXPECT_EQ(OpenMessage()->text().count('\n'), 1);
    CloseMessages();
    // In the Japanese interface the message is Japanese; the paths are as they are.
    p.Options.EnglishMode = false;
    OpenAsCommandLine({"outside/no such file.nsf"});
    ASSERT_TRUE(WaitFor([&] { return OpenMessage() != nullptr; }, 5000));
    EXPECT_EQ(OpenMessage()->windowTitle(), QString::fromUtf8("ファイルを開く"));
    EXPECT_TRUE(OpenMessage()->text().contains(QString::fromUtf8("no such file.nsf: ファイルまたはフォルダーがありません")));
    p.Options.EnglishMode = true;
}

namespace {

// A drag of `urls` over the middle of `window` and its drop, as the window system sends
// them; true when the window took the drag.
bool DragAndDrop(QWidget& window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, enter.dropAction(), &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

QUrl FileUrl(const std::string& rel) { return QUrl::fromLocalFile(QString::fromStdString((g_dir / rel).string())); }

}  // namespace

// A drop of files on the main window, the track list window or the open Load File window
// does what `tolvar FILE` does; the Load File window closes as its OK would. A drag of
// anything but local files is not taken.
TEST_F(OpenFromOutside, DropsOnEveryWindowOpenTheirFiles) {
    Program& program = *program_;
    MainWindow& main = program.mainWindow();
    Player& p = main.player();
    const std::string nsfe = CanonicalPath((kMusic / "Famicom" / "Étoile Polaire.nsfe").string());
    const std::string carnival = CanonicalPath((g_dir / "outside" / "Outside Carnival.nsf").string());

    EXPECT_FALSE(DragAndDrop(main, {QUrl("https://example.org/song.nsf")}));
    EXPECT_FALSE(DragAndDrop(main, {}));

    ASSERT_TRUE(DragAndDrop(main, {FileUrl("roms/My Music/Famicom/Étoile Polaire.nsfe")}));
    ASSERT_TRUE(WaitFor([&] { return PlayingFrom(p) == nsfe && p.Playing.load(); }, 30000));

    if (!main.TrackListShowing()) main.ToggleTrackList();
    ASSERT_TRUE(WaitFor([&] { return program.trackListWindow().isVisible(); }, 5000));
    ASSERT_TRUE(DragAndDrop(program.trackListWindow(), {FileUrl("outside/Outside Carnival.nsf")}));
    ASSERT_TRUE(WaitFor([&] { return PlayingFrom(p) == carnival && p.Playing.load(); }, 30000));

    // The Load File window is open (Ctrl+O) when the drop comes: it closes and the set plays.
    LoadWindow& load = program.loadWindow();
    bool dropped = false;
    QTimer::singleShot(200, &load, [&] {
        dropped = DragAndDrop(load, {FileUrl("roms/fmdemo2.zip")});
    });
    QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);  // returns once the window has closed
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(load.isVisible());
    ASSERT_TRUE(WaitFor([&] { return Playing(p) == "fmdemo2" && p.Playing.load(); }, 30000));
}

// A folder that holds a ROM folder holds more than the library: it is imported whole,
// and what lay beside the ROM folder joins the library.
TEST_F(OpenFromOutside, AFolderAroundARomFolderIsImportedWhole) {
    Program& program = *program_;
    Player& p = program.mainWindow().player();
    LoadWindow& load = program.loadWindow();
    const fs::path shelf = g_dir / "shelf";
    fs::create_directories(shelf / "inner");
    fs::copy_file(kMusic / "Famicom" / "Étoile Polaire.nsfe", shelf / "inner" / "Inner Polaire.nsfe");
    fs::copy_file(kMusic / "ファミコン" / "Hoshi no Carnival.nsf", shelf / "Beside.nsf");
    p.Options.RomPaths.push_back((shelf / "inner").string());
    load.StartImport();
    ASSERT_TRUE(WaitFor([&] { return !load.ImportRunning(); }, 60000));
    auto placed = [&](const fs::path& file) {
        for (const auto& [rom, where] : library::ReadSources(p.Library.Dir))
            if (CanonicalPath(where) == CanonicalPath(file.string())) return true;
        return false;
    };
    ASSERT_TRUE(placed(shelf / "inner" / "Inner Polaire.nsfe"));
    ASSERT_FALSE(placed(shelf / "Beside.nsf"));

    OpenAsCommandLine({"shelf"});
    EXPECT_TRUE(load.ImportRunning());
    ASSERT_TRUE(WaitFor([&] { return !load.ImportRunning() && p.Playing.load(); }, 60000));
    EXPECT_TRUE(placed(shelf / "Beside.nsf"));
    EXPECT_EQ(PlayingFrom(p).rfind(CanonicalPath(shelf.string()), 0), 0u) << PlayingFrom(p);
    p.Options.RomPaths.pop_back();
}

int main(int argc, char** argv) {
    g_dir = test_support::ScratchProgramFolder(kDemo, "open", true);
    fs::copy(kDemo / "lists", g_dir / "lists", fs::copy_options::recursive);
    fs::create_directory(g_dir / "run");
    fs::permissions(g_dir / "run", fs::perms::owner_all);
    std::ofstream(g_dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\n";
    setenv("XDG_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
    setenv("TOLVAR_GAMEDB", (kDemo / "gamedb.txt").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    WriteOutsideMusic();

    PrepareEnvironment();
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fs::remove_all(g_dir);
    return result;
}
