// The size grip: its ridges, its place in the corner, and the sizing loop it starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "controls/sizegrip.h"

using tolvar::SizeGrip;

TEST(SizeGrip, RidgesSitInTheBottomRightCorner) {
    QWidget window;
    window.resize(100, 80);
    SizeGrip grip(&window);
    grip.resize(14, 18);
    grip.PlaceInCorner();
    EXPECT_EQ(grip.geometry(), QRect(86, 62, 14, 18));
    QImage picture(14, 18, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    grip.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPalette& pal = grip.palette();
    const QColor face = pal.color(QPalette::Button), shadow = pal.color(QPalette::Dark),
                 light = pal.color(QPalette::Light);
    struct Pixel {
        int x, y;
        QColor colour;  // invalid: nothing painted
    } pixels[] = {
        // Ridge a = 0 starts in the corner: face, two shadows, highlight along the bottom row.
        {13, 17, face}, {12, 17, shadow}, {11, 17, shadow}, {10, 17, light},
        {13, 16, shadow}, {13, 14, light},  // the lines run up to the right edge
        {9, 17, face},                      // ridge a = 4
        {13, 6, light},                     // ridge a = 8: its highlight ends here
        {13, 5, QColor()}, {0, 0, QColor()}, {1, 17, QColor()},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        if (p.colour.isValid())
            EXPECT_EQ(picture.pixel(p.x, p.y), p.colour.rgb());
        else
            EXPECT_EQ(picture.pixelColor(p.x, p.y).alpha(), 0);
    }
}

TEST(SizeGrip, DraggingSizesTheWindowDownToItsMinimumAndTheGripFollows) {
    QWidget window;
    window.setMinimumSize(80, 60);
    window.resize(120, 100);
    SizeGrip grip(&window);
    window.show();
    QTest::mousePress(&grip, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(grip.Sizing());
    QTest::mouseMove(&grip, QPoint(35, 25));
    EXPECT_EQ(window.size(), QSize(150, 120));
    EXPECT_EQ(grip.geometry(), QRect(138, 108, 12, 12));
    QTest::mouseMove(&grip, QPoint(-200, -200));
    EXPECT_EQ(window.size(), QSize(80, 60));
    QTest::mouseRelease(&grip, Qt::LeftButton, {}, QPoint(-200, -200));
    EXPECT_FALSE(grip.Sizing());
    // The owner may adjust each proposed frame (edge snapping).
    grip.SetSizingFilter([](const QRect& r) { return QRect(r.topLeft(), QSize(200, r.height())); });
    QTest::mousePress(&grip, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&grip, QPoint(6, 6));
    EXPECT_EQ(window.width(), 200);
    QTest::mouseRelease(&grip, Qt::LeftButton, {}, QPoint(6, 6));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
