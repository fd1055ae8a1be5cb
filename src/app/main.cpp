// Tolvar's entry: the single-instance guard, the application, the main window, the
// message loop, and the closing steps before anything is released.
// Thread contract: the main thread is the GUI thread.
#include <QApplication>
#include <memory>

#include "artwork_init.h"
#include "form1.h"
#include "singleinstance.h"

int main(int argc, char** argv) {
    tolvar::SingleInstance guard;
    if (!guard.Acquired()) return 0;  // another copy runs: end without a word

    tolvar::PrepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("TolvarM1");
    tolvarInitArtwork();
    tolvar::InstallFontSubstitutions();

    auto form = std::make_unique<tolvar::TForm1>(QCoreApplication::applicationDirPath().toStdString() + "/");
    form->show();
    const int code = QApplication::exec();
    form->FormClose();  // Ctrl+Q leaves the loop without closing the window
    form.reset();
    return code;
}
