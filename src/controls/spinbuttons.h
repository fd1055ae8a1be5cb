// RepeatButton: a FrameButton that repeats its click while it is held (the first
// repeat 300 ms after the press, then every 50 ms while the pointer stays on it) and can
// show a focus rectangle.
// SpinButtons: an up arrow over a down arrow, two TTimerSpeedButtons, reporting
// OnUpClick and OnDownClick once per click, repeats included; a press hands the keyboard
// focus to FocusControl.
// The repeat timer comes from a factory, so tests can drive the timing by hand.
// Thread contract: GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "controls/framebutton.h"

namespace tolvar {

// The timer behind the repeat: a window-system timer that restarts when its interval
// changes while it runs, and does nothing when the interval is set to its present value.
class TRepeatTimer {
public:
    virtual ~TRepeatTimer() = default;
    // (Re)starts it: the first tick comes intervalMs from now, then one every intervalMs.
    virtual void Start(int intervalMs) = 0;
    virtual void SetInterval(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    virtual int Interval() const = 0;
};

using TRepeatTimerFactory = std::function<std::unique_ptr<TRepeatTimer>(std::function<void()> tick)>;

// The real one, on QTimer.
std::unique_ptr<TRepeatTimer> MakeQtRepeatTimer(std::function<void()> tick);

class RepeatButton : public FrameButton {
    Q_OBJECT
public:
    static constexpr int kInitRepeatPause = 300;
    static constexpr int kRepeatPause = 50;

    explicit RepeatButton(QWidget* parent = nullptr);
    ~RepeatButton() override;

    bool AutoRepeat() const { return autoRepeat_; }
    void SetAutoRepeat(bool value) { autoRepeat_ = value; }
    bool FocusRectShown() const { return focusRectShown_; }
    void SetFocusRectShown(bool value);

    // Takes effect when the timer is made, on the first press.
    void SetRepeatTimerFactory(TRepeatTimerFactory factory) { timerFactory_ = std::move(factory); }
    // Null until the first press; then kept for later presses.
    TRepeatTimer* RepeatTimer() const { return repeatTimer_.get(); }

    // One tick of the repeat timer: clicks while the button is held down with the pointer
    // on it. A click's exception stops the timer and passes on to the caller.
    void RepeatTimerTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool autoRepeat_ = false;
    bool focusRectShown_ = false;
    TRepeatTimerFactory timerFactory_ = MakeQtRepeatTimer;
    std::unique_ptr<TRepeatTimer> repeatTimer_;
};

// Where the two arrows go in a spin button asked to be width x height.
struct TSpinLayout {
    int width;  // the width the spin button takes
    QRect up;
    QRect down;
    bool operator==(const TSpinLayout&) const = default;
};
TSpinLayout SpinButtonLayout(int width, int height);

class SpinButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 15;

    // 20x25, TabStop off, the up arrow focused.
    explicit SpinButtons(QWidget* parent = nullptr);

    RepeatButton* UpButton() const { return upButton_; }
    RepeatButton* DownButton() const { return downButton_; }
    // The arrow that shows the focus rectangle while the spin button has the focus.
    RepeatButton* FocusedButton() const { return focusedButton_; }

    // Receives the focus when an arrow is pressed; forgotten when it is destroyed.
    QWidget* FocusControl() const { return focusControl_; }
    void SetFocusControl(QWidget* control) { focusControl_ = control; }
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    // The spin button's own tab stop (Qt::TabFocus); off by default.
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);

signals:
    void OnUpClick();
    void OnDownClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RepeatButton* CreateButton(TComBtnStyle style);
    void AdjustButtons(int width, int height);
    void BtnMouseDown(RepeatButton* button, Qt::MouseButton mouseButton);
    void BtnClick(RepeatButton* button);
    void SetFocusBtn(RepeatButton* button);
    void ClickFromKey(RepeatButton* button);

    RepeatButton* upButton_ = nullptr;
    RepeatButton* downButton_ = nullptr;
    RepeatButton* focusedButton_ = nullptr;
    QPointer<QWidget> focusControl_;
    bool flat_ = false;
    bool tabStop_ = false;
};

}  // namespace tolvar
