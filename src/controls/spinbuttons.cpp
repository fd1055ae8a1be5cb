// Thread contract: GUI thread only; the repeat timer ticks on the GUI thread's event loop.
#include "controls/spinbuttons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <algorithm>

namespace tolvar {

namespace {

class QtRepeatTimer final : public TRepeatTimer {
public:
    explicit QtRepeatTimer(std::function<void()> tick) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    }
    void Start(int intervalMs) override { timer_.start(intervalMs); }
    void SetInterval(int intervalMs) override {
        if (intervalMs != timer_.interval()) timer_.setInterval(intervalMs);
    }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }
    int Interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

// Can take the focus: shown and enabled, with all its parents.
bool CanFocus(const QWidget* w) { return w->isVisible() && w->isEnabled(); }

}  // namespace

std::unique_ptr<TRepeatTimer> MakeQtRepeatTimer(std::function<void()> tick) {
    return std::make_unique<QtRepeatTimer>(std::move(tick));
}

RepeatButton::RepeatButton(QWidget* parent) : FrameButton(parent) {}

RepeatButton::~RepeatButton() = default;

void RepeatButton::SetFocusRectShown(bool value) {
    if (value == focusRectShown_) return;
    focusRectShown_ = value;
    update();
}

void RepeatButton::mousePressEvent(QMouseEvent* event) {
    FrameButton::mousePressEvent(event);
    // Only the left button presses an arrow, so only it starts (and ends) the repeat.
    if (!autoRepeat_ || event->button() != Qt::LeftButton) return;
    if (!repeatTimer_)
        repeatTimer_ = timerFactory_([this] {
            // The top of the call chain: Qt's event loop must not see the exception.
            try {
                RepeatTimerTimer();
            } catch (...) {
                ReportClickError(std::current_exception());
            }
        });
    repeatTimer_->Start(kInitRepeatPause);
}

void RepeatButton::RepeatTimerTimer() {
    repeatTimer_->SetInterval(kRepeatPause);
    // The pointer must be on the held button: one that was dragged off is not down.
    if (State() != bsDown || !MousePressed()) return;
    try {
        Click();
    } catch (...) {
        // A failing handler is not called again 50 ms later.
        repeatTimer_->Stop();
        throw;
    }
}

void RepeatButton::mouseReleaseEvent(QMouseEvent* event) {
    FrameButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && repeatTimer_) repeatTimer_->Stop();
}

void RepeatButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TButtonLook look = Look();
    PaintButton(p, look);
    if (!focusRectShown_) return;
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    opt.rect = rect().adjusted(3, 3, -3, -3);
    if (look.state == bsDown) opt.rect.translate(1, 1);
    // Drawn whenever it is shown, not only after keyboard navigation.
    opt.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    opt.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
}

TSpinLayout SpinButtonLayout(int width, int height) {
    const int w = std::max(width, SpinButtons::kMinWidth);
    const int half = height / 2;
    // With an odd height the middle row stays uncovered.
    const int downTop = height % 2 == 0 ? half : half + 1;
    return {w, QRect(0, 0, w, half), QRect(0, downTop, w, half)};
}

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(kMinWidth);
    upButton_ = CreateButton(clsScrollUp);
    downButton_ = CreateButton(clsScrollDown);
    focusedButton_ = upButton_;
    resize(20, 25);
    // Laid out now as well: a hidden widget gets its resize event only when it is shown.
    AdjustButtons(width(), height());
}

RepeatButton* SpinButtons::CreateButton(TComBtnStyle style) {
    auto* button = new RepeatButton(this);
    button->SetStyle(style);
    button->SetAutoRepeat(true);
    button->SetFocusRectShown(false);
    connect(button, &QAbstractButton::clicked, this, [this, button] { BtnClick(button); });
    connect(button, &FrameButton::MouseDown, this,
            [this, button](Qt::MouseButton mouseButton) { BtnMouseDown(button, mouseButton); });
    return button;
}

void SpinButtons::AdjustButtons(int width, int height) {
    const TSpinLayout layout = SpinButtonLayout(width, height);
    upButton_->setGeometry(layout.up);
    downButton_->setGeometry(layout.down);
}

void SpinButtons::resizeEvent(QResizeEvent* event) {
    AdjustButtons(width(), height());
    QWidget::resizeEvent(event);
}

void SpinButtons::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().brush(QPalette::Button));
}

void SpinButtons::SetFlat(bool value) {
    flat_ = value;
    upButton_->SetFlat(value);
    downButton_->SetFlat(value);
}

void SpinButtons::SetTabStop(bool value) {
    tabStop_ = value;
    setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus);
}

void SpinButtons::BtnMouseDown(RepeatButton* button, Qt::MouseButton mouseButton) {
    if (mouseButton != Qt::LeftButton) return;
    SetFocusBtn(button);
    QWidget* control = focusControl_;
    if (control && (control->focusPolicy() & Qt::TabFocus) && CanFocus(control) && !control->hasFocus())
        control->setFocus(Qt::MouseFocusReason);
    else if (tabStop_ && !hasFocus() && CanFocus(this))
        setFocus(Qt::MouseFocusReason);
}

void SpinButtons::BtnClick(RepeatButton* button) {
    if (button == upButton_)
        emit OnUpClick();
    else if (button == downButton_)
        emit OnDownClick();
}

void SpinButtons::SetFocusBtn(RepeatButton* button) {
    if (!tabStop_ || !CanFocus(this) || button == focusedButton_) return;
    focusedButton_->SetFocusRectShown(false);
    focusedButton_ = button;
    if (hasFocus()) button->SetFocusRectShown(true);
    update();
}

void SpinButtons::focusInEvent(QFocusEvent* event) {
    focusedButton_->SetFocusRectShown(true);
    focusedButton_->update();
    QWidget::focusInEvent(event);
}

void SpinButtons::focusOutEvent(QFocusEvent* event) {
    focusedButton_->SetFocusRectShown(false);
    focusedButton_->update();
    QWidget::focusOutEvent(event);
}

void SpinButtons::ClickFromKey(RepeatButton* button) {
    try {
        button->Click();
    } catch (...) {
        FrameButton::ReportClickError(std::current_exception());
    }
}

void SpinButtons::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        ClickFromKey(focusedButton_);
        break;
    case Qt::Key_Up:
        SetFocusBtn(upButton_);
        ClickFromKey(upButton_);
        break;
    case Qt::Key_Down:
        SetFocusBtn(downButton_);
        ClickFromKey(downButton_);
        break;
    default:
        QWidget::keyPressEvent(event);  // ignored: it goes on to the parent
        return;
    }
    event->accept();
}

}  // namespace tolvar
