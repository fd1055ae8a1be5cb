// The embedded pictures, read back through Qt's resource system as the player reads
// them: sizes, and the pixels that the digits, meter and toggle code cut out by position.
// Single-threaded. Only the first test calls tolvarInitArtwork(); ctest runs each test in
// its own process, so the others show that linking the library registers the pictures.
#include "artwork_init.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

QImage load(const std::string& name) {
    return QImage(QString::fromStdString(":/artwork/" + name));
}

std::string rgb(QColor c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue());
}

std::string rgbAt(const QImage& img, int x, int y) { return rgb(img.pixelColor(x, y)); }

const std::string kDigitsBack = "230,213,180", kDigitsInk = "82,82,65";
const std::string kMeterBack = "82,82,65", kMeterTop = "230,213,180",
                  kMeterBottom = "115,106,90";
const std::string kPanel = "225,212,178";

TEST(Artwork, EveryPictureIsEmbeddedWithItsSize) {
    struct Case { std::string name; int w, h; };
    std::vector<Case> cases = {{"digits.bmp", 352, 22}, {"level.bmp", 60, 145},
                               {"icons.bmp", 132, 28}, {"rec_stay.png", 16, 14},
                               {"chip_missing.png", 16, 16}, {"chip_available.png", 16, 16}};
    for (const char* glyph : {"rec", "prev", "play", "pause", "stop", "next", "load"})
        for (const char* state : {"_up", "_disabled", "_down"})
            cases.push_back({std::string(glyph) + state + ".png", 16, 14});
    for (const char* state : {"_up", "_disabled", "_down"})
        cases.push_back({std::string("list") + state + ".png", 14, 12});

    tolvarInitArtwork();  // registering again on top of the automatic one is harmless
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = load(c.name);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), c.w);
        EXPECT_EQ(img.height(), c.h);
        if (c.name.ends_with(".png")) {
            // Glyphs sit on any button face: transparent around the shape.
            EXPECT_TRUE(img.hasAlphaChannel());
            EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
            EXPECT_EQ(img.pixelColor(c.w - 1, c.h - 1).alpha(), 0);
        }
    }
}

TEST(Artwork, DigitsStripCells) {
    const QImage img = load("digits.bmp");
    ASSERT_EQ(img.size(), QSize(352, 22));
    const QImage cell8 = img.copy(8 * 16, 0, 16, 22), cell21 = img.copy(21 * 16, 0, 16, 22),
                 cell1 = img.copy(1 * 16, 0, 16, 22);
    struct Case { const char* what; const QImage* cell; int x, y; std::string expect; };
    const Case cases[] = {
        {"8: top segment", &cell8, 8, 2, kDigitsInk},
        {"8: middle segment", &cell8, 7, 10, kDigitsInk},
        {"8: bottom segment", &cell8, 7, 18, kDigitsInk},
        {"8: upper hole", &cell8, 8, 6, kDigitsBack},
        {"dash: middle segment", &cell21, 7, 10, kDigitsInk},
        {"play icon", &img, 17 * 16 + 7, 10, kDigitsInk},
        {"stop icon", &img, 18 * 16 + 8, 10, kDigitsInk},
        {"pause: gap between the bars", &img, 19 * 16 + 8, 10, kDigitsBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgbAt(*c.cell, c.x, c.y), c.expect);
    }

    // Unlit segments are a faint print: off the background, far nearer it than the ink.
    auto faint = [](QColor c) {
        const QColor back(230, 213, 180);
        const int fromBack = std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                             std::abs(c.blue() - back.blue());
        return fromBack > 0 && fromBack < 100;
    };
    EXPECT_TRUE(faint(cell21.pixelColor(8, 2))) << "dash: top segment unlit";
    EXPECT_TRUE(faint(cell21.pixelColor(7, 18))) << "dash: bottom segment unlit";
    EXPECT_TRUE(faint(cell1.pixelColor(8, 2))) << "1: top segment unlit";

    // Every cell has ink, and its outer columns and rows are background, so cells placed
    // side by side never touch.
    for (int cell = 0; cell < 22; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        int ink = 0;
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 16; ++x) {
                const std::string c = rgbAt(img, cell * 16 + x, y);
                ink += c == kDigitsInk;
                if (x == 0 || x == 15 || y == 0 || y == 21) {
                    EXPECT_EQ(c, kDigitsBack) << x << "," << y;
                }
            }
        }
        EXPECT_GT(ink, 4);
    }
}

