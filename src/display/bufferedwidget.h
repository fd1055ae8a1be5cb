// A widget drawn from a back buffer that any thread may draw into: the stand-in for a
// paint box with a canvas lock.
// Thread contract: any thread draws into buffer_ while holding canvasLock_, then calls
// PostUpdate(), which only posts to the GUI thread. paintEvent (GUI thread) copies the
// buffer under the same lock. Widgets are never touched off the GUI thread. The owner
// stops every drawing thread before it destroys the widget.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace tolvar {

class BufferedWidget : public QWidget {
public:
    BufferedWidget(QSize size, QWidget* parent);

    // A deep copy of the back buffer, for tests and grabs.
    QImage BackBuffer() const;

protected:
    // Asks for one repaint from any thread; requests that pile up before the GUI thread
    // gets to them become one.
    void PostUpdate();
    void paintEvent(QPaintEvent* event) override;

    mutable std::mutex canvasLock_;
    QImage buffer_;  // ARGB32 premultiplied, transparent where nothing is drawn

private:
    std::atomic<bool> updatePending_{false};
};

}  // namespace tolvar
