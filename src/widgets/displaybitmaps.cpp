// Thread contract: as stated in displaybitmaps.h.
#include "widgets/displaybitmaps.h"

#include <algorithm>
#include <cstring>

namespace tolvar {

SharedImage DisplayBitmaps::Prepare(const QImage& image) {
    if (image.isNull()) return nullptr;
    return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void DisplayBitmaps::SetDigitStrip(const QImage& strip) {
    SharedImage p = Prepare(strip);
    std::lock_guard lock(mutex_);
    digits_.swap(p);
}  // the old strip is released here, outside the lock, unless a step still holds it

void DisplayBitmaps::SetLevelStrip(const QImage& strip) {
    SharedImage p = Prepare(strip);
    std::lock_guard lock(mutex_);
    level_.swap(p);
}

void DisplayBitmaps::SetBackground(const QImage& picture) {
    SharedImage p = Prepare(picture);
    std::lock_guard lock(mutex_);
    background_.swap(p);
}

SharedImage DisplayBitmaps::DigitStrip() const {
    std::lock_guard lock(mutex_);
    return digits_;
}

SharedImage DisplayBitmaps::LevelStrip() const {
    std::lock_guard lock(mutex_);
    return level_;
}

SharedImage DisplayBitmaps::Background() const {
    std::lock_guard lock(mutex_);
    return background_;
}

void CopyPixels(const QImage& src, int srcX, int srcY, QImage& dst, int dstX, int dstY,
                int width, int height, QRect* changed) {
    // Cut the rectangle to the source, then to the destination.
    if (srcX < 0) { width += srcX; dstX -= srcX; srcX = 0; }
    if (srcY < 0) { height += srcY; dstY -= srcY; srcY = 0; }
    if (dstX < 0) { width += dstX; srcX -= dstX; dstX = 0; }
    if (dstY < 0) { height += dstY; srcY -= dstY; dstY = 0; }
    width = std::min({width, src.width() - srcX, dst.width() - dstX});
    height = std::min({height, src.height() - srcY, dst.height() - dstY});
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        const uchar* s = src.constScanLine(srcY + row) + static_cast<std::size_t>(srcX) * 4;
        uchar* d = dst.scanLine(dstY + row) + static_cast<std::size_t>(dstX) * 4;
        if (changed) {
            if (std::memcmp(d, s, bytes) == 0) continue;
            *changed |= QRect(dstX, dstY + row, width, 1);
        }
        std::memcpy(d, s, bytes);
    }
}

}  // namespace tolvar
