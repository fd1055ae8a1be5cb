// WindowMagnet: makes a top-level window magnetic. Dragging its handle with the left
// button (past the drag distance, so that clicks on the handle's children still work)
// moves the window in a loop of our own that snaps it to the screen's work area and to
// the program's other visible windows; its size grip can snap the dragged corner the
// same way; and when the window manager has moved the window (its title bar), the window
// snaps once the moves have stopped. All three go through the rules of snapping.h, on
// frame rectangles in global coordinates.
//
// Where a program cannot place its own windows (a Wayland session without X11), snapping
// is off: a drag on the handle hands the move to the compositor instead.
//
// Thread contract: GUI thread only, like the widgets it watches.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <optional>

#include "display/snapping.h"

class QWidget;

namespace tolvar {

class WindowMagnet : public QObject {
    Q_OBJECT
public:
    // How long the window manager's moves must have stopped before the window snaps.
    static constexpr int kSettleMs = 200;

    // Attaches to `window` (a top-level widget, which owns the magnet) with `handle` (a
    // widget inside it) as the drag handle. Presses that the handle's children leave
    // unused reach the handle too.
    WindowMagnet(QWidget* window, QWidget* handle);

    // False where the session does not let a program place its windows.
    static bool SnappingAvailable();

    // For SizeGrip::SetSizingFilter: takes the window's proposed geometry (global, the
    // frame not included) while its bottom-right corner is dragged, and returns it with
    // the right and bottom edges snapped.
    std::function<QRect(const QRect&)> SizingFilter();
    // The same for any edge or corner.
    QRect SnapSizing(const QRect& geometry, snap::SizingEdge edge) const;

    // What the window snaps to: the work area of the screen under `frame`, and the frames
    // of the program's other visible windows (no menus or tool tips) in the order they
    // were first shown.
    snap::Targets TargetsFor(const QRect& frame) const;

    bool Moving() const { return moving_; }
    // Whether a window-manager move is waiting to settle.
    bool Settling() const { return settle_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleMouse(QEvent* event);
    void EndMove();
    void WindowMoved();
    void Settled();
    void MoveWindowTo(int left, int top);

    QPointer<QWidget> window_;
    QPointer<QWidget> handle_;
    bool enabled_;
    bool armed_ = false;   // the left button went down on the handle
    bool moving_ = false;  // and the mouse has since moved past the drag distance
    QPoint lastGlobal_;
    snap::MoveLoop loop_;
    // The frame position last set by the magnet: the Move event it brings is ours.
    std::optional<QPoint> ownPos_;
    QTimer settle_;
};

}  // namespace tolvar
