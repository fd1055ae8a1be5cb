// Thread contract: GUI thread only.
#include "windows/aboutdialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtGlobal>

#include "common/userfolders.h"
#include "player/player.h"
#include "soundengine.h"

namespace tolvar {

namespace {

// Versions of the libraries as pkg-config found them at build time; "" when it did not.
#ifndef TOLVAR_VERSION
#define TOLVAR_VERSION ""
#endif
#ifndef TOLVAR_GME_VERSION
#define TOLVAR_GME_VERSION ""
#endif
#ifndef TOLVAR_LIBZIP_VERSION
#define TOLVAR_LIBZIP_VERSION ""
#endif
#ifndef TOLVAR_SDL2_VERSION
#define TOLVAR_SDL2_VERSION ""
#endif
#ifndef TOLVAR_LIBARCHIVE_VERSION
#define TOLVAR_LIBARCHIVE_VERSION ""
#endif
#ifndef TOLVAR_UNARR_VERSION
#define TOLVAR_UNARR_VERSION ""
#endif
#ifndef TOLVAR_LIBDEFLATE_VERSION
#define TOLVAR_LIBDEFLATE_VERSION ""
#endif
#ifndef TOLVAR_ADPLUG_VERSION
#define TOLVAR_ADPLUG_VERSION ""
#endif
#ifndef TOLVAR_ZLIB_VERSION
#define TOLVAR_ZLIB_VERSION ""
#endif

// The literals are UTF-8 in the source, so Japanese text needs no escapes. The language is chosen
// at each call, so texts already placed in a widget keep the language they were made with.
QString Tr(bool english, const char* en, const char* jp) { return english ? QString::fromUtf8(en) : QString::fromUtf8(jp); }

QString Bytes(const std::string& bytes) { return QString::fromLocal8Bit(bytes.data(), static_cast<int>(bytes.size())); }

// A folder as the program uses it: relative ones resolve against the settings folder.
QString Resolved(const std::string& appDir, const std::string& path) {
    // An empty path counts as ".", which resolves to the settings folder itself. With an appDir of
    // "/data/app/", "roms" gives "/data/app/roms" and "../roms" gives "/data/roms", while an
    // absolute path is only cleaned. cleanPath works on the text alone, so a folder that does not
    // exist still gets a row.
    const QString p = Bytes(path.empty() ? std::string(".") : path);
    return QDir::cleanPath(QFileInfo(p).isAbsolute() ? p : QDir(Bytes(appDir)).filePath(p));
}

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

std::vector<LibraryInfo> LibrariesInUse() {
    // QT_VERSION_STR is fixed when this file is compiled, while qVersion() asks the Qt library
    // loaded now. When the two differ, the row shows both. The other rows know only their
    // build-time macros.
    const QString builtQt = QT_VERSION_STR, runningQt = qVersion();
    return {
        {"Qt", runningQt == builtQt ? runningQt : runningQt + " (built with " + builtQt + ")", "LGPL-3.0"},
        {"libgme (Game_Music_Emu)", TOLVAR_GME_VERSION, "LGPL-2.1-or-later"},
        {"libzip", TOLVAR_LIBZIP_VERSION, "BSD-3-Clause"},
        {"SDL2", TOLVAR_SDL2_VERSION, "Zlib"},
        {"libarchive", TOLVAR_LIBARCHIVE_VERSION, "BSD-2-Clause"},
        {"libunarr", TOLVAR_UNARR_VERSION, "LGPL-3.0-or-later"},
        {"libdeflate", TOLVAR_LIBDEFLATE_VERSION, "MIT"},
        {"libadplug", TOLVAR_ADPLUG_VERSION, "LGPL-2.1-or-later"},
        {"zlib", TOLVAR_ZLIB_VERSION, "Zlib"},
    };
}

// Language, engine and folders are read once, here. A later change to any of them shows only in a
// newly built dialog.
AboutDialog::AboutDialog(Player& player, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    const bool english = player.EnglishMode();
    setWindowTitle(Tr(english, "About Tolvar", "Tolvar について"));

    heading = new QLabel(this);
    heading->setTextFormat(Qt::RichText);
    heading->setText("<b>Tolvar " + Escaped(TOLVAR_VERSION) + "</b><br>" +
                     Tr(english, "A game-music player for the Linux desktop", "Linux デスクトップ用ゲーム音楽プレーヤー"));

    // The engine's own words: its name, version and the number of games it knows.
    QString engine = QString::fromStdString(player.Engine().getInfoStr(M1SND_STR_ENGINE, 0)).trimmed();
    // One enclosing pair of parentheses is removed: "(Name 1.0)" has 10 characters, so mid(1, 8)
    // leaves "Name 1.0". A bare "()" becomes empty and so falls through to the text for an engine
    // that is not started.
    if (engine.startsWith('(') && engine.endsWith(')')) engine = engine.mid(1, engine.size() - 2);
    if (engine.isEmpty()) engine = Tr(english, "(not started)", "(起動していません)");

    QString html = "<h4>" + Tr(english, "Sound engine", "サウンドエンジン") + "</h4><p>" + Escaped(engine) + "</p>";
    html += "<h4>" + Tr(english, "Libraries", "ライブラリ") + "</h4><table>";
    html += "<tr><th align=left>" + Tr(english, "Library", "ライブラリ") + "</th><th align=left>" +
            Tr(english, "Version", "バージョン") + "</th><th align=left>" + Tr(english, "Licence", "ライセンス") +
            "</th></tr>";
    // An empty version is replaced before escaping. The &nbsp; pairs stay outside Escaped, which
    // would otherwise turn them into visible text; they keep the columns apart.
    for (const LibraryInfo& lib : LibrariesInUse())
        html += "<tr><td>" + Escaped(lib.name) + "&nbsp;&nbsp;</td><td>" +
                Escaped(lib.version.isEmpty() ? Tr(english, "unknown", "不明") : lib.version) + "&nbsp;&nbsp;</td><td>" +
                Escaped(lib.licence) + "</td></tr>";
    html += "</table>";

    const UserFolders& folders = ActiveFolders();
    const std::string& appDir = player.AppDir;
    // Appends to html through the reference capture, so rows appear in the order of the calls, and
    // each call has to come between the opening and closing table tags. Values are escaped because
    // a folder name may hold "<" or "&"; the caption is not, so pass fixed text only. An empty
    // list still gives a row, with an empty second cell.
    const auto row = [&](const QString& caption, const QStringList& values) {
        html += "<tr><td valign=top>" + caption + "&nbsp;&nbsp;</td><td>";
        for (int i = 0; i < values.size(); ++i) html += (i ? "<br>" : "") + Escaped(values[i]);
        html += "</td></tr>";
    };
    html += "<h4>" + Tr(english, "Folders in use", "使用中のフォルダ") + "</h4><table>";
    row(Tr(english, "Program folder", "プログラムフォルダ"),
        {Resolved(appDir, folders.program.empty() ? appDir : folders.program)});
    // The file name is joined without a separator, so appDir has to end in a slash.
    row(Tr(english, "Settings file", "設定ファイル"), {Resolved(appDir, appDir + "tolvar.ini")});
    row(Tr(english, "Library", "ライブラリフォルダ"), {Resolved(appDir, player.Library.Dir)});
    QStringList roms;
    for (const std::string& dir : player.Options.RomPaths) roms << Resolved(appDir, dir);
    row(Tr(english, "ROM folders", "ROM フォルダ"), roms);
    row(Tr(english, "WAV folder", "WAV フォルダ"), {Resolved(appDir, player.Options.WavPath)});
    html += "</table>";

    details = new QTextBrowser(this);
    details->setOpenLinks(false);
    details->setHtml(html);
    details->setMinimumSize(460, 360);

    btnClose = new QPushButton(Tr(english, "Close", "閉じる"), this);
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    // The stretch of 1 gives extra height to the details, which scroll when the text is longer.
    layout->addWidget(details, 1);
    layout->addWidget(btnClose, 0, Qt::AlignRight);
}

QString AboutDialog::Text() const { return heading->text() + "\n" + details->toPlainText(); }

}  // namespace tolvar
