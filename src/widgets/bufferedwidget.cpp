// Thread contract: as stated in bufferedwidget.h.
#include "widgets/bufferedwidget.h"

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

void BufferedWidget::PostUpdate(const QRect& area) {
    {
        std::lock_guard g(dirtyLock_);
        dirty_ |= area.isNull() ? buffer_.rect() : area;
    }
    if (updatePending_.exchange(true, std::memory_order_acq_rel)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_.store(false, std::memory_order_release);
            QRect area;
            {
                std::lock_guard g(dirtyLock_);
                std::swap(area, dirty_);
            }
            // Only the changed rows travel to the screen.
            if (!area.isEmpty()) update(area);
        },
        Qt::QueuedConnection);
}

void BufferedWidget::SetBackdrop(const QImage& backdrop) {
    backdrop_ = backdrop.isNull() ? QImage() : backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    setAttribute(Qt::WA_OpaquePaintEvent, !backdrop_.isNull());
    update();
}

void BufferedWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!backdrop_.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, backdrop_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    std::lock_guard lock(canvasLock_);
    painter.drawImage(0, 0, buffer_);
}

}  // namespace tolvar
