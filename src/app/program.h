// The program's windows, made in their order (main window, track list window, Load File
// window, Options dialog) and ended in the reverse one, after the closing steps. main() runs it inside the
// single-instance guard; the end-to-end tests run the same object.
// Thread contract: GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvar {

class MainWindow;
class TrackListWindow;
class LoadWindow;
class OptionsDialog;
class FileOpener;
class FileDropFilter;

class Program {
public:
    // exeDir: the executables' folder, ending in "/"; the program folder and the user's
    // folders are chosen from it (see userfolders.h). Creates the windows; shows nothing.
    explicit Program(const std::string& exeDir);
    // The closing steps (also after Ctrl+Q), then the windows in reverse order: the track
    // list window writes its bounds, then the main window saves the settings.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the main window (its first showing shows the track list window when it was
    // left open); once it is exposed, reads the catalogue, makes the Load File window and
    // starts the music import of what changed in the ROM folders. With TOLVAR_REPORT_START
    // set, stderr gets "tolvar: window shown T", "tolvar: catalogue ready T" and "tolvar:
    // start import done T" (T: CLOCK_MONOTONIC seconds), for bench/startup_bench.py.
    void Show();

    MainWindow& mainWindow() { return *mainWindow_; }
    TrackListWindow& trackListWindow() { return *trackListWindow_; }
    // Made on first use (by Show once the main window is up, or by the first who asks):
    // reads the catalogue first.
    LoadWindow& loadWindow();
    OptionsDialog& optionsDialog() { return *optionsDialog_; }
    FileOpener& fileOpener();

    // Files and folders from outside (the command line, a second start, a drop on any of
    // the windows; absolute paths): imported when the library lacks them, then the first
    // game of them plays (see openfiles.h).
    void Open(const std::vector<std::string>& files);

private:
    void SetUpOpening();
    // Loads the set as the Load File window's OK would: at once, through the open Load
    // File window, or once a modal window that is open has gone.
    void PlayOpened(const std::string& romName);

    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<TrackListWindow> trackListWindow_;
    std::unique_ptr<LoadWindow> loadWindow_;
    std::unique_ptr<OptionsDialog> optionsDialog_;
    std::unique_ptr<FileOpener> opener_;
    std::unique_ptr<FileDropFilter> drops_;
    int openedGame_ = -1;  // what the next load takes in place of the Load File window's choice
    bool reportStart_ = false;
    bool started_ = false;

    void AfterFirstExpose();
};

}  // namespace tolvar
