// Thread contract: GUI thread only.
#include "app/program.h"

#include <QCoreApplication>

#include <cstdio>

#include "windows/mainwindow.h"
#include "windows/tracklistwindow.h"
#include "windows/loadwindow.h"
#include "windows/optionsdialog.h"
#include "common/userfolders.h"

namespace tolvar {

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
    mainWindow_->show();
    // What changed in the ROM folders since the last import is found in the background;
    // the catalogue of the last import serves until then.
    loadWindow_->StartImport();
}

}  // namespace tolvar
