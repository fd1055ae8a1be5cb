// The real main window, offscreen, on a copy of the demo library: a load through the load
// routine starts the song (event 7), the display shows it, the meter moves, and a
// track's play length moves on to the next row of the album; held keys, and the settings
// save at the window's end.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "artwork_init.h"
#include "badmusic.h"
#include "demogen.h"
#include "windows/mainwindow.h"
#include "formload.h"
#include "scratchfolder.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

fs::path MakeProgramFolder() {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "mainwindow");
    fs::create_directories(dir / "lists" / "en");
    // The first song plays 1.5 s, then the album moves on over a header row.
    std::ofstream(dir / "lists" / "en" / "nesdemo.lst", std::ios::binary)
        << "$default=1\r\n$main\r\nIntro\r\n#1 Greensleeves <0:01.50>\r\nNext side\r\n#4 Sakura Sakura\r\n$end\r\n";
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\n";
    return dir;
}

using test_support::WaitFor;

using test_support::LoadSet;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(MainWindow, LoadPlaysShowsAndMovesOnAtTheTracksLength) {
    const fs::path dir = MakeProgramFolder();
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        // Before a song: transport off, dashes in the digits.
        EXPECT_FALSE(form.btnPlay->isEnabled());
        EXPECT_TRUE(form.btnLoad->isEnabled());
        EXPECT_EQ(form.size(), QSize(393, 201));
        EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        form.show();
        QTest::qWait(50);
        EXPECT_EQ(form.digitsDisplay->ShownCells(), (std::vector<int>{21, 21, 21, 18, 0, 0, 20, 0, 0}));

        int game = -1;
        for (int i = 0; i < p.Games.GameCount(); ++i)
            if (p.Games.Games[static_cast<std::size_t>(i)].RomName == "nesdemo") game = i;
        ASSERT_GE(game, 0);
        form.SetLoadWindow([&] { p.SelectedGame = game; });
        QElapsedTimer loadTime;
        loadTime.start();
        p.ChooseGame();

        // Event 7 comes from the engine's load thread, as posted work.
        ASSERT_TRUE(WaitFor([&] { return p.GameLoaded.load(); }, 60000));
        EXPECT_TRUE(form.btnPlay->isEnabled());
        EXPECT_TRUE(p.GameLoaded.load());
        EXPECT_TRUE(p.AlbumMode());
        EXPECT_EQ(p.CurrentSong.load(), 1);
        EXPECT_EQ(p.TrackIndex, 1);
        EXPECT_EQ(form.lblFile->text(), "nesdemo");
        EXPECT_EQ(form.lblHardware->text(), "RP2A03");
        EXPECT_EQ(form.lblSong->Caption(), "#1  Greensleeves  <00:01.5>");
        EXPECT_EQ(form.digitsDisplay->ShownCells(), (std::vector<int>{0, 0, 1, 17, 0, 0, 20, 0, 0}));

        // The pump starts on the next tick and the meter follows the sound.
        EXPECT_TRUE(WaitFor([&] { return form.levelMeter->Core().Motion().ShownLevelL > 0; }, 2000));
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec >= 1; }, 2000));
        EXPECT_EQ(form.digitsDisplay->ShownCells(), (std::vector<int>{0, 0, 1, 17, 0, 0, 20, 0, 1}));

        // At 00:01.50 the album moves on, past the text row.
        EXPECT_TRUE(WaitFor([&] { return p.CurrentSong.load() == 4; }, 3000));
        EXPECT_EQ(p.TrackIndex, 3);
        EXPECT_GE(loadTime.elapsed(), 1400);
        EXPECT_EQ(form.lblSong->Caption(), "#4  Sakura Sakura  ");

        // Minimised: the tick wakes for ten ticks at a time and draws nothing, the clock
        // counts on; shown again, the digits catch up at once.
        EXPECT_EQ(form.tickTimer.Batch(), 4u);
        form.showMinimized();
        QTest::qWait(20);
        EXPECT_EQ(form.tickTimer.Batch(), 10u);
        EXPECT_FALSE(p.Drawing());
        const int sec = p.ElapsedTime().Sec;
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec > sec; }, 2500));
        form.showNormal();
        QTest::qWait(20);
        EXPECT_EQ(form.tickTimer.Batch(), 4u);
        EXPECT_TRUE(p.Drawing());
        EXPECT_TRUE(WaitFor([&] { return form.digitsDisplay->ShownCells()[8] == p.ElapsedTime().Sec % 10; }, 300));

        // Pause holds the state icon; Ctrl+Q ends the loop, and the closing steps run.
        QTest::keyClick(&form, Qt::Key_C);
        EXPECT_TRUE(p.Paused.load());
        EXPECT_EQ(form.digitsDisplay->ShownCells()[3], 19);
        form.CloseDown();
        EXPECT_FALSE(p.PumpRunning.load());
        EXPECT_FALSE(form.tickTimer.Running());
    }
    // The window's end wrote the settings file.
    std::ifstream ini(dir / "tolvar.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("LANGUAGE:=EN\r\n"), std::string::npos);
    EXPECT_NE(text.find("MAIN_X:="), std::string::npos);
    fs::remove_all(dir);
}

