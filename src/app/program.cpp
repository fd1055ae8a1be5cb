// Thread contract: GUI thread only.
#include "app/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

#include "app/openfiles.h"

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
    mainWindow_->SetLoadWindow([this] {
        if (openedGame_ >= 0) {
            mainWindow_->player().SelectedGame = std::exchange(openedGame_, -1);
            return;
        }
        loadWindow_->Execute();
    });
    optionsDialog_ = std::make_unique<OptionsDialog>(mainWindow_->player(), *mainWindow_->levelMeter, mainWindow_.get());
    optionsDialog_->SetRomFoldersChanged([this] { loadWindow_->RescanAfterOptions(); });
    mainWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
    loadWindow_->SetOptionsDialog([this] { optionsDialog_->exec(); });
    SetUpOpening();
}

Program::~Program() {
    drops_.reset();
    opener_.reset();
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

// ---------------------------------------------------------------- opening from outside

void Program::SetUpOpening() {
    opener_ = std::make_unique<FileOpener>(mainWindow_->player(), *loadWindow_, *mainWindow_,
                                           [this](const std::string& romName) { PlayOpened(romName); });
    drops_ = std::make_unique<FileDropFilter>([this](std::vector<std::string> files) { Open(files); });
    drops_->Watch(*mainWindow_);
    drops_->Watch(*trackListWindow_);
    drops_->Watch(*loadWindow_);
}

void Program::Open(const std::vector<std::string>& files) { opener_->Open(files); }

void Program::PlayOpened(const std::string& romName) {
    Player& p = mainWindow_->player();
    int game = -1;
    for (int i = 0; i < p.Games.GameCount() && game < 0; ++i)
        if (p.Games.Games[static_cast<std::size_t>(i)].RomName == romName) game = i;
    if (game < 0) return;
    if (loadWindow_->isVisible()) {
        // The load routine that opened the window loads the game when it has closed.
        p.SelectedGame = game;
        loadWindow_->accept();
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
