// FrameButton, RepeatButton and SpinButtons: the look rules, the check and
// radio rules, the repeat timing on a hand-driven clock, the spin button's layout, keys and
// focus, and what the shapes draw.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/framebutton.h"
#include "controls/spinbuttons.h"

using namespace tolvar;

namespace {

std::string Name(TButtonState s) {
    static const char* const names[] = {"bsUp", "bsDisabled", "bsDown", "bsExclusive"};
    return names[s];
}

// Repeat timers on a clock that only moves when the test says so.
class FakeClock {
public:
    class Timer final : public TRepeatTimer {
    public:
        Timer(FakeClock& clock, std::function<void()> tick) : clock_(clock), tick_(std::move(tick)) {
            clock_.timers_.push_back(this);
        }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void Start(int ms) override {
            interval_ = ms;
            active_ = true;
            due_ = clock_.now + ms;
        }
        void SetInterval(int ms) override {
            if (ms == interval_) return;
            interval_ = ms;
            if (active_) due_ = clock_.now + ms;
        }
        void Stop() override { active_ = false; }
        bool Active() const override { return active_; }
        int Interval() const override { return interval_; }

    private:
        friend class FakeClock;
        FakeClock& clock_;
        std::function<void()> tick_;
        bool active_ = false;
        int interval_ = 0;
        int due_ = 0;
    };

    TRepeatTimerFactory Factory() {
        return [this](std::function<void()> tick) { return std::make_unique<Timer>(*this, std::move(tick)); };
    }

    // Fires every tick that falls due up to t, in order.
    void AdvanceTo(int t) {
        for (;;) {
            Timer* next = nullptr;
            for (Timer* timer : timers_)
                if (timer->active_ && timer->due_ <= t && (!next || timer->due_ < next->due_)) next = timer;
            if (!next) break;
            now = next->due_;
            next->due_ = now + next->interval_;
            next->tick_();
        }
        now = t;
    }

    int now = 0;

private:
    std::vector<Timer*> timers_;
};

// Collects what the click error handler is given, and puts the default back.
class ClickErrors {
public:
    ClickErrors() {
        FrameButton::SetClickErrorHandler([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                messages.push_back(e.what());
            }
        });
    }
    ~ClickErrors() { FrameButton::SetClickErrorHandler(nullptr); }
    std::vector<std::string> messages;
};

void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

const QPoint kInside(5, 5);
const QPoint kOutside(-5, -5);

}  // namespace

// ---- What a paint shows -------------------------------------------------------------------