// Music that crashes the emulator, loaded as a person would: the program goes on, says the
// load failed, and the next load plays.
TEST(MainWindow, MusicThatCrashesTheEmulatorLeavesTheProgramPlaying) {
    const fs::path dir = MakeProgramFolder();
    const std::string sets[] = {"crashgbs", "crashay", "crashhes"};
    fs::copy_file(fs::path(TOLVAR_PROGRAM_DIR) / "gamedb.txt", dir / "gamedb.txt");
    {
        std::ofstream db(dir / "gamedb.txt", std::ios::app | std::ios::binary);
        for (auto& set : sets) db << "\n[game " << set << "]\ntitle = Crash\nboard = 1\nfile = " << set << ".bin\n";
    }
    demogen::writeFile((dir / "roms" / "crashgbs.zip").string(),
                       demogen::makeZip({{"crashgbs.bin", test_support::gbsWithStack(0xE400)}}));
    demogen::writeFile((dir / "roms" / "crashay.zip").string(),
                       demogen::makeZip({{"crashay.bin", test_support::ayWithNoise(1)}}));
    demogen::writeFile((dir / "roms" / "crashhes.zip").string(),
                       demogen::makeZip({{"crashhes.bin", test_support::hesWithZeroCode(TOLVAR_SOURCE_DIR)}}));
    const std::string oldDb = std::getenv("TOLVAR_GAMEDB") ? std::getenv("TOLVAR_GAMEDB") : "";
    setenv("TOLVAR_GAMEDB", (dir / "gamedb.txt").c_str(), 1);
    std::vector<QString> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text());
            box->accept();
        }
    });
    answer.start(20);
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        form.show();
        for (auto& set : sets) {
            int game = -1;
            for (int i = 0; i < p.Games.GameCount(); ++i)
                if (p.Games.Games[static_cast<std::size_t>(i)].RomName == set) game = i;
            ASSERT_GE(game, 0) << set;
            form.SetLoadWindow([&p, game] { p.SelectedGame = game; });
            boxes.clear();
            p.ChooseGame();
            EXPECT_TRUE(WaitFor([&] { return !boxes.empty(); }, 3000)) << set;
            EXPECT_FALSE(p.GameLoaded.load()) << set;
            ASSERT_EQ(boxes.size(), 1u) << set;
            EXPECT_TRUE(boxes[0].startsWith("ROM load failure")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(QString::fromStdString(set + ".zip"))) << boxes[0].toStdString();

            LoadSet(form, "nesdemo");
            EXPECT_TRUE(WaitFor([&] { return form.levelMeter->Core().Motion().ShownLevelL > 0; }, 2000)) << set;
        }
        form.CloseDown();
    }
    if (oldDb.empty())
        unsetenv("TOLVAR_GAMEDB");
    else
        setenv("TOLVAR_GAMEDB", oldDb.c_str(), 1);
    fs::remove_all(dir);
}

