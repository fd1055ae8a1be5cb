// PositionStrip: the thin strip under the song line that shows how far the song has
// played and seeks where it is clicked. It knows fractions only; the main window turns
// them into the song's time.
// Thread contract: GUI thread only, like every widget.
#pragma once

#include <QColor>
#include <QWidget>

namespace tolvar {

class PositionStrip : public QWidget {
    Q_OBJECT
public:
    // The widget is as tall as the thickest bar; a thinner one is drawn in its middle.
    static constexpr int kHeight = 5;

    explicit PositionStrip(QWidget* parent = nullptr);

    void SetColours(QColor trough, QColor played);
    // The bar's thickness, 1 to kHeight pixels.
    void SetBarHeight(int pixels);
    int BarHeight() const { return barHeight_; }
    QColor TroughColour() const { return trough_; }
    QColor PlayedColour() const { return played_; }
    // The played part, 0 to 1; a negative fraction: no length known, the trough alone, and
    // clicks do nothing. Repaints only when the played part's width in pixels changes.
    void SetFraction(double fraction);
    bool LengthKnown() const { return fraction_ >= 0; }
    // The played part's width in pixels.
    int PlayedWidth() const { return PlayedWidthOf(dragging_ ? dragFraction_ : fraction_); }

signals:
    // The button was released over the strip (after a press, or a drag along it).
    void seekTo(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int PlayedWidthOf(double fraction) const;
    double FractionAt(int x) const;

    QColor trough_, played_;
    int barHeight_ = 3;
    double fraction_ = -1;
    bool dragging_ = false;
    double dragFraction_ = 0;  // shown while the button is down
};

}  // namespace tolvar
