// digitsDisplay: the digits display (song number, state icon, elapsed time) cut from the
// digit strip.
// Thread contract: DrawDigits may run on any thread (the timer's once-a-second redraw, the
// GUI thread on state changes); it draws into the back buffer under the canvas lock,
// waiting for it, and posts a repaint only when the cells or the strip changed. Clicks
// and painting are on the GUI thread.
#pragma once

#include <vector>

#include "widgets/bufferedwidget.h"
#include "widgets/displaybitmaps.h"

namespace tolvar {

class DigitsDisplay : public BufferedWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 195;
    static constexpr int kHeight = 22;

    // bitmaps must outlive the widget.
    DigitsDisplay(const DisplayBitmaps& bitmaps, QWidget* parent = nullptr);

    // Draws the cells (see DigitCells) left to right; nothing right of the last cell.
    // Does nothing while a theme is loading.
    void DrawDigits(const std::vector<int>& cells);
    // Draws the last cells again from the present strip (after a theme changed it).
    void Redraw();

    std::vector<int> ShownCells() const;

signals:
    void clicked();  // PaintBox1Click

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Draw(const std::vector<int>& cells, bool force);

    const DisplayBitmaps& bitmaps_;
    // Guarded by canvasLock_.
    std::vector<int> shownCells_;
    SharedImage shownStrip_;
};

}  // namespace tolvar