// When the Load File window closes, the keys come back to the main window.
TEST(MainWindow, TheMainWindowHasTheKeysAfterTheLoadWindowCloses) {
    const fs::path dir = MakeProgramFolder();
    {
        MainWindow form(dir.string() + "/");
        form.show();
        QTest::qWait(50);
        form.SetLoadWindow([&form] {
            QDialog load(&form);
            QTimer::singleShot(50, &load, &QDialog::accept);
            load.exec();
        });
        form.player().ChooseGame();
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &form; }, 1000));
        EXPECT_TRUE(form.hasFocus() || form.isAncestorOf(QApplication::focusWidget()));
        form.CloseDown();
    }
    fs::remove_all(dir);
}

// The record button writes each song that starts to the WAV folder while it is down; it
// starts up at every start of the program.
TEST(MainWindow, RecordingWritesTheSongsThatStartToTheWavFolder) {
    const fs::path dir = MakeProgramFolder();
    const fs::path waves = dir / "my waves";
    fs::create_directories(waves);
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\nWAV_PATH:=" << waves.string() << "\r\n";
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        form.show();
        EXPECT_TRUE(form.btnRec->isEnabled());
        EXPECT_FALSE(form.btnRec->isChecked());
        form.btnRec->click();
        EXPECT_TRUE(p.Recording());
        EXPECT_TRUE(form.btnRec->isChecked());
        LoadSet(form, "nesdemo");
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec >= 1; }, 3000));
        form.btnRec->click();  // off: the file is completed now
        EXPECT_FALSE(p.Recording());
        EXPECT_FALSE(form.btnRec->isChecked());
        form.CloseDown();
    }
    const std::string wav = ReadAll(waves / "nesdemo0001.wav");
    ASSERT_GT(wav.size(), 44u + 44100u * 4 / 2) << "half a second at least";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(36, 4), "data");
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes, wav.size() - 44);
    // The song's sound: a real level, not silence.
    double sum = 0;
    const std::size_t samples = (wav.size() - 44) / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t v;
        std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
        sum += double(v) * v;
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(samples)), 300.0);
    // Nothing else was recorded after the button went up, and the next start begins with
    // it up.
    EXPECT_FALSE(fs::exists(waves / "nesdemo0004.wav"));
    {
        MainWindow form(dir.string() + "/");
        EXPECT_FALSE(form.player().Recording());
        EXPECT_FALSE(form.btnRec->isChecked());
        form.CloseDown();
    }
    fs::remove_all(dir);
}

// A held key repeats every 30 ms whatever the program does; the window system queues the
// presses. Next is held for 2.5 s: when it is let go, what comes after it in the queue
// runs within a second, and the song changes stay at most one per settling time.
TEST(MainWindow, AHeldTransportKeyLeavesTheWindowAnswering) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const fs::path dir = MakeProgramFolder();
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        form.show();
        QTest::qWait(50);
        LoadSet(form, "nesdemo");
        const std::uint64_t before = p.SongGeneration();

        std::atomic<Clock::rep> released{0}, answered{0};
        std::thread keyboard([&] {
            auto at = Clock::now();
            const auto end = at + 2500ms;
            for (bool first = true; at < end; first = false) {
                QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier,
                                                                 "b", !first));
                std::this_thread::sleep_until(at += 30ms);
            }
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b"));
            released = Clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(
                &form, [&] { answered = Clock::now().time_since_epoch().count(); }, Qt::QueuedConnection);
        });
        EXPECT_TRUE(WaitFor([&] { return answered.load() != 0; }, 20000));
        keyboard.join();
        const auto late = Clock::duration(answered.load() - released.load());
        EXPECT_LT(late, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
        const std::uint64_t changes = p.SongGeneration() - before;
        EXPECT_GE(changes, 1u);
        EXPECT_LE(changes, 2500 / 100 + 2u);  // the presses, and the first song's own end
        form.CloseDown();
    }
    fs::remove_all(dir);
}

