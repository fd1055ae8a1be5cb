// The player's built-in pictures, drawn by code. Every call returns the same pixels, so
// the build output is reproducible. Any thread; no Qt application object is needed (no
// fonts are used).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace artgen {

struct Picture {
    QString fileName;  // e.g. "digits.bmp", "play_up.png"
    QImage image;      // RGB888 for the .bmp strips, ARGB32 with alpha for the .png glyphs
};

// The colours the three strips are drawn in. The defaults are the built-in look; the
// shipped themes draw the same shapes in colours of their own.
struct StripColours {
    QColor digitsBack{230, 213, 180};
    QColor digitsInk{82, 82, 65};
    double digitsGhost = 0.13;  // unlit segments: this share of the ink over the back
    QColor meterBack{82, 82, 65};
    QColor meterTop{230, 213, 180};     // the top lit segment
    QColor meterBottom{115, 106, 90};   // the bottom lit segment
    QColor meterPeak{230, 213, 180};
    QColor iconsBack{225, 212, 178};
    QColor iconsInk{87, 81, 69};
    double iconsFaint = 0.22;  // an icon that is off: this share of the ink over the back
};

// 352x22: 22 cells of 16x22 (hex digits 0-F, x, play, stop, pause, colon, dash).
QImage digitsStrip(const StripColours& colours = {});
// 60x145: unlit, lit and peak columns per channel; segment k on rows 145-3k, 146-3k.
QImage levelStrip(const StripColours& colours = {});
// 132x28: six 22x28 toggle icons (normalize, album mode, auto move; each on, then off).
QImage iconsStrip(const StripColours& colours = {});

// The application icon, size x size with alpha: a player front with two digits and a
// level meter, in the built-in colours.
QImage appIcon(int size);

// Every picture the generator writes, in a fixed order.
std::vector<Picture> allPictures();

}  // namespace artgen
