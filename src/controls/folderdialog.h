// FolderDialog: lets the user choose a folder in a directory browser (Qt's own file
// dialog in directory mode, so it behaves the same on every desktop). It preselects the
// start folder when that exists, shows the selected folder's path in a status line while
// the user moves through the tree, and hands back the chosen folder's path.
// Thread contract: GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QFileDialog;

namespace tolvar {

class FolderDialog {
public:
    enum RootFolder { rfDrives = 0, rfDeskTop = 1, rfNetWork = 2 };

    // owner: the window the browser is modal over.
    explicit FolderDialog(QWidget* owner);

    RootFolder RootFolder = rfDrives;
    // Before Execute the folder to preselect; after a confirmed Execute the chosen one.
    QString Folder;
    QString Title = QString::fromUtf8("フォルダーを選択して下さい。");

    // True when the user confirmed a choice. A drive-root-like choice ("/") keeps its
    // trailing separator; any other folder has none.
    bool Execute();

    // The dialog while Execute runs (tests drive it), else nullptr.
    QFileDialog* Browser() const { return browser_; }
    // The status line's text.
    static QString StatusText(QFileDialog* browser);

private:
    QWidget* owner_;
    QFileDialog* browser_ = nullptr;
};

}  // namespace tolvar
