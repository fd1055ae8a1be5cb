// Thread contract: as stated in digitsdisplay.h.
#include "widgets/digitsdisplay.h"

#include <QMouseEvent>

#include "display/digits.h"

namespace tolvar {

DigitsDisplay::DigitsDisplay(const DisplayBitmaps& bitmaps, QWidget* parent)
    : BufferedWidget(QSize(kWidth, kHeight), parent), bitmaps_(bitmaps) {}

void DigitsDisplay::DrawDigits(const std::vector<int>& cells) { Draw(cells, false); }

void DigitsDisplay::Redraw() {
    std::vector<int> cells;
    {
        std::lock_guard lock(canvasLock_);
        cells = shownCells_;
    }
    Draw(cells, true);
}

void DigitsDisplay::Draw(const std::vector<int>& cells, bool force) {
    if (bitmaps_.ThemeLoading.load(std::memory_order_acquire)) return;
    const SharedImage strip = bitmaps_.DigitStrip();  // held for the whole step
    {
        std::lock_guard lock(canvasLock_);
        if (!force && cells == shownCells_ && strip == shownStrip_) return;
        // Fewer cells than before (hexadecimal mode off, fewer digits): the old tail must go.
        if (force || cells.size() < shownCells_.size()) buffer_.fill(Qt::transparent);
        if (strip) {
            for (std::size_t k = 0; k < cells.size(); ++k)
                CopyPixels(*strip, kDigitCellWidth * cells[k], 0, buffer_,
                           kDigitCellWidth * static_cast<int>(k), 0, kDigitCellWidth,
                           kDigitCellHeight);
        }
        shownCells_ = cells;
        shownStrip_ = strip;
    }
    PostUpdate();
}

std::vector<int> DigitsDisplay::ShownCells() const {
    std::lock_guard lock(canvasLock_);
    return shownCells_;
}

void DigitsDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace tolvar
