// Thread contract: GUI thread only.
#include "controls/sizegrip.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tolvar {

SizeGrip::SizeGrip(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeFDiagCursor);
    resize(12, 12);
    if (parent) {
        parent->installEventFilter(this);
        PlaceInCorner();
    }
}

void SizeGrip::PlaceInCorner() {
    if (QWidget* p = parentWidget()) move(p->width() - width(), p->height() - height());
}

bool SizeGrip::eventFilter(QObject* watched, QEvent* event) {
    // Anchored right and bottom: the distance to those edges stays as it was.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        const auto* r = static_cast<QResizeEvent*>(event);
        if (r->oldSize().isValid())
            move(x() + r->size().width() - r->oldSize().width(), y() + r->size().height() - r->oldSize().height());
    }
    return false;
}

void SizeGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    const QPalette& pal = palette();
    const QColor colours[4] = {pal.color(QPalette::Button), pal.color(QPalette::Dark), pal.color(QPalette::Dark),
                               pal.color(QPalette::Light)};
    for (int i = 0; i < 3; ++i) {
        const int a = 4 * i;
        for (int line = 0; line < 4; ++line) {
            // From the bottom row up to the right edge at 45 degrees; the end point itself is
            // not painted.
            p.setPen(colours[line]);
            for (int x = w - a - 1 - line, y = h - 1; x < w && y >= 0; ++x, --y) p.drawPoint(x, y);
        }
    }
}

void SizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    sizing_ = true;
    pressGlobal_ = event->globalPosition().toPoint();
    startSize_ = window()->size();
    event->accept();
}

void SizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!sizing_) return;
    QWidget* w = window();
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    const QSize min = w->minimumSize(), max = w->maximumSize();
    QSize size(std::clamp(startSize_.width() + delta.x(), min.width(), max.width()),
               std::clamp(startSize_.height() + delta.y(), min.height(), max.height()));
    QRect frame(w->geometry().topLeft(), size);
    if (filter_) {
        frame = filter_(frame);
        frame.setSize(frame.size().expandedTo(min).boundedTo(max));
    }
    w->resize(frame.size());
    event->accept();
}

void SizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) sizing_ = false;
    event->accept();
}

}  // namespace tolvar
