// levelMeter: the two-channel level meter, drawn from the level strip.
// Thread contract: LevelsFromBlock runs on the engine pump thread; DrawLV on the timer
// thread (one thread at a time), which only tries the canvas lock and skips drawing when
// it is busy; ClearLevelDelay, SetPeaks and clicks on any thread / the GUI thread.
// Painting is on the GUI thread and waits for the canvas lock.
#pragma once

#include <atomic>

#include "widgets/bufferedwidget.h"
#include "widgets/displaybitmaps.h"
#include "display/metercore.h"

namespace tolvar {

class LevelMeter : public BufferedWidget, private MeterCanvas {
    Q_OBJECT
public:
    // bitmaps must outlive the widget.
    LevelMeter(const DisplayBitmaps& bitmaps, QWidget* parent = nullptr);

    void LevelsFromBlock(const unsigned char* frames, int count) { core_.LevelsFromBlock(frames, count); }
    void ClearLevelDelay() { core_.ClearLevelDelay(); }
    // One meter step, every 20 ms. Without `draw`, the bars and marks move but nothing is
    // drawn.
    MeterStepResult DrawLV(bool draw = true);

    bool Peaks() const { return peaks_.load(std::memory_order_relaxed); }
    void SetPeaks(bool on) { peaks_.store(on, std::memory_order_relaxed); }

    const MeterCore& Core() const { return core_; }

protected:
    // PaintBox2Click: Peaks := not Peaks; the next step shows or hides the marks.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool TryLock() override;
    void Unlock() override;
    void Copy(const StripCopy& copy) override;
    void Changed() override;

    const DisplayBitmaps& bitmaps_;
    MeterCore core_;
    std::atomic<bool> peaks_{true};
    // DrawLV's thread only.
    SharedImage stepStrip_;
    SharedImage drawnStrip_;
    QRect changedRows_;  // rows the copies of this step changed
};

}  // namespace tolvar
