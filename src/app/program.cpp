// Thread contract: GUI thread only.
#include "app/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "app/openfiles.h"

#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "windows/optionsdialog.h"
#include "common/userfolders.h"
#include "player/player.h"

namespace tolvar {

namespace {

// With TOLVAR_REPORT_START set, the start's milestones go to stderr as
// "tolvar: MILESTONE AT" (AT: CLOCK_MONOTONIC in seconds, the clock a measuring process
// reads too): "window shown" at the main window's first expose, "catalogue ready" when the
// catalogue is read and the Load File window made, "start import done" when the start-up
// import has ended and its catalogue is in place (bench/startup_bench.py).
double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void ReportMilestone(const char* what) {
    std::fprintf(stderr, "tolvar: %s %.6f\n", what, MonotonicSeconds());
    std::fflush(stderr);
}

// The main window's first expose: reported (with TOLVAR_REPORT_START), then the rest of
// the start runs.
class FirstExpose : public QObject {
public:
    FirstExpose(QObject* parent, bool report, std::function<void()> then)
        : QObject(parent), report_(report), then_(std::move(then)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            if (report_) ReportMilestone("window shown");
            watched->removeEventFilter(this);
            deleteLater();
            then_();
        }
        return false;
    }

private:
    bool report_;
    std::function<void()> then_;
};

}  // namespace

Program::Program(const std::string& exeDir) {
    // The main window keeps tolvar.ini in the folder it is given and resolves relative
    // folders against it: the program folder of a portable copy, else the user's.
    const UserFolders folders = StartFolders(exeDir);
    if (const std::string error = MakeUserFolders(folders); !error.empty())
        std::fprintf(stderr, "tolvar: %s\n", error.c_str());
    // The catalogue is read once the main window is up (see Show).
    Player::DeferCatalogue(true);
    mainWindow_ = std::make_unique<MainWindow>(folders.settings);
    Player::DeferCatalogue(false);
    trackListWindow_ = std::make_unique<TrackListWindow>(mainWindow_->player(), mainWindow_.get());
    mainWindow_->SetTrackListWindow(trackListWindow_.get());
    mainWindow_->SetLoadWindow([this] {
        if (openedGame_ >= 0) {
            mainWindow_->player().SelectedGame = std::exchange(openedGame_, -1);
            return;
        }
        loadWindow().Execute();
    });
    optionsDialog_ = std::make_unique<OptionsDialog>(mainWindow_->player(), *mainWindow_->levelMeter, mainWindow_.get());
    // Before the Load File window exists the catalogue is still to be read, with the new folders.
    optionsDialog_->SetRomFoldersChanged([this] {
        if (loadWindow_) loadWindow_->RescanAfterOptions();
    });
    mainWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
    SetUpOpening();
}

LoadWindow& Program::loadWindow() {
    if (!loadWindow_) {
        // The catalogue first: the window is made over it.
        mainWindow_->player().LoadCatalogue();
        loadWindow_ = std::make_unique<LoadWindow>(mainWindow_->player(), mainWindow_.get());
        loadWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
        drops_->Watch(*loadWindow_);
    }
    return *loadWindow_;
}

Program::~Program() {
    drops_.reset();
    opener_.reset();
    mainWindow_->CloseDown();
    // Work posted before the end (a repaint, a late auto-move) runs while every window
    // still exists; after this nothing reaches the windows from other threads.
    QCoreApplication::processEvents();
    mainWindow_->SetOptionsDialog(nullptr);
    if (loadWindow_) loadWindow_->SetOptionsDialog(nullptr);
    optionsDialog_.reset();
    mainWindow_->SetLoadWindow(nullptr);
    loadWindow_.reset();
    mainWindow_->SetTrackListWindow(nullptr);
    trackListWindow_.reset();
    mainWindow_.reset();
}

void Program::Show() {
    const char* report = std::getenv("TOLVAR_REPORT_START");
    reportStart_ = report && *report;
    mainWindow_->show();
    // show() makes the native window; its first expose comes from the event loop. Then the
    // catalogue is read, the Load File window made over it and the import started; a window
    // never exposed (minimised, no display) gets them a little later all the same.
    QWindow* window = mainWindow_->windowHandle();
    if (window) window->installEventFilter(new FirstExpose(window, reportStart_, [this] { AfterFirstExpose(); }));
    QTimer::singleShot(window ? 1500 : 0, mainWindow_.get(), [this] { AfterFirstExpose(); });
}

void Program::AfterFirstExpose() {
    if (started_) return;
    started_ = true;
    // Queued: the exposed window is painted first.
    QTimer::singleShot(0, mainWindow_.get(), [this] {
        // What changed in the ROM folders since the last import is found in the background;
        // the catalogue of the last import serves until then.
        LoadWindow& load = loadWindow();
        if (reportStart_) ReportMilestone("catalogue ready");
        load.StartImport();
        if (!reportStart_) return;
        // The poll lives as long as the Load File window it asks.
        auto* poll = new QTimer(&load);
        QObject::connect(poll, &QTimer::timeout, poll, [&load, poll] {
            if (load.ImportRunning()) return;
            ReportMilestone("start import done");
            poll->deleteLater();
        });
        poll->start(20);
    });
}

// ---------------------------------------------------------------- opening from outside

void Program::SetUpOpening() {
    // The Load File window is watched once it is made (loadWindow()).
    drops_ = std::make_unique<FileDropFilter>([this](std::vector<std::string> files) { Open(files); });
    drops_->Watch(*mainWindow_);
    drops_->Watch(*trackListWindow_);
}

FileOpener& Program::fileOpener() {
    // Opening needs the catalogue, so the first file opened makes the Load File window.
    if (!opener_)
        opener_ = std::make_unique<FileOpener>(mainWindow_->player(), loadWindow(), *mainWindow_,
                                               [this](const std::string& romName) { PlayOpened(romName); });
    return *opener_;
}

void Program::Open(const std::vector<std::string>& files) {
    if (!files.empty()) fileOpener().Open(files);
}

void Program::PlayOpened(const std::string& romName) {
    Player& p = mainWindow_->player();
    int game = -1;
    for (int i = 0; i < p.Games.GameCount() && game < 0; ++i)
        if (p.Games.Games[static_cast<std::size_t>(i)].RomName == romName) game = i;
    if (game < 0) return;
    if (loadWindow().isVisible()) {
        // The load routine that opened the window loads the game when it has closed.
        p.SelectedGame = game;
        loadWindow().accept();
        return;
    }
    if (QApplication::activeModalWidget()) {
        // A message box or the Options dialog: its routine is under way and the load waits.
        QTimer::singleShot(200, mainWindow_.get(), [this, romName] { PlayOpened(romName); });
        return;
    }
    openedGame_ = game;
    p.ChooseGame();
    openedGame_ = -1;
}

}  // namespace tolvar
