// Thread contract: as stated in levelmeter.h.
#include "widgets/levelmeter.h"

#include <QMouseEvent>

namespace tolvar {

LevelMeter::LevelMeter(const DisplayBitmaps& bitmaps, QWidget* parent)
    : BufferedWidget(QSize(kMeterWidth, kMeterHeight), parent), bitmaps_(bitmaps) {
    // The engine's pump fills the queue a device buffer at a time; the meter follows the
    // sound between those bursts by the clock.
    core_.SetClock(&MeterCore::SteadyNanoseconds);
}

MeterStepResult LevelMeter::DrawLV(bool draw) {
    stepStrip_ = bitmaps_.LevelStrip();  // held for the whole step
    if (stepStrip_ != drawnStrip_) core_.Invalidate();
    const MeterStepResult r =
        core_.DrawLV(*this, !draw || bitmaps_.ThemeLoading.load(std::memory_order_acquire), Peaks());
    stepStrip_.reset();
    return r;
}

bool LevelMeter::TryLock() { return canvasLock_.try_lock(); }

void LevelMeter::Unlock() { canvasLock_.unlock(); }

void LevelMeter::Copy(const StripCopy& c) {
    if (stepStrip_)
        CopyPixels(*stepStrip_, c.SrcX, c.SrcY, buffer_, c.DstX, c.DstY, c.Width, c.Height, &changedRows_);
}

void LevelMeter::Changed() {
    drawnStrip_ = stepStrip_;
    // Bars are redrawn whole, but mostly only a few rows differ from what is shown.
    QRect area;
    std::swap(area, changedRows_);
    if (!area.isEmpty()) PostUpdate(area);
}

void LevelMeter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        peaks_.store(!peaks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace tolvar
