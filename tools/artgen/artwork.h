// The player's built-in pictures, drawn by code. Every call returns the same pixels, so
// the build output is reproducible. Any thread; no Qt application object is needed (no
// fonts are used).
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace artgen {

struct Picture {
    QString fileName;  // e.g. "digits.bmp", "play_up.png"
    QImage image;      // RGB888 for the .bmp strips, ARGB32 with alpha for the .png glyphs
};

// 352x22: 22 cells of 16x22 (hex digits 0-F, x, play, stop, pause, colon, dash).
QImage digitsStrip();
// 60x145: unlit, lit and peak columns per channel; segment k on rows 145-3k, 146-3k.
QImage levelStrip();
// 132x28: six 22x28 toggle icons (normalize, album mode, auto move; each on, then off).
QImage iconsStrip();

// Every picture the generator writes, in a fixed order.
std::vector<Picture> allPictures();

}  // namespace artgen
