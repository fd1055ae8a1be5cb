// Thread contract: see magnet.h.
#include "widgets/magnet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tolvar {

namespace {

snap::Rect ToRect(const QRect& q) { return {q.x(), q.y(), q.x() + q.width(), q.y() + q.height()}; }

// The program's windows that count as snap targets: no menus, tool tips or splash screens.
bool IsSnapTarget(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && !w->isMinimized() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
}

}  // namespace

WindowMagnet::WindowMagnet(QWidget* window, QWidget* handle)
    : QObject(window), window_(window), handle_(handle), enabled_(SnappingAvailable()) {
    handle->installEventFilter(this);
    window->installEventFilter(this);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { Settled(); });
}

bool WindowMagnet::SnappingAvailable() {
    // A Wayland client never learns or sets where its windows are; XWayland ("xcb") can.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::function<QRect(const QRect&)> WindowMagnet::SizingFilter() {
    return [self = QPointer<WindowMagnet>(this)](const QRect& geometry) {
        return self ? self->SnapSizing(geometry, snap::SizingEdge::BottomRight) : geometry;
    };
}

QRect WindowMagnet::SnapSizing(const QRect& geometry, snap::SizingEdge edge) const {
    if (!enabled_ || !window_) return geometry;
    // The rules work on frames, as the other windows' rectangles are frames: put the
    // window's frame around the proposed geometry, snap it, and take the frame off again.
    const QRect frame = window_->frameGeometry(), client = window_->geometry();
    const int ml = client.left() - frame.left(), mt = client.top() - frame.top();
    const int mr = frame.right() - client.right(), mb = frame.bottom() - client.bottom();
    const snap::Rect proposed{geometry.left() - ml, geometry.top() - mt, geometry.left() + geometry.width() + mr,
                              geometry.top() + geometry.height() + mb};
    const QRect proposedFrame(proposed.left, proposed.top, proposed.Width(), proposed.Height());
    const snap::Rect c = snap::SnapSizing(proposed, edge, TargetsFor(proposedFrame));
    return QRect(c.left + ml, c.top + mt, c.Width() - ml - mr, c.Height() - mt - mb);
}

snap::Targets WindowMagnet::TargetsFor(const QRect& frame) const {
    snap::Targets targets;
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen && window_) screen = window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) targets.workArea = ToRect(screen->availableGeometry());

    // topLevelWidgets() comes in no fixed order; the native windows come in the order they
    // were made (first shown), so the older of two windows in reach wins, every time.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* native : QGuiApplication::topLevelWindows())
        for (QWidget* w : widgets)
            if (w->windowHandle() == native && w != window_ && IsSnapTarget(w))
                targets.others.push_back(ToRect(w->frameGeometry()));
    return targets;
}

bool WindowMagnet::eventFilter(QObject* watched, QEvent* event) {
    if (!window_) return false;
    if (watched == handle_) return HandleMouse(event);
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
            WindowMoved();
            break;
        case QEvent::Resize:
            // Moves that come with a new size are the window manager's sizing from a top
            // or left edge, not a move: nothing to settle.
            settle_.stop();
            break;
        case QEvent::Hide:
            settle_.stop();
            break;
        default:
            break;
        }
    }
    return false;
}

bool WindowMagnet::HandleMouse(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Only armed: a click on a child that takes no presses itself (a display box that
        // acts on the release) must still reach that child's release.
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || moving_ || !window_->isVisible()) return false;
        armed_ = true;
        lastGlobal_ = e->globalPosition().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        if (!armed_ && !moving_) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) {  // the release went elsewhere
            EndMove();
            return true;
        }
        // The window moves under the mouse, so only global positions mean anything here.
        const QPoint global = e->globalPosition().toPoint();
        if (armed_) {
            if ((global - lastGlobal_).manhattanLength() < QApplication::startDragDistance()) return true;
            armed_ = false;
            if (!enabled_) {
                if (QWindow* native = window_->windowHandle()) native->startSystemMove();
                return true;
            }
            // The loop starts where the press was; the first step takes the whole way since.
            moving_ = true;
            settle_.stop();
            loop_.Start(window_->x(), window_->y());
            // From here on the mouse is ours: the release must not reach a child as a click.
            handle_->grabMouse();
        }
        const QPoint delta = global - lastGlobal_;
        lastGlobal_ = global;
        if (delta.isNull()) return true;
        const QSize size = window_->frameGeometry().size();
        const snap::Rect proposed{loop_.ShownLeft() + delta.x(), loop_.ShownTop() + delta.y(),
                                  loop_.ShownLeft() + delta.x() + size.width(),
                                  loop_.ShownTop() + delta.y() + size.height()};
        const QRect free(loop_.FreeLeft() + delta.x(), loop_.FreeTop() + delta.y(), size.width(), size.height());
        const snap::Rect r = loop_.Moving(proposed, TargetsFor(free));
        MoveWindowTo(r.left, r.top);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        const bool wasMoving = moving_;
        EndMove();
        return wasMoving;
    }
    default:
        return false;
    }
}

void WindowMagnet::EndMove() {
    armed_ = false;
    if (!moving_) return;
    moving_ = false;
    handle_->releaseMouse();
}

void WindowMagnet::MoveWindowTo(int left, int top) {
    const QPoint to(left, top);
    if (window_->pos() == to) return;
    ownPos_ = to;
    window_->move(to);  // a top-level widget's position is its frame's
}

void WindowMagnet::WindowMoved() {
    // Moves of our own (the drag loop, a snap) are already snapped.
    if (!enabled_ || moving_ || !window_->isVisible()) return;
    if (ownPos_ && window_->pos() == *ownPos_) return;
    settle_.start();
}

void WindowMagnet::Settled() {
    if (!window_ || moving_ || !window_->isVisible()) return;
    const QRect frame = window_->frameGeometry();
    const snap::Rect r = snap::SnapMove(ToRect(frame), TargetsFor(frame));
    MoveWindowTo(r.left, r.top);
}

}  // namespace tolvar
