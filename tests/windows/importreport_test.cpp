// The import report dialog, offscreen (or on the display it is given): a row per file the
// import could not use, each row in one font whatever scripts its path holds, and a long
// path shortened in its middle so that the reason stays in view. The test thread is the GUI
// thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QRawFont>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <set>

#include "artwork_init.h"
#include "scratchfolder.h"
#include "widgets/textline.h"
#include "windows/importreport.h"
#include "windows/mainwindow.h"

using namespace tolvar;

namespace {

const QString kEllipsis = QString::fromUtf8("\u2026");

// The faces Qt draws `text` in with `font`, fallbacks included.
std::set<QString> FacesOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::set<QString> faces;
    for (const QGlyphRun& run : layout.glyphRuns()) faces.insert(run.rawFont().familyName());
    return faces;
}

// The columns where a picture differs clearly from its background.
struct Span {
    int left = -1, right = -1;
};
Span InkColumns(const QImage& image, const QRect& area, QColor background) {
    Span span;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                          std::abs(c.blue() - background.blue())}) < 60)
                continue;
            if (span.left < 0) span.left = x;
            span.right = x;
            break;
        }
    return span;
}

}  // namespace

TEST(ElidePath, KeepsTheFirstFolderAndTheLastPartsThatFit) {
    const QFont font("Tahoma", 9);
    const QFontMetrics fm(font);
    const QString path = "/home/user/music/very/long/file.vgz";
    auto width = [&](const QString& s) { return fm.horizontalAdvance(s); };
    struct Case {
        QString path;
        int width;
        QString shown;
    } cases[] = {
        {path, width(path), path},                                                    // fits
        {path, width("/home/…/very/long/file.vgz"), "/home/…/very/long/file.vgz"},     // two folders fit
        {path, width("/home/…/very/long/file.vgz") - 1, "/home/…/long/file.vgz"},     // one less
        {path, width("/home/…/file.vgz"), "/home/…/file.vgz"},
        {path, width("/home/…/file.vgz") - 1, "…/file.vgz"},                          // the name alone
        {"music/a/b/c/song.nsf", width("music/…/c/song.nsf"), "music/…/c/song.nsf"},  // relative
        {"/x/" + QString(40, 'n') + ".vgz", width("/x/nnnn"), fm.elidedText("/x/" + QString(40, 'n') + ".vgz",
                                                                             Qt::ElideMiddle, width("/x/nnnn"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QString shown = ElidePath(c.path, fm, c.width);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(width(shown), c.width);
    }
}

// Paths and reasons in Latin letters, kana and kanji, read as UTF-8 or (in Japanese) as
// CP932: every row is drawn in one face, so no line mixes two fonts' shapes and heights.
TEST(ImportReportDialog, EveryRowIsDrawnInOneFont) {
    const std::vector<library::ImportProblem> problems = {
        {"/home/user/music/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/\xE6\x9B\xB2.vgz", "\xE5\xA3\x8A\xE3\x82\x8C\xE3\x81\x9F file"},
        {"/home/user/music/plain.vgz", "the file is cut short"},
        // Not UTF-8: CP932 in Japanese; in English CP1252, whose marks only the Latin faces have.
        {"/home/user/music/\x83\x51\x81\x5B\x83\x80.vgz", "not a music file"},
    };
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        ImportReportDialog box(problems, "cannot write /home/user/\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x83\xA9\xE3\x83\xAA",
                               japanese);
        ASSERT_EQ(box.list->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem* item = box.list->topLevelItem(i);
            SCOPED_TRACE(item->text(0).toStdString());
            std::set<QString> row;
            for (int column : {0, 1}) {
                // The item's own font, else the list's.
                const QVariant own = item->data(column, Qt::FontRole);
                row.merge(FacesOf(item->text(column), own.isValid() ? own.value<QFont>() : box.list->font()));
            }
            EXPECT_EQ(row.size(), 1u);
        }
        ASSERT_NE(box.errorLine, nullptr);
        EXPECT_EQ(FacesOf(box.errorLine->text(), box.errorLine->font()).size(), 1u);
    }
    // Latin texts alone keep the dialog's own font.
    ImportReportDialog plain({{"/home/user/a.vgz", "not a music file"}}, "", false);
    EXPECT_EQ(plain.list->font(), plain.font());
    EXPECT_EQ(plain.errorLine, nullptr);
}

// At the report's own size a path far wider than it keeps its first folder and its file
// name, "…" between them, the whole path in its tool tip; the reason is in view whole.
TEST(ImportReportDialog, ALongPathGivesWayToTheReason) {
    const QString folders = "/home/user/music/" + QString("a-folder-with-a-long-name/").repeated(12);
    const std::string path = (folders + "file.vgz").toStdString();
    const std::string reason = "not a music file (no known header)";
    // The long path in the second row, clear of the current row's focus frame.
    ImportReportDialog box({{"/home/user/short.vgz", "empty"}, {path, reason}}, "", false);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.size(), QSize(ImportReportDialog::kDefaultWidth, ImportReportDialog::kDefaultHeight));

    QTreeWidget& list = *box.list;
    const QFontMetrics fm(list.font());
    const int room = list.viewport()->width();
    const QModelIndex reasonCell = list.model()->index(1, 1), fileCell = list.model()->index(1, 0);
    const QRect reasonRect = list.visualRect(reasonCell), fileRect = list.visualRect(fileCell);
    EXPECT_GE(reasonRect.left(), 0);
    EXPECT_LE(reasonRect.left() + fm.horizontalAdvance(QString::fromStdString(reason)), room);

    // The reason's ink is in view; the path's ends where its shortened text does.
    const QImage image = list.viewport()->grab().toImage();
    const QColor background = image.pixelColor(room - 2, fileRect.bottom() + 30);
    const Span reasonInk = InkColumns(image, reasonRect & image.rect(), background);
    ASSERT_GE(reasonInk.left, 0);
    EXPECT_LT(reasonInk.right, room);
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const QString shown = ElidePath(QString::fromStdString(path), fm, fileRect.width() - 2 * margin);
    EXPECT_TRUE(shown.startsWith("/home/" + kEllipsis + "/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/file.vgz")) << shown.toStdString();
    const Span fileInk = InkColumns(image, fileRect, background);
    ASSERT_GE(fileInk.left, 0);
    EXPECT_NEAR(fileInk.right - fileInk.left + 1, fm.horizontalAdvance(shown), 3);

    // The pointer over the shortened path shows all of it.
    const QPoint at = fileRect.center();
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_TRUE(test_support::WaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text().toStdString(), path);
    QToolTip::hideText();

    // A short path is shown whole, beside the same reason column.
    const QModelIndex shortCell = list.model()->index(0, 0);
    EXPECT_EQ(list.visualRect(shortCell).width(), fileRect.width());
    EXPECT_GE(fileRect.width(), fm.horizontalAdvance("/home/user/short.vgz"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();  // the faces the program draws with
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
