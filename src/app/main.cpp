// Tolvar's entry: the single-instance guard, the application, the windows, the message
// loop, and the closing steps before anything is released. `tolvar FILE...` opens the
// files (see openfiles.h); a second start hands them to the copy that runs.
// Thread contract: the main thread is the GUI thread.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "windows/mainwindow.h"
#include "app/commandline.h"
#include "app/mpris.h"
#include "app/openfiles.h"
#include "app/program.h"
#include "app/signalexit.h"
#include "app/singleinstance.h"

namespace {

// The files named on the command line; Qt has taken its own options out by now.
std::vector<std::string> CommandLineFiles() {
    return tolvar::FilesOfCommandLine(QCoreApplication::arguments(), QFile::encodeName(QDir::currentPath()).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = tolvar::AnswerCommandLine(argc, argv); code >= 0) return code;
    tolvar::SingleInstance guard;
    if (!guard.Acquired()) {
        // Another copy runs: the person wants to see it, so it comes to the front, and it
        // opens the files given here (made absolute, as this start's folder is not its own).
        QCoreApplication app(argc, argv);
        tolvar::SingleInstance::AskRunningToOpen(CommandLineFiles());
        return 0;
    }

    tolvar::PrepareEnvironment();
    tolvar::KeepSignalsFromSdl();
    QApplication app(argc, argv);
    QApplication::setApplicationName("TolvarM1");
    // The main window's close ends the program itself (see MainWindow::closeEvent).
    QApplication::setQuitOnLastWindowClosed(false);
    tolvar::InstallFontSubstitutions();
    const std::vector<std::string> files = CommandLineFiles();

    // A logout, `kill` or Ctrl+C ends the program as closing its window does: the settings
    // are saved, the engine stops cleanly. The handlers stay until the saving is over, so
    // a second signal cannot cut it short.
    // A modal window (a message box, the Load File window) is closed first and the end
    // comes once its routine has returned: that routine goes on after the window's end
    // and may still call the engine, which must not be shut down under it.
    tolvar::Program* running = nullptr;
    std::function<void()> end = [&running, &end] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QTimer::singleShot(100, end);
            return;
        }
        if (running) running->mainWindow().close();
        QCoreApplication::exit(0);
    };
    // Nobody may be there to answer a box (a logout, a service manager): the end shows
    // none, and what the save could not do goes to stderr.
    bool signalled = false;
    tolvar::SignalExit onSignal([&running, &end, &signalled](int) {
        signalled = true;
        if (running) running->mainWindow().EndUnattended();
        end();
    });

    int code = 0;
    {
        tolvar::Program program(QCoreApplication::applicationDirPath().toStdString() + "/");
        running = &program;
        // A signal while the windows were made (during a start-up message box) came
        // before the loop that exit() ends: the program ends here instead.
        if (signalled) {
            program.mainWindow().EndUnattended();
            running = nullptr;
            return 0;
        }
        tolvar::RaiseChannel raise([&program] { tolvar::RaiseProgramWindows(program.mainWindow()); },
                                   [&program](std::vector<std::string> given) {
                                       tolvar::RaiseProgramWindows(program.mainWindow());
                                       program.Open(given);
                                   });
        tolvar::Mpris mpris(program.mainWindow(), [&program] { tolvar::RaiseProgramWindows(program.mainWindow()); });
        program.Show();
        program.Open(files);
        code = QApplication::exec();
        running = nullptr;
    }  // Ctrl+Q leaves the loop without closing a window: the program's end closes
    return code;
}
