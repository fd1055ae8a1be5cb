// The About dialog through the real main window's menu, offscreen, on a copy of the demo
// library: the version, the engine's own words, the libraries with versions and licences,
// and the folders this run uses; English and Japanese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "scratchfolder.h"
#include "windows/aboutdialog.h"
#include "windows/mainwindow.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

struct Shown {
    QString title, text, menuCaption;
};

// Opens the dialog through the menu's last item and reads it while it is up.
Shown OpenAbout(MainWindow& form) {
    Shown shown;
    emit form.popupMenu->aboutToShow();
    EXPECT_EQ(form.popupMenu->actions().back(), form.popAbout);
    shown.menuCaption = form.popAbout->text();
    QTimer::singleShot(100, [&shown] {
        auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
        if (!about) return;
        shown.title = about->windowTitle();
        shown.text = about->Text();
        about->btnClose->click();
    });
    form.popAbout->trigger();
    return shown;
}

fs::path ProgramFolder(const std::string& tag, const std::string& language) {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, tag);
    fs::create_directories(dir / "more roms");
    fs::create_directories(dir / "my waves");
    std::ofstream(dir / "tolvar.ini", std::ios::binary)
        << "LANGUAGE:=" << language << "\r\nROM_PATH:=roms;" << (dir / "more roms").string() << "\r\nWAV_PATH:=my waves\r\n";
    return dir;
}

}  // namespace

TEST(About, ShowsVersionEngineLibrariesAndTheFoldersInUse) {
    const fs::path dir = ProgramFolder("about", "EN");
    {
        MainWindow form(dir.string() + "/");
        form.show();
        const Shown shown = OpenAbout(form);
        form.CloseDown();
        EXPECT_EQ(shown.menuCaption, "&About Tolvar...");
        EXPECT_EQ(shown.title, "About Tolvar");
        const QString& t = shown.text;
        EXPECT_TRUE(t.contains("Tolvar " TOLVAR_VERSION)) << t.toStdString();
        EXPECT_TRUE(t.contains("Tolvar sound engine")) << "the engine's own name and version";
        EXPECT_TRUE(t.contains(qVersion())) << "the Qt that runs";
        for (const LibraryInfo& lib : LibrariesInUse()) {
            EXPECT_TRUE(t.contains(lib.name)) << lib.name.toStdString();
            EXPECT_TRUE(t.contains(lib.licence)) << lib.name.toStdString();
        }
        // What the build found: the libraries the program cannot be built without.
        for (const LibraryInfo& lib : LibrariesInUse())
            if (lib.name.startsWith("libgme") || lib.name == "libzip" || lib.name == "SDL2" || lib.name == "libarchive" ||
                lib.name == "zlib" || lib.name == "libadplug" || lib.name == "libdeflate")
                EXPECT_FALSE(lib.version.isEmpty()) << lib.name.toStdString();
        const QString folder = QString::fromStdString(dir.string());
        for (const QString& want : {folder + "/tolvar.ini", folder + "/library", folder + "/roms", folder + "/more roms",
                                    folder + "/my waves"})
            EXPECT_TRUE(t.contains(want)) << want.toStdString() << "\n" << t.toStdString();
    }
    fs::remove_all(dir);
}

TEST(About, JapaneseCaptions) {
    const fs::path dir = ProgramFolder("about-jp", "JP");
    {
        MainWindow form(dir.string() + "/");
        form.show();
        const Shown shown = OpenAbout(form);
        form.CloseDown();
        EXPECT_EQ(shown.menuCaption, QString::fromUtf8("Tolvar について(&A)..."));
        EXPECT_EQ(shown.title, QString::fromUtf8("Tolvar について"));
        for (const char* caption : {"サウンドエンジン", "ライブラリ", "ライセンス", "使用中のフォルダ", "設定ファイル", "WAV フォルダ"})
            EXPECT_TRUE(shown.text.contains(QString::fromUtf8(caption))) << caption;
    }
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