// The settings are saved once, when the main window ends; a failed save (here the disk is
// full for the program) is shown in a message box with the path and the reason, once, and
// the settings file of the last run stays as it was.
TEST(MainWindow, AFailedSaveIsShownOnceAndKeepsTheOldFile) {
    const fs::path dir = MakeProgramFolder();
    const std::string old = ReadAll(dir / "tolvar.ini");
    std::vector<QString> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text());
            box->accept();
        }
    });
    answer.start(20);

    // A file size limit fails every write past a few bytes, for root as for anyone.
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    {
        MainWindow form(dir.string() + "/");
        form.show();
        QTest::qWait(50);
        EXPECT_TRUE(boxes.empty());
        rlimit tight = before;
        tight.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    answer.stop();

    ASSERT_EQ(boxes.size(), 1u);
    const QString ini = QString::fromStdString((dir / "tolvar.ini").string());
    EXPECT_TRUE(boxes[0].contains("Cannot save the settings to \"" + ini + "\"")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(std::strerror(EFBIG))) << boxes[0].toStdString();
    EXPECT_EQ(ReadAll(dir / "tolvar.ini"), old);
    EXPECT_FALSE(fs::exists(dir / "tolvar.ini.tmp"));
    fs::remove_all(dir);
}

// ---- The display's looks in both languages and every shipped theme.

namespace {

// A scratch program folder with the shipped themes, in `language` ("EN" or "JP").
fs::path MakeLooksFolder(const char* language) {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "looks");
    fs::copy(fs::path(TOLVAR_PROGRAM_DIR) / "theme", dir / "theme", fs::copy_options::recursive);
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=" << language << "\r\n";
    return dir;
}

// displayPanel's client as it is drawn, cut to `box` (in the client's places).
QImage PanelPart(MainWindow& form, const QRect& box) {
    const QWidget* client = form.displayPanel->Client();
    return form.displayPanel->grab().toImage().copy(QRect(client->pos(), client->size())).copy(box);
}

// The rows where a text's ink is: first and last, -1 when there is none.
struct InkRows {
    int top = -1, bottom = -1;
};

// The ink of text drawn over `blank`: pixels that moved at least a third of the way from the
// blank picture toward the text colour (a background picture stays out of it).
InkRows InkOver(const QImage& drawn, const QImage& blank, QColor text) {
    InkRows rows;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor b = blank.pixelColor(x, y), d = drawn.pixelColor(x, y);
            const int full = std::max({std::abs(text.red() - b.red()), std::abs(text.green() - b.green()),
                                       std::abs(text.blue() - b.blue())});
            const int moved = std::max({std::abs(d.red() - b.red()), std::abs(d.green() - b.green()),
                                        std::abs(d.blue() - b.blue())});
            if (full == 0 || moved * 3 < full) continue;
            if (rows.top < 0) rows.top = y;
            rows.bottom = y;
        }
    return rows;
}

// The same text drawn whole, with nothing to cut it: the rows its first `width` pixels ink.
int UncutInkHeight(const QFont& font, const QString& text, int width) {
    QImage image(width, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage blank = image;
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(0, 50), text);
    }
    const InkRows rows = InkOver(image, blank, Qt::black);
    return rows.top < 0 ? 0 : rows.bottom - rows.top + 1;
}

}  // namespace

// The song line keeps all of its text's ink inside itself, in both languages and every
// shipped theme, still or scrolling: the Japanese face is much taller than the line.
TEST(MainWindowLooks, TheSongLineCutsNoGlyphInAnyLanguageOrTheme) {
    const QString tail = QStringLiteral("  <00:07.46>");
    struct Language {
        const char* setting;
        QString line;
    } languages[] = {
        {"JP", QString::fromUtf8("\u266A\u30B0\u30EA\u30FC\u30F3\u30B9\u30EA\u30FC\u30D6\u30B9 (gjy)") + tail},
        {"EN", QStringLiteral("#1  Greensleeves (gjy)") + tail},
    };
    for (const Language& language : languages) {
        const fs::path dir = MakeLooksFolder(language.setting);
        {
            MainWindow form(dir.string() + "/");
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            for (const char* theme : {"", "Midnight", "Walnut"}) {
                form.Theme(theme);
                ASSERT_EQ(form.player().Options.ThemeName, theme);
                const QRect place = form.lblSong->geometry();
                const QColor text = Bgr(static_cast<std::uint32_t>(form.ThemeColours()[ThemeKey::TB_SONGCOLOR]));
                form.BlankSongLine();
                const QImage blank = PanelPart(form, place);
                // A short line stands still; a long one scrolls, drawn from its own strip.
                for (const QString& line : {language.line, language.line + language.line + language.line}) {
                    SCOPED_TRACE(std::string(language.setting) + " theme '" + theme + "' " +
                                 std::to_string(line.size()) + " characters");
                    form.ShowSongLine(line.toStdString());
                    const bool scrolls = form.lblSong->Scrolling();
                    EXPECT_EQ(scrolls, line.size() > language.line.size());
                    if (scrolls) {
                        form.ScrollStep(true);
                        form.ScrollStep(true);  // the first drawing step, still at the start
                    }
                    const InkRows ink = InkOver(PanelPart(form, place), blank, text);
                    ASSERT_GE(ink.top, 0);
                    EXPECT_EQ(ink.bottom - ink.top + 1, UncutInkHeight(form.lblSong->font(), line, place.width()));
                    // Inside the title box, off its frame.
                    const int border = form.ThemeColours()[ThemeKey::TB_BORDERWIDTH];
                    EXPECT_LE(place.top() + ink.bottom, form.titleBox->geometry().bottom() - border);
                    form.BlankSongLine();
                }
            }
            form.CloseDown();
        }
        fs::remove_all(dir);
    }
}

