// The magnet on two real top-level windows, offscreen: a drag by the handle, the size
// grip's filter, and the snap after a window-manager move. The test thread is the GUI
// thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QTest>

#include "widgets/magnet.h"
#include "controls/sizegrip.h"

namespace tolvar {
namespace {

// A child of the handle that acts on the release of a click and takes no presses, as the
// main window's display boxes do.
class ClickBox : public QWidget {
public:
    using QWidget::QWidget;
    int clicks = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) ++clicks;
    }
};

// The main window stands still; the other one carries the magnet, a handle across its top
// with a box in it, and a size grip.
class MagnetTest : public testing::Test {
protected:
    void SetUp() override {
        main_.setWindowTitle("main");
        main_.setGeometry(100, 100, 300, 150);
        window_.setWindowTitle("list");
        window_.setGeometry(150, 400, 300, 150);
        handle_ = new QWidget(&window_);
        handle_->setGeometry(0, 0, 300, 100);
        box_ = new ClickBox(handle_);
        box_->setGeometry(10, 10, 100, 20);
        grip_ = new SizeGrip(&window_);
        magnet_ = new WindowMagnet(&window_, handle_);
        grip_->SetSizingFilter(magnet_->SizingFilter());
        main_.show();
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QTest::qWait(WindowMagnet::kSettleMs + 50);  // the showing's own moves settle
    }

    // Mouse events at a global point, through the window as the window system sends them,
    // so that the mouse grab and the press's receiver decide where they go.
    void Mouse(QTest::MouseAction action, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        QWindow* native = window_.windowHandle();
        QTest::mouseEvent(action, native, action == QTest::MouseMove ? Qt::NoButton : button, {},
                          native->mapFromGlobal(global));
    }

    QWidget main_, window_;
    QWidget* handle_;
    ClickBox* box_;
    SizeGrip* grip_;
    WindowMagnet* magnet_;
};

TEST_F(MagnetTest, DraggingTheHandleDocksBelowTheOtherWindowUntilTheMouseGoes9PixelsPast) {
    const QRect m = main_.frameGeometry();
    const QPoint docked(m.left(), m.top() + m.height());  // flush left, right below
    // The press lands on the box, which leaves it to the handle.
    const QPoint press = box_->mapToGlobal(QPoint(5, 5));
    const QPoint start = window_.pos();
    Mouse(QTest::MousePress, press);
    EXPECT_FALSE(magnet_->Moving());  // not before the mouse moves

    // Free position 5 right of and 6 below the docked place, reached in two steps.
    const QPoint mouse = press + (docked + QPoint(5, 6) - start);
    Mouse(QTest::MouseMove, press + (mouse - press) / 2);
    ASSERT_TRUE(magnet_->Moving());
    EXPECT_EQ(QWidget::mouseGrabber(), handle_);
    Mouse(QTest::MouseMove, mouse);
    EXPECT_EQ(window_.pos(), docked);
    Mouse(QTest::MouseMove, mouse + QPoint(3, 0));  // 8 right: held
    EXPECT_EQ(window_.pos(), docked);
    Mouse(QTest::MouseMove, mouse + QPoint(4, 0));  // 9 right: loose, still docked below
    EXPECT_EQ(window_.pos(), docked + QPoint(9, 0));

    Mouse(QTest::MouseRelease, mouse + QPoint(4, 0));
    EXPECT_FALSE(magnet_->Moving());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(box_->clicks, 0);           // a drag is no click
    EXPECT_FALSE(magnet_->Settling());  // its own moves are no window manager's
}

TEST_F(MagnetTest, ClicksStillReachTheHandlesChildrenAndOnlyALeftDragMoves) {
    const QPoint start = window_.pos();
    const QPoint onBox = box_->mapToGlobal(QPoint(5, 5));
    // A click, and a press that wobbles less than the drag distance: clicks, no move.
    Mouse(QTest::MouseClick, onBox);
    Mouse(QTest::MousePress, onBox);
    Mouse(QTest::MouseMove, onBox + QPoint(2, 1));
    Mouse(QTest::MouseRelease, onBox + QPoint(2, 1));
    EXPECT_EQ(box_->clicks, 2);
    EXPECT_EQ(window_.pos(), start);

    const QPoint onHandle = handle_->mapToGlobal(QPoint(150, 60));
    Mouse(QTest::MousePress, onHandle, Qt::RightButton);
    Mouse(QTest::MouseMove, onHandle + QPoint(40, 40));
    Mouse(QTest::MouseRelease, onHandle + QPoint(40, 40), Qt::RightButton);
    const QPoint belowHandle = window_.mapToGlobal(QPoint(150, 120));
    Mouse(QTest::MousePress, belowHandle);
    Mouse(QTest::MouseMove, belowHandle + QPoint(40, 20));
    Mouse(QTest::MouseRelease, belowHandle + QPoint(40, 20));
    EXPECT_EQ(window_.pos(), start);
}

TEST_F(MagnetTest, TheGripSnapsTheBottomRightCornerOnly) {
    const QRect work = window_.screen()->availableGeometry();
    const QRect before = window_.frameGeometry();
    // Frame's right and bottom edges 5 and 4 pixels short of the work area's.
    const QPoint press = grip_->mapToGlobal(QPoint(5, 5));
    const QPoint by(work.right() + 1 - 5 - (before.right() + 1), work.bottom() + 1 - 4 - (before.bottom() + 1));
    QTest::mousePress(grip_, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(grip_, grip_->mapFromGlobal(press + by));
    QTest::mouseRelease(grip_, Qt::LeftButton, {}, grip_->mapFromGlobal(press + by));
    EXPECT_EQ(window_.frameGeometry(), QRect(before.topLeft(), work.bottomRight()));

    // The filter alone: the left and top edges, near the main window's, stay where they are.
    const QRect m = main_.geometry();
    const QRect proposed(m.left() + 3, m.top() - 4, 200, 100);
    EXPECT_EQ(magnet_->SizingFilter()(proposed), proposed);
}

TEST_F(MagnetTest, AWindowManagerMoveSnapsOnceTheMovesStop) {
    const QRect m = main_.frameGeometry();
    const QPoint docked(m.left(), m.top() + m.height());
    window_.move(docked + QPoint(30, 40));
    window_.move(docked + QPoint(4, 7));
    EXPECT_TRUE(magnet_->Settling());
    EXPECT_EQ(window_.pos(), docked + QPoint(4, 7));  // not while it may still be moving
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_.pos() == docked; }, 1000));
    QTest::qWait(WindowMagnet::kSettleMs + 50);
    EXPECT_FALSE(magnet_->Settling());  // the snap itself is not waited on again
    EXPECT_EQ(window_.pos(), docked);

    // 9 pixels below and well to the right: it stays.
    window_.move(docked + QPoint(40, 9));
    QTest::qWait(WindowMagnet::kSettleMs + 100);
    EXPECT_FALSE(magnet_->Settling());
    EXPECT_EQ(window_.pos(), docked + QPoint(40, 9));
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
    // Window positions must be obeyed exactly, as only a program's own platform does.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
