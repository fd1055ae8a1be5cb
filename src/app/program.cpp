// Thread contract: GUI thread only.
#include "app/program.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "windows/optionsdialog.h"
#include "common/userfolders.h"

namespace tolvar {

namespace {

// With TOLVAR_REPORT_START set, the start's milestones go to stderr as
// "tolvar: MILESTONE AT" (AT: CLOCK_MONOTONIC in seconds, the clock a measuring process
// reads too): "window shown" at the main window's first expose, "start import done" when
// the start-up import has ended and its catalogue is in place (bench/startup_bench.py).
double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void ReportMilestone(const char* what) {
    std::fprintf(stderr, "tolvar: %s %.6f\n", what, MonotonicSeconds());
    std::fflush(stderr);
}

class FirstExposeReport : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            ReportMilestone("window shown");
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

}  // namespace

Program::Program(const std::string& exeDir) {
    // The main window keeps tolvar.ini in the folder it is given and resolves relative
    // folders against it: the program folder of a portable copy, else the user's.
    const UserFolders folders = StartFolders(exeDir);
    if (const std::string error = MakeUserFolders(folders); !error.empty())
        std::fprintf(stderr, "tolvar: %s\n", error.c_str());
    mainWindow_ = std::make_unique<MainWindow>(folders.settings);
    trackListWindow_ = std::make_unique<TrackListWindow>(mainWindow_->player(), mainWindow_.get());
    mainWindow_->SetTrackListWindow(trackListWindow_.get());
    loadWindow_ = std::make_unique<LoadWindow>(mainWindow_->player(), mainWindow_.get());
    mainWindow_->SetLoadWindow([this] { loadWindow_->Execute(); });
    optionsDialog_ = std::make_unique<OptionsDialog>(mainWindow_->player(), *mainWindow_->levelMeter, mainWindow_.get());
    optionsDialog_->SetRomFoldersChanged([this] { loadWindow_->RescanAfterOptions(); });
    mainWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
    loadWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
}

Program::~Program() {
    mainWindow_->CloseDown();
    // Work posted before the end (a repaint, a late auto-move) runs while every window
    // still exists; after this nothing reaches the windows from other threads.
    QCoreApplication::processEvents();
    mainWindow_->SetOptionsDialog(nullptr);
    loadWindow_->SetOptionsDialog(nullptr);
    optionsDialog_.reset();
    mainWindow_->SetLoadWindow(nullptr);
    loadWindow_.reset();
    mainWindow_->SetTrackListWindow(nullptr);
    trackListWindow_.reset();
    mainWindow_.reset();
}

void Program::Show() {
    const char* report = std::getenv("TOLVAR_REPORT_START");
    const bool reportStart = report && *report;
    mainWindow_->show();
    // show() makes the native window; its first expose comes from the event loop.
    if (reportStart)
        if (QWindow* window = mainWindow_->windowHandle()) window->installEventFilter(new FirstExposeReport(window));
    // What changed in the ROM folders since the last import is found in the background;
    // the catalogue of the last import serves until then.
    loadWindow_->StartImport();
    if (reportStart) {
        auto* poll = new QTimer(mainWindow_.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            if (loadWindow_->ImportRunning()) return;
            ReportMilestone("start import done");
            poll->deleteLater();
        });
        poll->start(20);
    }
}

}  // namespace tolvar
