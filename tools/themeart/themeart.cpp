// tolvar-themeart OUTDIR: draws the pictures of the two shipped themes into OUTDIR/NAME/
// (the program folder's theme/), beside the colour files that data/theme/NAME/ holds.
// "Midnight" is a night-blue display with cyan digits and no picture; "Walnut" a wooden
// front with amber glass windows and a brass plate, drawn as its background picture.
// The strips keep the built-in layouts (tools/artgen draws the shapes in each theme's
// colours). Every run writes the same bytes. Run by the build; single-threaded; no fonts.
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "artwork.h"

namespace {

QColor Mix(QColor a, QColor b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

// Light added to a colour (screen blend) with strength 0..1.
QColor Screen(QColor base, QColor light, double strength) {
    strength = std::clamp(strength, 0.0, 1.0);
    auto ch = [strength](int b, int l) {
        const double x = b / 255.0, y = l / 255.0 * strength;
        return int(std::lround((1 - (1 - x) * (1 - y)) * 255));
    };
    return QColor(ch(base.red(), light.red()), ch(base.green(), light.green()), ch(base.blue(), light.blue()));
}

// Deterministic value noise in 0..1.
double Hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

double SmoothNoise(double x, double y, int seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed);
    const double c = Hash(x0, y0 + 1, seed), d = Hash(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// A soft glow around the lit strokes of a digit strip: light spreads a few pixels into
// the glass, but never across a cell's edge, since each cell is cut out on its own.
QImage Glow(const QImage& strip, QColor back, QColor ink, QColor glow, double strength) {
    const int w = strip.width(), h = strip.height();
    const double full = std::hypot(ink.red() - back.red(), ink.green() - back.green(), ink.blue() - back.blue());
    std::vector<double> lit(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QColor c = strip.pixelColor(x, y);
            const double d = std::hypot(c.red() - back.red(), c.green() - back.green(), c.blue() - back.blue()) / full;
            lit[static_cast<std::size_t>(y * w + x)] = std::clamp((d - 0.3) / 0.7, 0.0, 1.0);  // ghosts stay dark
        }
    }
    constexpr int kRadius = 3;
    constexpr int kCell = 16;
    QImage out = strip.copy();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int cellLeft = x / kCell * kCell;
            double sum = 0, weights = 0;
            for (int dy = -kRadius; dy <= kRadius; ++dy) {
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    const double wgt = std::exp(-(dx * dx + dy * dy) / 4.5);
                    weights += wgt;
                    if (sx < cellLeft || sx >= cellLeft + kCell || sy < 0 || sy >= h) continue;
                    sum += wgt * lit[static_cast<std::size_t>(sy * w + sx)];
                }
            }
            const double g = sum / weights * strength;
            out.setPixelColor(x, y, Screen(strip.pixelColor(x, y), glow, g));
        }
    }
    return out;
}

bool Save(const QImage& image, const QString& dir, const char* file) {
    const QString path = QDir(dir).filePath(QString::fromLatin1(file));
    if (image.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) return true;
    std::fprintf(stderr, "tolvar-themeart: cannot write %s\n", qPrintable(path));
    return false;
}

// ------------------------------------------------------------------------- Midnight

bool Midnight(const QString& dir) {
    const QColor panel(16, 24, 48), cyan(96, 232, 255);
    artgen::StripColours c;
    c.digitsBack = panel;
    c.digitsInk = cyan;
    c.digitsGhost = 0.11;
    c.meterBack = QColor(7, 11, 24);  // LV_BGCOLOR: the meter's frame shows it between the bars
    c.meterBottom = QColor(24, 84, 168);
    c.meterTop = QColor(150, 246, 255);
    c.meterPeak = QColor(232, 255, 255);
    c.iconsBack = panel;
    c.iconsInk = cyan;
    c.iconsFaint = 0.26;
    const QImage digits = Glow(artgen::digitsStrip(c), panel, cyan, QColor(40, 170, 255), 0.55);
    return Save(digits, dir, "digits.bmp") && Save(artgen::levelStrip(c), dir, "level.bmp") &&
           Save(artgen::iconsStrip(c), dir, "icons.bmp");
}

// ------------------------------------------------------------------------- Walnut

const QColor kGlass(26, 17, 11);   // the amber windows: flat, so the strips' cells sit in them seamlessly
const QColor kAmber(255, 170, 44);

// Walnut grain running across the panel, with slow waves, fine pores and a few darker
// streaks.
QColor Wood(int x, int y) {
    const QColor dark(52, 29, 16), mid(92, 55, 31), light(128, 80, 46);
    const double wave = 7.0 * std::sin(x * 0.011 + 0.7) + 3.0 * std::sin(x * 0.037 + y * 0.02) +
                        5.0 * (SmoothNoise(x * 0.02, y * 0.05, 3) - 0.5);
    const double ring = std::sin((y + wave) * 0.42);
    const double fine = SmoothNoise(x * 0.35, y * 1.6, 7);
    const double streak = SmoothNoise(x * 0.008, (y + wave) * 0.18, 11);
    double t = 0.5 + 0.22 * ring + 0.18 * (fine - 0.5) + 0.35 * (streak - 0.5);
    QColor c = t < 0.5 ? Mix(dark, mid, t * 2) : Mix(mid, light, (t - 0.5) * 2);
    if (Hash(x, y, 19) > 0.985) c = Mix(c, dark, 0.5);  // pores
    return c;
}