TEST(ButtonLook, StateBitsFlatDrawingAndHoverFrame) {
    using H = THoverFrame;
    struct Case {
        const char* what;
        TComBtnStyle style;
        TButtonState state;
        bool checked, flat, pressedInside, hot;
        TButtonLook expected;  // state, pushed, checked, inactive, flat, hover
    } cases[] = {
        {"push up", clsNormalButton, bsUp, false, false, false, false, {bsUp, false, false, false, false, H::None}},
        {"push down", clsNormalButton, bsDown, false, false, true, true, {bsDown, true, false, false, false, H::None}},
        {"push latched", clsNormalButton, bsExclusive, false, false, false, false,
         {bsExclusive, true, false, false, false, H::None}},
        {"disabled", clsScrollUp, bsDisabled, false, false, false, false,
         {bsDisabled, false, false, true, false, H::None}},
        // Pressed scroll shapes are drawn flat even when the button is not.
        {"scroll down", clsScrollUp, bsDown, false, false, true, true, {bsDown, true, false, false, true, H::None}},
        {"scroll border latched", clsScrollBorder, bsExclusive, false, false, false, false,
         {bsExclusive, true, false, false, true, H::None}},
        {"scroll up", clsScrollLeft, bsUp, false, false, false, false, {bsUp, false, false, false, false, H::None}},
        {"caption down", clsCloseButton, bsDown, false, false, true, true, {bsDown, true, false, false, false, H::None}},
        // A latched check or radio button shows its mark, a pressed frame only while pressed.
        {"check latched", clsCheckButton, bsExclusive, true, false, false, true,
         {bsUp, false, true, false, false, H::None}},
        {"check latched pressed", clsCheckButton, bsExclusive, true, false, true, true,
         {bsDown, true, true, false, false, H::None}},
        {"radio latched", clsRadioButton, bsExclusive, false, false, false, false,
         {bsUp, false, false, false, false, H::None}},
        // The hover frame: flat buttons only, never on check, radio or size grip.
        {"flat hot up", clsNormalButton, bsUp, false, true, false, true, {bsUp, false, false, false, true, H::Raised}},
        {"flat hot down", clsNormalButton, bsDown, false, true, true, true,
         {bsDown, true, false, false, true, H::Sunken}},
        {"flat hot latched", clsScrollDown, bsExclusive, false, true, false, true,
         {bsExclusive, true, false, false, true, H::Sunken}},
        {"flat cold", clsNormalButton, bsUp, false, true, false, false, {bsUp, false, false, false, true, H::None}},
        {"3-D hot", clsNormalButton, bsUp, false, false, false, true, {bsUp, false, false, false, false, H::None}},
        {"flat hot check", clsCheckButton, bsUp, true, true, false, true, {bsUp, false, true, false, true, H::None}},
        {"flat hot radio", clsRadioButton, bsUp, false, true, false, true, {bsUp, false, false, false, true, H::None}},
        {"flat hot grip", clsSizeGrip, bsUp, false, true, false, true, {bsUp, false, false, false, true, H::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TButtonLook look = ButtonLook(c.style, c.state, c.checked, c.flat, c.pressedInside, c.hot);
        EXPECT_EQ(Name(look.state), Name(c.expected.state));
        EXPECT_EQ(look, c.expected);
    }
}

TEST(PlaceGlyphAndCaption, LayoutsMarginsAndThePressedOffset) {
    const QSize glyph(16, 16), caption(20, 10), none(0, 0);
    struct Case {
        const char* what;
        QSize button, glyph, caption;
        TButtonLayout layout;
        int margin;
        bool down;
        QPoint glyphAt, captionAt;
    } cases[] = {
        // Spacing 4: the gap is 5.
        {"left", {60, 30}, glyph, caption, blGlyphLeft, -1, false, {9, 7}, {30, 10}},
        {"left, margin 0", {60, 30}, glyph, caption, blGlyphLeft, 0, false, {2, 7}, {23, 10}},
        {"right", {60, 30}, glyph, caption, blGlyphRight, -1, false, {34, 7}, {9, 10}},
        {"right, margin 3", {60, 30}, glyph, caption, blGlyphRight, 3, false, {39, 7}, {14, 10}},
        {"top", {60, 40}, glyph, caption, blGlyphTop, -1, false, {22, 4}, {20, 25}},
        {"top, margin 1", {60, 40}, glyph, caption, blGlyphTop, 1, false, {22, 3}, {20, 24}},
        {"bottom", {60, 40}, glyph, caption, blGlyphBottom, -1, false, {22, 19}, {20, 4}},
        {"bottom, margin 0", {60, 40}, glyph, caption, blGlyphBottom, 0, false, {22, 22}, {20, 7}},
        {"down", {60, 30}, glyph, caption, blGlyphLeft, -1, true, {10, 8}, {31, 11}},
        // No glyph: no gap either, the caption is centred.
        {"caption only", {60, 30}, none, caption, blGlyphLeft, -1, false, {20, 15}, {20, 10}},
        {"glyph only", {60, 30}, glyph, none, blGlyphTop, -1, false, {22, 4}, {30, 25}},
        // Too narrow: the division truncates towards zero.
        {"too narrow", {20, 30}, glyph, caption, blGlyphLeft, -1, false, {-10, 7}, {11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TGlyphCaptionPlaces places = PlaceGlyphAndCaption(c.button, c.glyph, c.caption, c.layout, c.margin, 4, c.down);
        EXPECT_EQ(places.glyph, c.glyphAt);
        EXPECT_EQ(places.caption, c.captionAt);
    }
}

// ---- Check marks, radio groups, latching ----------------------------------------------------

TEST(FrameButton, OnlyCheckAndRadioStylesKeepTheMark) {
    QWidget parent;
    FrameButton button(&parent);
    button.SetChecked(true);
    EXPECT_FALSE(button.Checked()) << "a push button has no mark";
    button.SetStyle(clsCheckButton);
    button.SetChecked(true);
    EXPECT_TRUE(button.Checked());
    button.SetStyle(clsRadioButton);
    EXPECT_TRUE(button.Checked()) << "check and radio keep the mark across each other";
    button.SetChecked(false);
    EXPECT_TRUE(button.Checked()) << "a radio button is unchecked only by its group";
    button.SetStyle(clsNormalButton);
    EXPECT_FALSE(button.Checked());
    button.SetStyle(clsCheckButton);
    EXPECT_FALSE(button.Checked());

    button.SetFlat(true);
    button.SetStyle(clsSizeGrip);
    EXPECT_FALSE(button.Flat()) << "a size grip is never flat";
}

TEST(FrameButton, ClickFlipsACheckButtonOnlyWhenReleasedOverIt) {
    QWidget window;
    FrameButton button(&window);
    button.SetStyle(clsCheckButton);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    window.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(button.Checked());
    button.Click();
    EXPECT_FALSE(button.Checked());
    EXPECT_EQ(clicks, 2);
    QTest::mousePress(&button, Qt::LeftButton, {}, kInside);
    QTest::mouseMove(&button, kOutside);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, kOutside);
    EXPECT_FALSE(button.Checked());
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(&button, Qt::RightButton, {}, kInside);
    EXPECT_EQ(clicks, 2) << "only the left button clicks";
}

TEST(FrameButton, ARadioClickUnchecksTheOthersOfItsParentAndGroup) {
    QWidget window, otherParent;
    auto make = [](QWidget* parent, TComBtnStyle style, int group, bool checked) {
        auto* b = new FrameButton(parent);
        b->SetStyle(style);
        b->SetGroupIndex(group);
        b->SetChecked(checked);
        return b;
    };
    FrameButton* r1 = make(&window, clsRadioButton, 1, true);
    FrameButton* r2 = make(&window, clsRadioButton, 1, false);
    FrameButton* r3 = make(&window, clsRadioButton, 1, false);
    FrameButton* otherGroup = make(&window, clsRadioButton, 2, true);
    FrameButton* check = make(&window, clsCheckButton, 1, true);
    FrameButton* elsewhere = make(&otherParent, clsRadioButton, 1, true);
    window.show();

    QTest::mouseClick(r2, Qt::LeftButton, {}, kInside);
    EXPECT_FALSE(r1->Checked());
    EXPECT_TRUE(r2->Checked());
    EXPECT_TRUE(otherGroup->Checked() && check->Checked() && elsewhere->Checked());

    int clicks = 0;
    QObject::connect(r2, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(r2, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(r2->Checked()) << "clicking a checked radio button leaves it checked";
    EXPECT_EQ(clicks, 1);

    r3->SetChecked(true);
    EXPECT_FALSE(r2->Checked());
    EXPECT_TRUE(r3->Checked());
    r3->SetChecked(false);
    EXPECT_TRUE(r3->Checked());
}

TEST(FrameButton, AGroupIndexLatchesTheClickedButtonAndReleasesTheOthers) {
    QWidget window;
    FrameButton a(&window), b(&window), check(&window);
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    check.SetStyle(clsCheckButton);
    check.SetGroupIndex(2);
    window.show();

    QTest::mouseClick(&a, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(a.Down());
    EXPECT_EQ(Name(a.State()), "bsExclusive");
    QTest::mouseClick(&b, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(b.Down());
    EXPECT_FALSE(a.Down());
    QTest::mouseClick(&b, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(b.Down()) << "one button of the group stays down";
    b.SetAllowAllUp(true);
    EXPECT_TRUE(a.AllowAllUp());
    QTest::mouseClick(&b, Qt::LeftButton, {}, kInside);
    EXPECT_FALSE(b.Down());

    // A latched check button shows its mark, and a pressed frame only while it is pressed.
    QTest::mouseClick(&check, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(check.Down() && check.Checked());
    EXPECT_EQ(Name(check.Look().state), "bsUp");
    QTest::mousePress(&check, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(check.Look().pushed);
    QTest::mouseMove(&check, kOutside);
    EXPECT_FALSE(check.Look().pushed);
    QTest::mouseRelease(&check, Qt::LeftButton, {}, kOutside);
    EXPECT_TRUE(check.Checked());
}

// ---- Repeating ------------------------------------------------------------------------------

class Repeat : public ::testing::Test {
protected:
    Repeat() : button(&window) {
        button.SetAutoRepeat(true);
        button.SetRepeatTimerFactory(clock.Factory());
        QObject::connect(&button, &QAbstractButton::clicked, [this] {
            clicks.push_back(clock.now);
            if (failFrom && clock.now >= failFrom) throw std::runtime_error("step failed");
        });
        window.show();
    }
    void Press() { QTest::mousePress(&button, Qt::LeftButton, {}, kInside); }
    void MoveTo(QPoint at) { QTest::mouseMove(&button, at); }
    void Release(QPoint at) { QTest::mouseRelease(&button, Qt::LeftButton, {}, at); }

    static std::vector<int> Every50(int from, int to) {
        std::vector<int> times;
        for (int t = from; t <= to; t += 50) times.push_back(t);
        return times;
    }

    FakeClock clock;
    QWidget window;
    RepeatButton button;
    std::vector<int> clicks;
    int failFrom = 0;  // clicks at this time or later throw
};

TEST_F(Repeat, FirstRepeatAfter300MsThenEvery50AndOneClickOnRelease) {
    Press();
    ASSERT_NE(button.RepeatTimer(), nullptr);
    EXPECT_EQ(button.RepeatTimer()->Interval(), 300);
    clock.AdvanceTo(299);
    EXPECT_TRUE(clicks.empty());
    clock.AdvanceTo(1000);
    EXPECT_EQ(button.RepeatTimer()->Interval(), 50);
    EXPECT_EQ(clicks, Every50(300, 1000)) << "300, 350 ... 1000 within the first second";
    Release(kInside);
    std::vector<int> expected = Every50(300, 1000);
    expected.push_back(1000);  // the ordinary click of the release
    EXPECT_EQ(clicks, expected);
    EXPECT_FALSE(button.RepeatTimer()->Active());

    // A short press: one click, and the timer is kept for it.
    TRepeatTimer* timer = button.RepeatTimer();
    clicks.clear();
    clock.AdvanceTo(2000);
    Press();
    EXPECT_EQ(button.RepeatTimer(), timer);
    EXPECT_EQ(timer->Interval(), 300) << "each press waits 300 ms again";
    clock.AdvanceTo(2290);
    Release(kInside);
    clock.AdvanceTo(3000);
    EXPECT_EQ(clicks, std::vector<int>{2290});
}

TEST_F(Repeat, ThePointerOffTheButtonPausesTheRepeatAndTheRelease) {
    Press();
    clock.AdvanceTo(420);
    MoveTo(kOutside);
    clock.AdvanceTo(600);
    EXPECT_EQ(clicks, (std::vector<int>{300, 350, 400}));
    MoveTo(kInside);
    clock.AdvanceTo(710);
    EXPECT_EQ(clicks, (std::vector<int>{300, 350, 400, 650, 700}));
    MoveTo(kOutside);
    Release(kOutside);
    clock.AdvanceTo(1000);
    EXPECT_EQ(clicks.size(), 5u) << "no click for a release off the button";
    EXPECT_FALSE(button.RepeatTimer()->Active());
}

TEST_F(Repeat, AThrowingClickStopsTheTimerAndIsReported) {
    ClickErrors errors;
    failFrom = 350;
    Press();
    clock.AdvanceTo(1000);
    EXPECT_EQ(clicks, (std::vector<int>{300, 350})) << "the failing handler is not called again";
    EXPECT_FALSE(button.RepeatTimer()->Active());
    EXPECT_EQ(errors.messages, std::vector<std::string>{"step failed"});
    Release(kOutside);

    // Called directly, the tick passes the error on after stopping the timer.
    Press();
    clock.AdvanceTo(1200);
    ASSERT_TRUE(button.RepeatTimer()->Active());
    EXPECT_THROW(button.RepeatTimerTimer(), std::runtime_error);
    EXPECT_FALSE(button.RepeatTimer()->Active());
    Release(kOutside);
}

TEST_F(Repeat, WithoutAutoRepeatThereIsNoTimer) {
    button.SetAutoRepeat(false);
    Press();
    EXPECT_EQ(button.RepeatTimer(), nullptr);
    Release(kInside);
    EXPECT_EQ(clicks.size(), 1u);
}

// ---- The spin button ------------------------------------------------------------------------

TEST(SpinButtonLayout, OddAndEvenHeightsAndTheMinimumWidth) {
    struct Case {
        int w, h;
        TSpinLayout expected;
    } cases[] = {
        {10, 21, {15, {0, 0, 15, 10}, {0, 11, 15, 10}}},  // the middle row stays uncovered
        {20, 20, {20, {0, 0, 20, 10}, {0, 10, 20, 10}}},
        {20, 25, {20, {0, 0, 20, 12}, {0, 13, 20, 12}}},
        {15, 1, {15, {0, 0, 15, 0}, {0, 1, 15, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(SpinButtonLayout(c.w, c.h), c.expected);
    }
}

TEST(SpinButtons, StartsAt20x25AndKeepsItsArrowsLaidOut) {
    QWidget window;
    SpinButtons spin(&window);
    EXPECT_EQ(spin.size(), QSize(20, 25));
    EXPECT_EQ(spin.UpButton()->geometry(), QRect(0, 0, 20, 12));
    EXPECT_EQ(spin.DownButton()->geometry(), QRect(0, 13, 20, 12));
    EXPECT_EQ(spin.UpButton()->Style(), clsScrollUp);
    EXPECT_EQ(spin.DownButton()->Style(), clsScrollDown);
    EXPECT_TRUE(spin.UpButton()->AutoRepeat() && spin.DownButton()->AutoRepeat());
    EXPECT_EQ(spin.FocusedButton(), spin.UpButton());
    EXPECT_FALSE(spin.TabStop());
    window.show();
    spin.setGeometry(5, 6, 10, 21);
    EXPECT_EQ(spin.geometry(), QRect(5, 6, 15, 21));
    EXPECT_EQ(spin.UpButton()->geometry(), QRect(0, 0, 15, 10));
    EXPECT_EQ(spin.DownButton()->geometry(), QRect(0, 11, 15, 10));
    spin.SetFlat(true);
    EXPECT_TRUE(spin.UpButton()->Flat() && spin.DownButton()->Flat());
}

class Spin : public ::testing::Test {
protected:
    Spin() : editor(&window), other(&window), spin(&window) {
        window.resize(200, 60);
        other.move(0, 30);
        spin.move(120, 0);
        for (RepeatButton* b : {spin.UpButton(), spin.DownButton()}) b->SetRepeatTimerFactory(clock.Factory());
        QObject::connect(&spin, &SpinButtons::OnUpClick, [this] { events += 'U'; });
        QObject::connect(&spin, &SpinButtons::OnDownClick, [this] { events += 'D'; });
    }
    void SetUp() override { ShowActive(window); }

    FakeClock clock;
    QWidget window;
    QLineEdit editor, other;
    SpinButtons spin;
    std::string events;
};

TEST_F(Spin, EachClickAndEachRepeatIsReportedOnce) {
    QTest::mouseClick(spin.UpButton(), Qt::LeftButton, {}, kInside);
    QTest::mousePress(spin.DownButton(), Qt::LeftButton, {}, kInside);
    clock.AdvanceTo(400);
    QTest::mouseRelease(spin.DownButton(), Qt::LeftButton, {}, kInside);
    EXPECT_EQ(events, "UDDDD");
}

TEST_F(Spin, APressHandsTheFocusToFocusControl) {
    other.setFocus();
    spin.SetFocusControl(&editor);
    QTest::mouseClick(spin.DownButton(), Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_EQ(spin.FocusedButton(), spin.UpButton()) << "without TabStop the focus rectangle stays";

    // A focus control without a tab stop is passed over; the spin button takes the focus
    // itself only when it has a tab stop.
    other.setFocus();
    editor.setFocusPolicy(Qt::ClickFocus);
    QTest::mouseClick(spin.DownButton(), Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(other.hasFocus());
    spin.SetTabStop(true);
    QTest::mouseClick(spin.DownButton(), Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(spin.hasFocus());
    EXPECT_EQ(spin.FocusedButton(), spin.DownButton());
    EXPECT_TRUE(spin.DownButton()->FocusRectShown());
    EXPECT_FALSE(spin.UpButton()->FocusRectShown());

    // Only the left button presses.
    other.setFocus();
    QTest::mouseClick(spin.UpButton(), Qt::RightButton, {}, kInside);
    EXPECT_TRUE(other.hasFocus());
    EXPECT_EQ(spin.FocusedButton(), spin.DownButton());

    auto* doomed = new QLineEdit(&window);
    spin.SetFocusControl(doomed);
    delete doomed;
    EXPECT_EQ(spin.FocusControl(), nullptr);
}

TEST_F(Spin, KeysClickTheArrowsAndMoveTheFocusRectangle) {
    spin.SetTabStop(true);
    spin.setFocus();
    ASSERT_TRUE(spin.hasFocus());
    EXPECT_TRUE(spin.UpButton()->FocusRectShown());
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.FocusedButton(), spin.DownButton());
    EXPECT_TRUE(spin.DownButton()->FocusRectShown());
    EXPECT_FALSE(spin.UpButton()->FocusRectShown());
    QTest::keyClick(&spin, Qt::Key_Space);
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::keyClick(&spin, Qt::Key_Space);
    QTest::keyClick(&spin, Qt::Key_A);
    QTest::keyClick(&spin, Qt::Key_Left);
    EXPECT_EQ(events, "DDUU");
    other.setFocus();
    EXPECT_FALSE(spin.UpButton()->FocusRectShown());
}

// ---- What the shapes draw -------------------------------------------------------------------

namespace {

QImage Render(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 255));
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(Drawing, EveryStyleDrawsAShapeOfItsOwn) {
    QWidget window;
    FrameButton button(&window);
    button.resize(24, 24);
    QImage blank(button.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(QColor(255, 0, 255));
    std::vector<QImage> pictures;
    for (int s = 0; s < kComBtnStyleCount; ++s) {
        button.SetStyle(TComBtnStyle(s));
        pictures.push_back(Render(button));
        EXPECT_NE(pictures.back(), blank) << "style " << s;
        for (int t = 0; t < s; ++t) EXPECT_NE(pictures[s], pictures[t]) << "styles " << t << " and " << s;
    }
}

TEST(Drawing, DisabledPushedCheckedFlatAndHoverEachShow) {
    QWidget window;
    FrameButton button(&window);
    button.resize(40, 24);
    window.show();
    for (TComBtnStyle style : {clsNormalButton, clsCheckButton, clsRadioButton, clsCloseButton, clsScrollUp}) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        button.SetStyle(style);
        const QImage up = Render(button);
        button.setEnabled(false);
        EXPECT_NE(Render(button), up) << "disabled";
        button.setEnabled(true);
        QTest::mousePress(&button, Qt::LeftButton, {}, kInside);
        EXPECT_NE(Render(button), up) << "pushed";
        QTest::mouseMove(&button, kOutside);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, kOutside);
        EXPECT_EQ(Render(button), up);
    }
    // A push button keeps no mark, but its shape can show one.
    for (TComBtnStyle style : {clsNormalButton, clsCheckButton, clsRadioButton}) {
        auto draw = [&](bool checked) {
            QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            TButtonLook look;
            look.checked = checked;
            DrawFrameControl(p, &button, button.rect(), style, look);
            return image;
        };
        EXPECT_NE(draw(true), draw(false)) << "checked, style " << style;
    }

    button.SetStyle(clsScrollDown);
    const QImage raised = Render(button);
    button.SetFlat(true);
    const QImage flat = Render(button);
    EXPECT_NE(flat, raised);
    const QPointF at(kInside);
    QEnterEvent enter(at, at, QPointF(button.mapToGlobal(kInside)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_NE(Render(button), flat) << "the hover frame of a flat button";
}

TEST(Drawing, TheGlyphIsDrawnTransparentAtItsPlace) {
    QWidget window;
    FrameButton button(&window);
    button.resize(30, 30);
    QImage glyph(4, 4, QImage::Format_RGB32);
    glyph.fill(Qt::red);
    glyph.setPixel(0, 3, QColor(Qt::green).rgb());  // the bottom-left pixel names the transparent colour
    glyph.setPixel(3, 0, QColor(Qt::green).rgb());
    button.SetGlyph(QPixmap::fromImage(glyph));
    button.SetMargin(0);
    const QImage image = Render(button);
    // Glyph left, margin 0: its left edge at 2, centred vertically at (30 - 4) / 2.
    EXPECT_EQ(image.pixelColor(2, 13), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 14), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(5, 13), QColor(Qt::green));
    EXPECT_NE(image.pixelColor(1, 13), QColor(Qt::red));
}

TEST(Drawing, TheFocusRectangleShows) {
    QWidget window;
    RepeatButton button(&window);
    button.resize(20, 20);
    button.SetStyle(clsScrollUp);
    const QImage plain = Render(button);
    button.SetFocusRectShown(true);
    EXPECT_NE(Render(button), plain);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
