// The built-in pictures. Each function draws into a fresh image and returns it; nothing
// is shared, so any thread may call them. Crisp shapes are drawn as pixel art (rows of
// '#' in the source); only the slanted digit segments and the letter x are antialiased.
#include "artwork.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace artgen {
namespace {

QColor mix(QColor from, QColor to, double t) {
    auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// Sets the pixels marked '#' (or `mark`) in rows of text, left-top at x, y.
void pixels(QImage& img, int x, int y, std::initializer_list<const char*> rows, QColor c,
            char mark = '#') {
    int row = 0;
    for (const char* line : rows) {
        for (int col = 0; line[col]; ++col) {
            const int px = x + col, py = y + row;
            if (line[col] == mark && img.rect().contains(px, py))
                img.setPixelColor(px, py, c);
        }
        ++row;
    }
}

// ---------------------------------------------------------------------------------------
// Digits: 22 cells of 16x22.

constexpr int kCellW = 16;
constexpr int kCellH = 22;

// Seven-segment frame inside a cell, in pixel-edge coordinates before the slant.
constexpr double kLeft = 2.0, kRight = 13.0, kTop = 1.0, kBottom = 20.0;
constexpr double kMid = (kTop + kBottom) / 2;
constexpr double kThick = 3.0;    // stroke width; whole rows keep the bars crisp
constexpr double kGap = 0.6;      // clear space between two segments' pointed ends
constexpr double kSlant = 0.09;   // x shift per row upwards, about 5 degrees

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left, f upper left,
// g middle.
enum : unsigned { A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64 };
constexpr std::array<unsigned, 16> kHexSegments = {
    A | B | C | D | E | F,      // 0
    B | C,                      // 1
    A | B | D | E | G,          // 2
    A | B | C | D | G,          // 3
    B | C | F | G,              // 4
    A | C | D | F | G,          // 5
    A | C | D | E | F | G,      // 6
    A | B | C,                  // 7
    A | B | C | D | E | F | G,  // 8
    A | B | C | D | F | G,      // 9
    A | B | C | E | F | G,      // A
    C | D | E | F | G,          // b
    D | E | G,                  // c
    B | C | D | E | G,          // d
    A | D | E | F | G,          // E
    A | E | F | G,              // F
};

// Pointed (hexagonal) segments, the way liquid-crystal digits are cut.
QPolygonF horizontal(double y, double x0, double x1) {
    const double h = kThick / 2;
    return QPolygonF({{x0, y}, {x0 + h, y - h}, {x1 - h, y - h}, {x1, y}, {x1 - h, y + h},
                      {x0 + h, y + h}});
}

QPolygonF vertical(double x, double y0, double y1) {
    const double h = kThick / 2;
    return QPolygonF({{x, y0}, {x + h, y0 + h}, {x + h, y1 - h}, {x, y1}, {x - h, y1 - h},
                      {x - h, y0 + h}});
}

QPolygonF segment(unsigned bit) {
    const double h = kThick / 2;
    const double xl = kLeft + h, xr = kRight - h;   // centre lines of the verticals
    const double yt = kTop + h, yb = kBottom - h;   // centre lines of top and bottom
    switch (bit) {
    case A: return horizontal(yt, xl + kGap, xr - kGap);
    case B: return vertical(xr, yt + kGap, kMid - kGap);
    case C: return vertical(xr, kMid + kGap, yb - kGap);
    case D: return horizontal(yb, xl + kGap, xr - kGap);
    case E: return vertical(xl, kMid + kGap, yb - kGap);
    case F: return vertical(xl, yt + kGap, kMid - kGap);
    default: return horizontal(kMid, xl + kGap, xr - kGap);
    }
}

// Italic slant about the frame's middle, so the glyph stays centred in its cell.
QTransform slant(int cell) {
    return QTransform(1, 0, -kSlant, 1, kSlant * kMid + cell * kCellW, 0);
}

// Unlit segments are a faint print of the ink, as on a real liquid-crystal glass. Lit ones
// are drawn over them with an outline of ink, a little bolder than the cut: a "1" lights
// only two thin bars and would otherwise read as an unlit cell at normal size.
void sevenSegments(QPainter& p, int cell, unsigned lit, QColor ink, QColor ghost) {
    // The outline stays inside the cell's one-pixel margin, so cells side by side never
    // touch.
    p.resetTransform();
    p.setClipRect(QRect(cell * kCellW + 1, 1, kCellW - 2, kCellH - 2));
    p.setTransform(slant(cell));
    p.setPen(Qt::NoPen);
    p.setBrush(ghost);
    for (unsigned bit = A; bit <= G; bit <<= 1)
        if (!(lit & bit)) p.drawPolygon(segment(bit));
    p.setPen(QPen(ink, 0.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(ink);
    for (unsigned bit = A; bit <= G; bit <<= 1)
        if (lit & bit) p.drawPolygon(segment(bit));
    p.setPen(Qt::NoPen);
    p.setClipping(false);
}

}  // namespace

QImage digitsStrip(const StripColours& colours) {
    const QColor ink = colours.digitsInk;
    const QColor ghost = mix(colours.digitsBack, ink, colours.digitsGhost);
    QImage img(22 * kCellW, kCellH, QImage::Format_RGB888);
    img.fill(colours.digitsBack);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int digit = 0; digit < 16; ++digit)
            sevenSegments(p, digit, kHexSegments[digit], ink, ghost);
        sevenSegments(p, 21, G, ink, ghost);

        // The letter x of "0x": two crossed strokes in the lower half, slanted like
        // the digits.
        p.setTransform(slant(16));
        QPen stroke(ink, 2.5, Qt::SolidLine, Qt::FlatCap);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        const double x0 = kLeft + 1.2, x1 = kRight - 1.2, y0 = kMid - 1.0, y1 = kBottom - 0.5;
        p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
        p.drawLine(QPointF(x1, y0), QPointF(x0, y1));
    }

    // Transport icons and colon: upright pixel art, centred on the digits' middle row.
    const int x17 = 17 * kCellW, x18 = 18 * kCellW, x19 = 19 * kCellW, x20 = 20 * kCellW;
    pixels(img, x17 + 5, 4,
           {"#", "##", "###", "####", "#####", "######", "#######", "######", "#####",
            "####", "###", "##", "#"},
           ink);
    for (int row = 6; row <= 14; ++row)
        for (int col = 4; col <= 12; ++col) img.setPixelColor(x18 + col, row, ink);
    for (int row = 5; row <= 15; ++row)
        for (int col : {4, 5, 6, 10, 11, 12}) img.setPixelColor(x19 + col, row, ink);
    pixels(img, x20 + 7, 6, {"##", "##", "", "", "", "", "", "##", "##"}, ink);
    return img;
}

// ---------------------------------------------------------------------------------------
// Level meter strip: 60x145.

QImage levelStrip(const StripColours& colours) {
    const QColor top = colours.meterTop, bottom = colours.meterBottom, peak = colours.meterPeak;
    QImage img(60, 145, QImage::Format_RGB888);
    img.fill(colours.meterBack);
    for (int k = 1; k <= 48; ++k) {
        const QColor lit = mix(bottom, top, (k - 1) / 47.0);
        for (int row : {145 - 3 * k, 146 - 3 * k}) {
            for (int x = 1; x <= 8; ++x) {
                for (int half : {0, 30}) {
                    img.setPixelColor(half + 10 + x, row, lit);
                    img.setPixelColor(half + 20 + x, row, peak);
                }
            }
        }
    }
    return img;
}

// ---------------------------------------------------------------------------------------
// Toggle icons: six cells of 22x28 on the display panel's colour.

namespace {

// A waveform whose loudest peaks reach the two limit lines.
void normalizeIcon(QImage& img, int x, QColor ink) {
    pixels(img, x + 1, 3,
           {"####################",
            "",
            "   #   #   #    #   ",
            "   #   #   # #  #   ",
            "   # # #   # #  # # ",
            " # # # # # # #  # # ",
            " # # # # # # # ## # ",
            " ################## ",
            " # # # # # # # ## # ",
            " # # # # # # #  # # ",
            "   # # #   # #  # # ",
            "   #   #   # #  #   ",
            "   #   #   #    #   ",
            "",
            "####################"},
           ink);
}

// A record sleeve with its disc half drawn out.
void albumIcon(QImage& img, int x, QColor ink, QColor back) {
    // The disc: dark vinyl with a light groove ring and a hole, partly hidden by the
    // sleeve, which is cleared over it with one pixel of air around.
    const double cx = 13.5, cy = 10.5;
    for (int row = 3; row < 19; ++row) {
        for (int col = 6; col < 22; ++col) {
            const double r = std::hypot(col + 0.5 - cx, row + 0.5 - cy);
            if (r <= 7.2 && !(r > 4.0 && r <= 5.0) && r > 1.5)
                img.setPixelColor(x + col, row, ink);
        }
    }
    for (int row = 3; row < 19; ++row)
        for (int col = 0; col < 11; ++col) img.setPixelColor(x + col, row, back);
    pixels(img, x, 5,
           {"##########",
            "#........#",
            "#.######.#",
            "#.#....#.#",
            "#.#....#.#",
            "#.#....#.#",
            "#.#....#.#",
            "#.######.#",
            "#........#",
            "#........#",
            "##########"},
           ink);
}

// An arrow that jumps over to the next-track mark.
void autoMoveIcon(QImage& img, int x, QColor ink) {
    pixels(img, x, 2,
           {"      ######         ",
            "    ##      ##       ",
            "   #          #      ",
            "  #            #     ",
            "  #            #     ",
            "  #            #     ",
            "  #          #####   ",
            "   #          ###    ",
            "               #     ",
            "",
            "",
            "           #     ##  ",
            "           ##    ##  ",
            "           ###   ##  ",
            "           ####  ##  ",
            "           ###   ##  ",
            "           ##    ##  ",
            "           #     ##  "},
           ink);
}

// Small capitals under the pictograms, 5 pixels high.
void label(QImage& img, int x, const char* text, QColor ink) {
    struct Glyph { char c; const char* rows[5]; };
    static const Glyph kFont[] = {
        {'A', {"###", "#.#", "###", "#.#", "#.#"}},
        {'B', {"##.", "#.#", "##.", "#.#", "##."}},
        {'L', {"#..", "#..", "#..", "#..", "###"}},
        {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
        {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
        {'O', {"###", "#.#", "#.#", "#.#", "###"}},
        {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
        {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
        {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    };
    auto glyph = [](char c) -> const Glyph* {
        for (const Glyph& g : kFont)
            if (g.c == c) return &g;
        return nullptr;
    };
    int width = -1;
    for (const char* t = text; *t; ++t) width += int(std::strlen(glyph(*t)->rows[0])) + 1;
    int cx = x + (22 - width) / 2;
    for (const char* t = text; *t; ++t) {
        const Glyph* g = glyph(*t);
        pixels(img, cx, 21, {g->rows[0], g->rows[1], g->rows[2], g->rows[3], g->rows[4]}, ink);
        cx += int(std::strlen(g->rows[0])) + 1;
    }
}

}  // namespace

QImage iconsStrip(const StripColours& colours) {
    const QColor back = colours.iconsBack;
    const QColor faint = mix(back, colours.iconsInk, colours.iconsFaint);
    QImage img(132, 28, QImage::Format_RGB888);
    img.fill(back);
    for (int state = 0; state < 2; ++state) {
        const QColor ink = state == 0 ? colours.iconsInk : faint;
        normalizeIcon(img, 0 + 22 * state, ink);
        label(img, 0 + 22 * state, "NORM", ink);
        albumIcon(img, 44 + 22 * state, ink, back);
        label(img, 44 + 22 * state, "ALBUM", ink);
        autoMoveIcon(img, 88 + 22 * state, ink);
        label(img, 88 + 22 * state, "AUTO", ink);
    }
    return img;
}

// ---------------------------------------------------------------------------------------
// Button glyphs and the Load File window's chip icons: PNG with alpha.

namespace {

using Art = std::initializer_list<const char*>;

const QColor kGlyphInk(56, 56, 56);
const QColor kGlyphDisabled(128, 128, 128);

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// The three states of a flat button's glyph. Disabled is the classic etched look: the
// shape in grey over a white copy one pixel down and right.
void glyphStates(std::vector<Picture>& out, const QString& name, int w, int h, Art art,
                 QColor ink) {
    QImage up = blank(w, h), down = blank(w, h), disabled = blank(w, h);
    pixels(up, 0, 0, art, ink);
    pixels(down, 1, 1, art, ink);
    pixels(disabled, 1, 1, art, Qt::white);
    pixels(disabled, 0, 0, art, kGlyphDisabled);
    out.push_back({name + "_up.png", up});
    out.push_back({name + "_disabled.png", disabled});
    out.push_back({name + "_down.png", down});
}

const Art kRec = {
    "               ",
    "               ",
    "     #####     ",
    "    #######    ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "    #######    ",
    "     #####     ",
};
const Art kPrev = {
    "               ",
    "               ",
    " ##    #    #  ",
    " ##   ##   ##  ",
    " ##  ###  ###  ",
    " ## #### ####  ",
    " ############  ",
    " ## #### ####  ",
    " ##  ###  ###  ",
    " ##   ##   ##  ",
    " ##    #    #  ",
};
const Art kNext = {
    "               ",
    "               ",
    "  #    #    ## ",
    "  ##   ##   ## ",
    "  ###  ###  ## ",
    "  #### #### ## ",
    "  ############ ",
    "  #### #### ## ",
    "  ###  ###  ## ",
    "  ##   ##   ## ",
    "  #    #    ## ",
};
const Art kPlay = {
    "               ",
    "     #         ",
    "     ##        ",
    "     ###       ",
    "     ####      ",
    "     #####     ",
    "     ######    ",
    "     #####     ",
    "     ####      ",
    "     ###       ",
    "     ##        ",
    "     #         ",
};
const Art kPause = {
    "               ",
    "               ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
    "    ###  ###   ",
};
const Art kStop = {
    "               ",
    "               ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
    "   #########   ",
};
const Art kLoad = {
    "               ",
    "       #       ",
    "      ###      ",
    "     #####     ",
    "    #######    ",
    "   #########   ",
    "  ###########  ",
    "               ",
    "  ###########  ",
    "  ###########  ",
    "               ",
};
const Art kList = {
    "             ",
    " ## ######## ",
    " ## ######## ",
    "             ",
    "             ",
    " ## ######## ",
    " ## ######## ",
    "             ",
    "             ",
    " ## ######## ",
    " ## ######## ",
};

// The ROM chip of the Load File window: a DIP package, legs above and below.
const Art kChipBody = {
    "                ",
    "                ",
    "  . . . . . .   ",
    "  . . . . . .   ",
    " #############  ",
    " #############  ",
    " ##+##########  ",
    "   ###########  ",
    "   ###########  ",
    " #############  ",
    " #############  ",
    " #############  ",
    "  . . . . . .   ",
    "  . . . . . .   ",
};

QImage chip(QColor body, QColor legs, QColor dot) {
    QImage img = blank(16, 16);
    pixels(img, 1, 0, kChipBody, body);
    pixels(img, 1, 0, kChipBody, legs, '.');
    pixels(img, 1, 0, kChipBody, dot, '+');
    return img;
}

}  // namespace

QImage appIcon(int size) {
    const StripColours c;
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Drawn on a 256-unit square, so every size shows the same front.
    const QTransform unit = QTransform::fromScale(size / 256.0, size / 256.0);
    p.setTransform(unit);
    p.setBrush(c.meterBack);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    p.setBrush(c.digitsBack);
    p.drawRoundedRect(QRectF(28, 30, 200, 122), 14, 14);

    // Two digits, "07", as the display shows a song number.
    const unsigned digits[] = {A | B | C | D | E | F, A | B | C};
    const QColor ghost = mix(c.digitsBack, c.digitsInk, c.digitsGhost);
    for (int d = 0; d < 2; ++d) {
        p.setTransform(slant(0) * QTransform::fromScale(5.0, 5.0) * QTransform::fromTranslate(46 + d * 84, 36) * unit);
        for (unsigned bit = A; bit <= G; bit <<= 1) {
            p.setBrush((digits[d] & bit) ? c.digitsInk : ghost);
            p.drawPolygon(segment(bit));
        }
    }

    // The level meter under the glass: rising bars, the last one a peak mark.
    p.setTransform(unit);
    const int bars = 7;
    for (int i = 0; i < bars; ++i) {
        const double h = 18 + i * 9.0;
        p.setBrush(i == bars - 1 ? c.meterPeak : mix(c.meterBottom, c.meterTop, i / double(bars - 1)));
        p.drawRoundedRect(QRectF(34 + i * 27.5, 228 - h, 20, h), 3, 3);
    }
    p.end();
    return img;
}

std::vector<Picture> allPictures() {
    std::vector<Picture> out;
    out.push_back({"digits.bmp", digitsStrip()});
    out.push_back({"level.bmp", levelStrip()});
    out.push_back({"icons.bmp", iconsStrip()});

    glyphStates(out, "rec", 16, 14, kRec, QColor(200, 30, 30));
    // The record button is a toggle: its fourth glyph shows it held down.
    QImage stay = blank(16, 14);
    pixels(stay, 1, 1, kRec, QColor(235, 40, 40));
    out.push_back({"rec_stay.png", stay});
    glyphStates(out, "prev", 16, 14, kPrev, kGlyphInk);
    glyphStates(out, "play", 16, 14, kPlay, kGlyphInk);
    glyphStates(out, "pause", 16, 14, kPause, kGlyphInk);
    glyphStates(out, "stop", 16, 14, kStop, kGlyphInk);
    glyphStates(out, "next", 16, 14, kNext, kGlyphInk);
    glyphStates(out, "load", 16, 14, kLoad, kGlyphInk);
    glyphStates(out, "list", 14, 12, kList, kGlyphInk);

    QImage missing = chip(QColor(150, 150, 150), QColor(196, 196, 196), QColor(150, 150, 150));
    {
        const QColor red(220, 30, 30);
        for (int i = 0; i < 12; ++i) {
            for (int d : {0, 1}) {
                missing.setPixelColor(2 + i + d, 2 + i, red);
                missing.setPixelColor(13 - i + d, 2 + i, red);
            }
        }
    }
    out.push_back({"chip_missing.png", missing});
    out.push_back({"chip_available.png", chip(QColor(30, 30, 30), QColor(170, 170, 180),
                                              QColor(60, 200, 60))});
    return out;
}

}  // namespace artgen
