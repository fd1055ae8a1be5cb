// Thread contract: GUI thread only.
#include "controls/folderdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace tolvar {

namespace {
constexpr const char* kStatusName = "tolvarFolderStatus";

// The path as the program stores it: no trailing separator, except for the root.
QString Canonical(const QString& path) {
    QString p = QDir::cleanPath(path);
    return p.isEmpty() ? path : p;
}
}  // namespace

FolderDialog::FolderDialog(QWidget* owner) : owner_(owner) {}

QString FolderDialog::StatusText(QFileDialog* browser) {
    auto* status = browser ? browser->findChild<QLabel*>(kStatusName) : nullptr;
    return status ? status->text() : QString();
}

bool FolderDialog::Execute() {
    QFileDialog browser(owner_, Title);
    browser.setOption(QFileDialog::DontUseNativeDialog);
    browser.setOption(QFileDialog::ShowDirsOnly);
    browser.setFileMode(QFileDialog::Directory);
    browser.setAcceptMode(QFileDialog::AcceptOpen);

    // The top of the tree: the user's desktop namespace (home, with its places in the
    // sidebar) or the whole file system. There is no network namespace to offer here.
    const QString home = QDir::homePath();
    const QString top = RootFolder == rfDeskTop ? home : QDir::rootPath();
    browser.setSidebarUrls({QUrl::fromLocalFile(home), QUrl::fromLocalFile(QDir::rootPath())});

    // A status line under the tree with the selected folder's path.
    auto* status = new QLabel(&browser);
    status->setObjectName(kStatusName);
    status->setTextFormat(Qt::PlainText);
    if (auto* grid = qobject_cast<QGridLayout*>(browser.layout())) grid->addWidget(status, grid->rowCount(), 0, 1, -1);
    QObject::connect(&browser, &QFileDialog::currentChanged, status, [status](const QString& path) {
        status->setText(QFileInfo(path).isDir() ? Canonical(path) : QString());
    });
    QObject::connect(&browser, &QFileDialog::directoryEntered, status,
                     [status](const QString& path) { status->setText(Canonical(path)); });

    // Preselect the start folder when it exists; otherwise the tree opens at its top.
    const QFileInfo start(Folder);
    if (!Folder.isEmpty() && start.isDir()) {
        const QString path = Canonical(start.absoluteFilePath());
        const QDir parent = QFileInfo(path).dir();
        if (path == QDir::rootPath()) {
            browser.setDirectory(path);
        } else {
            browser.setDirectory(parent);
            browser.selectFile(QFileInfo(path).fileName());
        }
        status->setText(path);
    } else {
        browser.setDirectory(top);
    }

    browser_ = &browser;
    const bool confirmed = browser.exec() == QDialog::Accepted;
    browser_ = nullptr;
    if (!confirmed) return false;
    const QStringList chosen = browser.selectedFiles();
    // A choice without a path keeps Folder as it was.
    if (!chosen.isEmpty() && !chosen.first().isEmpty()) Folder = Canonical(chosen.first());
    return true;
}

}  // namespace tolvar
