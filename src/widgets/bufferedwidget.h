// A widget drawn from a back buffer that any thread may draw into: the stand-in for a
// paint box with a canvas lock.
// Thread contract: any thread draws into buffer_ while holding canvasLock_, then calls
// PostUpdate(), which only posts to the GUI thread. paintEvent (GUI thread) copies the
// buffer under the same lock. Widgets are never touched off the GUI thread. The owner
// stops every drawing thread before it destroys the widget.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace tolvar {

class BufferedWidget : public QWidget {
public:
    BufferedWidget(QSize size, QWidget* parent);

    // A deep copy of the back buffer, for tests and grabs.
    QImage BackBuffer() const;

    // What lies behind the widget (GUI thread). With a backdrop the widget paints itself
    // whole, so a repaint never has to repaint the panels behind it; the owner sets it
    // again whenever those change. A null image goes back to painting over the parents.
    void SetBackdrop(const QImage& backdrop);

protected:
    // Asks for one repaint of `area` (the whole widget when null) from any thread;
    // requests that pile up before the GUI thread gets to them become one.
    void PostUpdate(const QRect& area = QRect());
    void paintEvent(QPaintEvent* event) override;

    mutable std::mutex canvasLock_;
    QImage buffer_;  // ARGB32 premultiplied, transparent where nothing is drawn

private:
    std::atomic<bool> updatePending_{false};
    std::mutex dirtyLock_;  // guards dirty_
    QRect dirty_;
    QImage backdrop_;  // GUI thread only
};

}  // namespace tolvar
