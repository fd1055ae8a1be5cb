// AboutDialog: what this copy of Tolvar is and what it is made of: its version, the sound
// engine's own name and version, the libraries with their versions and licences, and the
// folders in use (program folder, settings file, library, ROM folders, WAV folder).
// Thread contract: GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace tolvar {

class Player;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(Player& player, QWidget* parent = nullptr);

    // The whole text as plain text, as the dialog shows it.
    QString Text() const;

    QLabel* heading;
    QTextBrowser* details;
    QPushButton* btnClose;
};

// One library the program is built on: its name, its version (the one built against, or
// the one running where the library tells it) and its licence.
struct LibraryInfo {
    QString name, version, licence;
};
std::vector<LibraryInfo> LibrariesInUse();

}  // namespace tolvar
