// SizeGrip: the three ridges of a size grip in a window's bottom-right corner. A press on
// it starts the window's sizing from that corner, in a loop of our own (the mouse stays
// grabbed by the grip until the button is released), which keeps the window's minimum size
// and lets the owner adjust each proposed rectangle (edge snapping hangs in there).
// Thread contract: GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

namespace tolvar {

class SizeGrip : public QWidget {
public:
    explicit SizeGrip(QWidget* parent = nullptr);

    // Moves the grip into its parent's bottom-right corner (a form may place it itself
    // afterwards). Keeps it there when the parent is resized.
    void PlaceInCorner();
    // Called with each new window frame the loop proposes (global coordinates, minimum
    // size already applied); returns the frame to use.
    void SetSizingFilter(std::function<QRect(const QRect&)> filter) { filter_ = std::move(filter); }
    bool Sizing() const { return sizing_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QRect(const QRect&)> filter_;
    bool sizing_ = false;
    QPoint pressGlobal_;
    QSize startSize_;
};

}  // namespace tolvar
