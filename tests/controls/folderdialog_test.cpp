// The folder picker: preselection, the status line, the chosen path's form, Cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "controls/folderdialog.h"

using tolvar::FolderDialog;

namespace {
// Runs Execute and, from inside its loop, `drive` on the open browser.
bool ExecuteWith(FolderDialog& d, const std::function<void(QFileDialog&)>& drive) {
    QTimer::singleShot(0, [&] {
        ASSERT_NE(d.Browser(), nullptr);
        drive(*d.Browser());
    });
    return d.Execute();
}
}  // namespace

TEST(FolderDialog, PreselectsAnExistingFolderAndReturnsItWithoutTrailingSeparator) {
    char tmpl[] = "/tmp/tolvar-folder-XXXXXX";
    const QString dir = QString::fromLocal8Bit(mkdtemp(tmpl));
    QDir().mkpath(dir + "/roms");
    QWidget owner;
    FolderDialog d(&owner);
    d.Folder = dir + "/roms/";
    d.Title = "Select ROM path.";
    QString shownStatus, title;
    EXPECT_TRUE(ExecuteWith(d, [&](QFileDialog& b) {
        title = b.windowTitle();
        shownStatus = FolderDialog::StatusText(&b);
        EXPECT_EQ(b.selectedFiles().value(0), dir + "/roms");
        static_cast<QDialog&>(b).accept();
    }));
    EXPECT_EQ(title, "Select ROM path.");
    EXPECT_EQ(shownStatus, dir + "/roms");
    EXPECT_EQ(d.Folder, dir + "/roms");
    QDir(dir).removeRecursively();
}

TEST(FolderDialog, CancelKeepsTheFolderAndTheRootKeepsItsSeparator) {
    QWidget owner;
    FolderDialog d(&owner);
    d.Folder = "/no/such/folder";
    EXPECT_FALSE(ExecuteWith(d, [&](QFileDialog& b) {
        EXPECT_EQ(b.directory().absolutePath(), QDir::rootPath());  // a missing start: the top
        b.reject();
    }));
    EXPECT_EQ(d.Folder, "/no/such/folder");

    d.Folder = "/";
    EXPECT_TRUE(ExecuteWith(d, [&](QFileDialog& b) {
        b.selectFile("/");
        static_cast<QDialog&>(b).accept();
    }));
    EXPECT_EQ(d.Folder, "/");

    d.RootFolder = FolderDialog::rfDeskTop;
    d.Folder.clear();
    EXPECT_FALSE(ExecuteWith(d, [&](QFileDialog& b) {
        EXPECT_EQ(b.directory().absolutePath(), QDir::homePath());
        b.reject();
    }));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
