// Thread contract: as stated in bufferedwidget.h.
#include "bufferedwidget.h"

#include <QMetaObject>
#include <QPainter>

namespace tolvar {

BufferedWidget::BufferedWidget(QSize size, QWidget* parent)
    : QWidget(parent), buffer_(size, QImage::Format_ARGB32_Premultiplied) {
    buffer_.fill(Qt::transparent);
    setFixedSize(size);
    // No background fill: where nothing is drawn the panel behind shows through.
    setAutoFillBackground(false);
}

QImage BufferedWidget::BackBuffer() const {
    std::lock_guard lock(canvasLock_);
    return buffer_.copy();
}

void BufferedWidget::PostUpdate() {
    if (updatePending_.exchange(true, std::memory_order_acq_rel)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_.store(false, std::memory_order_release);
            update();
        },
        Qt::QueuedConnection);
}

void BufferedWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::lock_guard lock(canvasLock_);
    painter.drawImage(0, 0, buffer_);
}

}  // namespace tolvar
