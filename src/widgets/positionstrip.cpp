// Thread contract: GUI thread only; see positionstrip.h.
#include "widgets/positionstrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tolvar {

PositionStrip::PositionStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoMousePropagation);  // a press here never drags the window
    resize(width(), kHeight);
}

void PositionStrip::SetColours(QColor trough, QColor played) {
    trough_ = trough;
    played_ = played;
    update();
}

void PositionStrip::SetBarHeight(int pixels) {
    barHeight_ = std::clamp(pixels, 1, kHeight);
    update();
}

int PositionStrip::PlayedWidthOf(double fraction) const {
    if (fraction <= 0) return 0;
    return static_cast<int>(std::lround(std::min(fraction, 1.0) * width()));
}

void PositionStrip::SetFraction(double fraction) {
    if (fraction < 0) fraction = -1;
    const bool changed = (fraction < 0) != (fraction_ < 0) || PlayedWidthOf(fraction) != PlayedWidthOf(fraction_);
    fraction_ = fraction;
    setCursor(LengthKnown() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (changed && !dragging_) update();
}

double PositionStrip::FractionAt(int x) const {
    return width() > 0 ? std::clamp(static_cast<double>(x) / width(), 0.0, 1.0) : 0.0;
}

void PositionStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int top = (height() - barHeight_) / 2;
    p.fillRect(0, top, width(), barHeight_, trough_);
    if (const int w = PlayedWidth(); w > 0) p.fillRect(0, top, w, barHeight_, played_);
}

void PositionStrip::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !LengthKnown()) return;
    dragging_ = true;
    dragFraction_ = FractionAt(event->position().toPoint().x());
    update();
}

void PositionStrip::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragging_) return;
    dragFraction_ = FractionAt(event->position().toPoint().x());
    update();
}

void PositionStrip::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    dragFraction_ = FractionAt(event->position().toPoint().x());
    update();
    if (LengthKnown()) emit seekTo(dragFraction_);
}

}  // namespace tolvar