TEST(Artwork, LevelStripLayout) {
    const QImage img = load("level.bmp");
    ASSERT_EQ(img.size(), QSize(60, 145));
    struct Case { const char* what; int x, y; std::string expect; };
    const Case cases[] = {
        {"lowest segment (k=1), first row", 11, 142, kMeterBottom},
        {"lowest segment (k=1), second row", 18, 143, kMeterBottom},
        {"top segment (k=48)", 11, 1, kMeterTop},
        {"top segment (k=48), second row", 18, 2, kMeterTop},
        {"lit column's left edge", 10, 142, kMeterBack},
        {"lit column's right edge", 19, 1, kMeterBack},
        {"gap above k=1", 11, 141, kMeterBack},
        {"gap row 0", 11, 0, kMeterBack},
        {"row below the last segment", 11, 144, kMeterBack},
        {"peak mark of k=1", 21, 142, kMeterTop},
        {"peak mark of k=48", 28, 2, kMeterTop},
        {"peak gap", 21, 141, kMeterBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgbAt(img, c.x, c.y), c.expect);
    }

    for (int y = 0; y < 145; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        for (int x = 0; x < 10; ++x) EXPECT_EQ(rgbAt(img, x, y), kMeterBack) << "unlit column";
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(img.pixelColor(x, y), img.pixelColor(x + 30, y)) << "right half, x " << x;
    }
    // The lit column brightens from the bottom segment to the top one.
    for (int k = 2; k <= 48; ++k) {
        const QColor below = img.pixelColor(14, 145 - 3 * (k - 1));
        const QColor here = img.pixelColor(14, 145 - 3 * k);
        EXPECT_GE(here.red(), below.red()) << "k " << k;
        EXPECT_GE(here.green(), below.green()) << "k " << k;
        EXPECT_GE(here.blue(), below.blue()) << "k " << k;
        EXPECT_EQ(here, img.pixelColor(14, 146 - 3 * k)) << "k " << k;
    }
}

TEST(Artwork, ToggleIconsOnAndOff) {
    const QImage img = load("icons.bmp");
    ASSERT_EQ(img.size(), QSize(132, 28));
    // Each toggle's "on" cell is followed by its "off" cell.
    for (int toggle = 0; toggle < 3; ++toggle) {
        SCOPED_TRACE("toggle " + std::to_string(toggle));
        const QImage on = img.copy(44 * toggle, 0, 22, 28);
        const QImage off = img.copy(44 * toggle + 22, 0, 22, 28);
        // The panel shows through where nothing is drawn; the bottom left pixel is the one
        // a transparent image takes as its key colour.
        for (const QImage* cell : {&on, &off}) {
            EXPECT_EQ(rgbAt(*cell, 0, 27), kPanel);
            EXPECT_EQ(rgbAt(*cell, 21, 0), kPanel);
        }
        // Same drawing, darker when on.
        int drawn = 0, darker = 0;
        for (int y = 0; y < 28; ++y) {
            for (int x = 0; x < 22; ++x) {
                const bool onDrawn = rgbAt(on, x, y) != kPanel;
                const bool offDrawn = rgbAt(off, x, y) != kPanel;
                EXPECT_EQ(onDrawn, offDrawn) << x << "," << y;
                drawn += onDrawn;
                darker += onDrawn &&
                          on.pixelColor(x, y).lightness() < off.pixelColor(x, y).lightness();
            }
        }
        EXPECT_GT(drawn, 40);
        EXPECT_EQ(darker, drawn);
    }
}

}  // namespace
