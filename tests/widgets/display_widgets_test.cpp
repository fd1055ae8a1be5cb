// The display widgets offscreen: cells cut from the strip, the meter's columns, and a
// scroll step drawn from a thread that is not the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <thread>

#include "display/digits.h"
#include "widgets/digitsdisplay.h"
#include "widgets/displaybitmaps.h"
#include "widgets/levelmeter.h"
#include "widgets/songline.h"

namespace tolvar {
namespace {

// Cell i is filled with red 10*i; green tells the column inside the cell.
QRgb CellPixel(int cell, int x) { return qRgb(10 * cell, 10 * x, 100); }

QImage TestDigitStrip() {
    QImage strip(kDigitCellWidth * kDigitCellCount, kDigitCellHeight, QImage::Format_RGB32);
    for (int x = 0; x < strip.width(); ++x)
        for (int y = 0; y < strip.height(); ++y) strip.setPixel(x, y, CellPixel(x / 16, x % 16));
    return strip;
}

TEST(DigitsDisplay, CopiesCellsFromTheStrip) {
    DisplayBitmaps bitmaps;
    bitmaps.SetDigitStrip(TestDigitStrip());
    DigitsDisplay digits(bitmaps);

    digits.DrawDigits(DigitCells(0x1A, true, kCellPlay, "01", "05"));  // 10 cells
    QImage b = digits.BackBuffer();
    EXPECT_EQ(b.pixel(16 * 1 + 3, 0), CellPixel(kCellX, 3));
    EXPECT_EQ(b.pixel(16 * 3 + 15, 21), CellPixel(10, 15));
    EXPECT_EQ(b.pixel(16 * 4 + 8, 11), CellPixel(kCellPlay, 8));
    EXPECT_EQ(b.pixel(16 * 7 + 0, 5), CellPixel(kCellColon, 0));
    EXPECT_EQ(qAlpha(b.pixel(16 * 10 + 1, 5)), 0);  // right of the last cell: the panel shows

    // Fewer cells: the old tail is cleared.
    digits.DrawDigits(DigitCells(26, false, kCellStop, "01", "05"));  // 9 cells
    b = digits.BackBuffer();
    EXPECT_EQ(b.pixel(16 * 3 + 8, 11), CellPixel(kCellStop, 8));
    EXPECT_EQ(qAlpha(b.pixel(16 * 9 + 8, 11)), 0);

    // While a theme loads nothing is drawn.
    bitmaps.ThemeLoading = true;
    digits.DrawDigits(DigitCells(-1, false, kCellPlay, "00", "00"));
    EXPECT_EQ(digits.BackBuffer(), b);
    bitmaps.ThemeLoading = false;
}

TEST(LevelMeter, DrawsColumnsOfTheLevelStrip) {
    // Each 10-pixel column of the strip in its own colour.
    QImage strip(60, 145, QImage::Format_RGB32);
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 145; ++y) strip.setPixel(x, y, qRgb(40 * (x / 10), y, 7));
    DisplayBitmaps bitmaps;
    bitmaps.SetLevelStrip(strip);
    LevelMeter meter(bitmaps);

    std::vector<unsigned char> block = {0xFF, 0x7F, 0, 0};  // left 32767, right 0
    meter.LevelsFromBlock(block.data(), 1);
    block = {0, 0, 0, 0};
    for (int i = 0; i < 39; ++i) meter.LevelsFromBlock(block.data(), 1);
    ASSERT_TRUE(meter.DrawLV().Drawn);  // left 48, right 0

    const QImage b = meter.BackBuffer();
    EXPECT_EQ(b.pixel(5, 0), qRgb(0, 0, 7));        // left unlit above segment 48
    EXPECT_EQ(b.pixel(5, 100), qRgb(40, 100, 7));   // left lit
    EXPECT_EQ(b.pixel(5, 1), qRgb(80, 1, 7));       // left peak mark on segment 48
    EXPECT_EQ(b.pixel(18, 100), qRgb(120, 100, 7)); // right unlit
    EXPECT_EQ(qAlpha(b.pixel(11, 50)), 0);          // the gap between the bars
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(SongLine, ScrollStepOnAnotherThreadOnlyPostsTheRepaint) {
    QImage picture(376, 159, QImage::Format_RGB32);
    for (int x = 0; x < 376; ++x)
        for (int y = 0; y < 159; ++y) picture.setPixel(x, y, qRgb(x % 256, y, 50));
    DisplayBitmaps bitmaps;
    bitmaps.SetBackground(picture);

    QWidget panel;
    panel.resize(380, 163);
    SongLine line(bitmaps, &panel);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    line.setFont(font);
    line.move(47, 62);
    PaintCounter counter;
    line.installEventFilter(&counter);
    panel.show();
    QApplication::processEvents();

    // Capitals only: the bottom row (descenders) stays free of ink.
    std::string text = "#001  ";
    for (int i = 0; i < 6; ++i) text += "ABCDEFHIKLMNOTUVWXZ ";
    line.ShowLine(text);
    ASSERT_TRUE(line.Scrolling());
    EXPECT_EQ(line.Caption(), "");
    QApplication::processEvents();
    const int paintsBefore = counter.paints;

    std::thread timer([&] {
        line.ScrollStep(true);
        line.ScrollStep(true);  // every second tick draws
    });
    timer.join();

    const QImage b = line.BackBuffer();
    // The background under the label, at the label's place in the panel, then the text.
    EXPECT_EQ(b.pixel(319, 13), picture.pixel(47 + 319, 62 + 13));
    EXPECT_EQ(b.pixel(0, 13), picture.pixel(47, 62 + 13));
    int ink = 0;
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 14; ++y) ink += b.pixel(x, y) != picture.pixel(47 + x, 62 + y);
    EXPECT_GT(ink, 100);
    EXPECT_EQ(counter.paints, paintsBefore);  // no event loop has run yet

    QElapsedTimer clock;
    clock.start();
    while (counter.paints == paintsBefore && clock.elapsed() < 2000) QApplication::processEvents();
    EXPECT_GT(counter.paints, paintsBefore);

    // Without a background picture the label's box colour fills the frame. The frame is
    // redrawn only when something changed, so change the colour between two steps.
    bitmaps.SetBackground(QImage());
    line.SetBoxColour(QColor(1, 2, 3));
    line.ScrollStep(true);
    line.ScrollStep(true);
    EXPECT_EQ(line.BackBuffer().pixel(319, 13), qRgb(1, 2, 3));
}

TEST(SongLine, ShortLinesAreTheCaption) {
    DisplayBitmaps bitmaps;
    SongLine line(bitmaps);
    line.ShowLine("#001  R&B  <01:00>");
    EXPECT_FALSE(line.Scrolling());
    EXPECT_EQ(line.Caption(), "#001  R&B  <01:00>");
    line.Apply(SongNameResult{SongLineAction::Keep, "", -1, -1, 0});
    EXPECT_EQ(line.Caption(), "#001  R&B  <01:00>");
    line.Apply(SongNameResult{SongLineAction::Blank, "", -1, -1, 0});
    EXPECT_EQ(line.Caption(), " ");
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
