// Tolvar's entry: the single-instance guard, the application, the windows, the message
// loop, and the closing steps before anything is released.
// Thread contract: the main thread is the GUI thread.
#include <QApplication>

#include "artwork_init.h"
#include "form1.h"
#include "program.h"
#include "singleinstance.h"

int main(int argc, char** argv) {
    tolvar::SingleInstance guard;
    if (!guard.Acquired()) return 0;  // another copy runs: end without a word

    tolvar::PrepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("TolvarM1");
    // The main window's close ends the program itself (see TForm1::closeEvent).
    QApplication::setQuitOnLastWindowClosed(false);
    tolvarInitArtwork();
    tolvar::InstallFontSubstitutions();

    int code = 0;
    {
        tolvar::Program program(QCoreApplication::applicationDirPath().toStdString() + "/");
        program.Show();
        code = QApplication::exec();
    }  // Ctrl+Q leaves the loop without closing a window: the program's end closes
    return code;
}