// A window set into the wood: a dark line above and left, a light one below and right.
void Inset(QImage& img, const QRect& r, QColor fill) {
    for (int y = r.top() - 1; y <= r.bottom() + 1; ++y) {
        for (int x = r.left() - 1; x <= r.right() + 1; ++x) {
            if (!img.rect().contains(x, y)) continue;
            const QColor here = img.pixelColor(x, y);
            if (r.contains(x, y))
                img.setPixelColor(x, y, fill);
            else if (y < r.top() || x < r.left())
                img.setPixelColor(x, y, Mix(here, Qt::black, 0.55));
            else
                img.setPixelColor(x, y, Mix(here, QColor(255, 226, 180), 0.28));
        }
    }
}

// Brushed brass with a raised edge and four screws.
void BrassPlate(QImage& img, const QRect& r) {
    const QColor top(214, 178, 96), bottom(160, 122, 56);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const double t = double(y - r.top()) / r.height();
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = Mix(top, bottom, t);
            const double brush = SmoothNoise(x * 0.04, y * 2.5, 23) - 0.5;
            c = brush > 0 ? Mix(c, QColor(236, 210, 140), brush * 0.35) : Mix(c, QColor(110, 80, 30), -brush * 0.3);
            img.setPixelColor(x, y, c);
        }
    }
    // Raised edge: light above and left, dark below and right, and a shadow on the wood.
    for (int x = r.left(); x <= r.right(); ++x) {
        img.setPixelColor(x, r.top(), QColor(244, 222, 160));
        img.setPixelColor(x, r.bottom(), QColor(104, 74, 30));
        if (r.bottom() + 1 < img.height())
            img.setPixelColor(x + 1, r.bottom() + 1, Mix(img.pixelColor(x + 1, r.bottom() + 1), Qt::black, 0.5));
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        img.setPixelColor(r.left(), y, QColor(236, 212, 150));
        img.setPixelColor(r.right(), y, QColor(110, 80, 34));
        if (r.right() + 1 < img.width())
            img.setPixelColor(r.right() + 1, y + 1, Mix(img.pixelColor(r.right() + 1, y + 1), Qt::black, 0.5));
    }
    // Screws in the corners, clear of the labels: a slotted dome, lit from the top left,
    // its rim blended into the brass.
    const int inset = 5;
    for (QPoint centre : {QPoint(r.left() + inset, r.top() + inset), QPoint(r.right() - inset, r.top() + inset),
                          QPoint(r.left() + inset, r.bottom() - inset), QPoint(r.right() - inset, r.bottom() - inset)}) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const double d = std::hypot(dx + 0.0, dy + 0.0);
                const double cover = std::clamp(3.5 - d, 0.0, 1.0);
                if (cover <= 0) continue;
                QColor c = Mix(QColor(246, 226, 168), QColor(112, 80, 34), (dx + dy + 6) / 12.0);
                if (d > 2.6) c = Mix(c, QColor(84, 58, 22), 0.6);               // the rim
                if (std::abs(dx - dy) == 0 && d < 2.6) c = QColor(64, 44, 16);  // the slot
                const QPoint at = centre + QPoint(dx, dy);
                img.setPixelColor(at, Mix(img.pixelColor(at), c, cover));
            }
        }
    }
}

QImage WalnutBack() {
    QImage img(376, 159, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixelColor(x, y, Wood(x, y));
    // A soft shade toward the edges, as under a lamp.
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const double dx = (x - 188.0) / 188.0, dy = (y - 79.0) / 79.0;
            img.setPixelColor(x, y, Mix(img.pixelColor(x, y), Qt::black, std::max(0.0, (dx * dx + dy * dy) - 0.55) * 0.3));
        }
    }
    // Windows where the boxes sit (in the panel's places): the digits, the time and the
    // toggle icons; the level meter; the title and song lines. The brass plate carries the
    // game's information.
    Inset(img, QRect(41, 3, 329, 32), kGlass);
    Inset(img, QRect(5, 4, 29, 151), kGlass);
    Inset(img, QRect(38, 37, 332, 41), kGlass);
    // A faint reflection along the top of each glass.
    for (const QRect& r : {QRect(41, 3, 329, 1), QRect(38, 37, 332, 1)})
        for (int x = r.left(); x <= r.right(); ++x) img.setPixelColor(x, r.top(), QColor(58, 42, 30));
    BrassPlate(img, QRect(38, 83, 332, 72));
    return img;
}

bool Walnut(const QString& dir) {
    artgen::StripColours c;
    c.digitsBack = kGlass;
    c.digitsInk = kAmber;
    c.digitsGhost = 0.10;
    c.meterBack = kGlass;
    c.meterBottom = QColor(186, 104, 22);
    c.meterTop = QColor(255, 74, 36);
    c.meterPeak = QColor(255, 222, 150);
    c.iconsBack = kGlass;
    c.iconsInk = kAmber;
    c.iconsFaint = 0.24;
    const QImage digits = Glow(artgen::digitsStrip(c), kGlass, kAmber, QColor(255, 120, 20), 0.5);
    return Save(WalnutBack(), dir, "back.bmp") && Save(digits, dir, "digits.bmp") &&
           Save(artgen::levelStrip(c), dir, "level.bmp") && Save(artgen::iconsStrip(c), dir, "icons.bmp");
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "tolvar-themeart";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: %s OUTDIR\n  writes the shipped themes' bitmaps (Midnight, Walnut) into OUTDIR\n", self);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::fprintf(stderr, "%s: unknown option %s\n", self, argv[1]);
        std::fprintf(stderr, "usage: %s OUTDIR\n", self);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const char* name : {"Midnight", "Walnut"}) {
        if (!QDir().mkpath(out.filePath(name))) {
            std::fprintf(stderr, "tolvar-themeart: cannot create %s/%s\n", argv[1], name);
            return 1;
        }
    }
    return Midnight(out.filePath("Midnight")) && Walnut(out.filePath("Walnut")) ? 0 : 1;
}