// A set name wider than the File label ends in "…" where its width in the label's font
// runs out, and the whole name is the label's tool tip; a name that fits is shown whole.
TEST(MainWindowLooks, ALongSetNameEndsInAnEllipsisWithTheWholeNameAsItsToolTip) {
    struct Case {
        const char* language;
        std::string name;
        bool cut;
    } cases[] = {
        {"EN", "nesdemo", false},
        {"EN", "superlongsetnamewithnoend_rev2_final", true},
        {"JP", "mywidefolderofmusic_4f3a9c21", true},  // set names are ASCII in both languages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = MakeLooksFolder(c.language);
        {
            MainWindow form(dir.string() + "/");
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            GameEntry game;
            game.RomName = c.name;
            form.ShowGameInfo(game);
            const QString whole = QString::fromStdString(c.name), shown = form.lblFile->text();
            const QFontMetrics metrics(form.lblFile->font());
            EXPECT_LE(metrics.horizontalAdvance(shown), form.lblFile->contentsRect().width());
            if (!c.cut) {
                EXPECT_EQ(shown, whole);
                EXPECT_TRUE(form.lblFile->toolTip().isEmpty());
            } else {
                ASSERT_TRUE(shown.endsWith(QString::fromUtf8("\u2026")));
                const QString kept = shown.chopped(1);
                EXPECT_TRUE(whole.startsWith(kept));
                // As much of the name as fits: one more letter would not.
                EXPECT_GT(metrics.horizontalAdvance(whole.left(kept.size() + 1) + QString::fromUtf8("\u2026")),
                          form.lblFile->contentsRect().width());
                EXPECT_EQ(form.lblFile->toolTip(), whole);
                // The pointer over the label asks it for its tool tip; a right click there still
                // opens the window's menu.
                const QPoint at = form.lblFile->rect().center();
                QWidget* client = form.displayPanel->Client();
                EXPECT_EQ(client->childAt(form.lblFile->geometry().center()), form.lblFile);
                QHelpEvent help(QEvent::ToolTip, at, form.lblFile->mapToGlobal(at));
                QApplication::sendEvent(form.lblFile, &help);
                EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); }, 2000));
                EXPECT_EQ(QToolTip::text(), whole);
                QToolTip::hideText();
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, form.lblFile->mapToGlobal(at));
                QApplication::sendEvent(form.lblFile, &menu);
                EXPECT_TRUE(WaitFor([&] { return form.popupMenu->isVisible(); }, 2000));
                form.popupMenu->hide();
                // Dragging there moves the window, as anywhere on the display.
                const QPoint start = form.pos();
                QTest::mousePress(form.lblFile, Qt::LeftButton, {}, at);
                for (int step = 1; step <= 4; ++step) QTest::mouseMove(form.lblFile, at + QPoint(10 * step, 8 * step));
                QTest::mouseRelease(form.lblFile, Qt::LeftButton, {}, at + QPoint(40, 32));
                EXPECT_TRUE(WaitFor([&] { return form.pos() != start; }, 2000));
            }
            form.CloseDown();
        }
        fs::remove_all(dir);
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
