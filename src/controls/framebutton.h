// FrameButton: a speed button (GroupIndex, Down, Flat, glyph and caption) that draws one
// of the standard frame-control shapes (push button, check box, radio button, caption
// buttons, scroll arrows, size grip) through the application's QStyle, chosen by its Style,
// and that can carry a check mark.
// The look is decided by plain functions (ButtonLook, PlaceGlyphAndCaption) so that the
// rules can be tested without pixels; the widget maps events to state and state to drawing.
// Thread contract: GUI thread only, including the click error handler.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <exception>
#include <functional>

class QPainter;

namespace tolvar {

enum TComBtnStyle {
    clsNormalButton,
    clsCheckButton,
    clsRadioButton,
    clsCloseButton,
    clsHelpButton,
    clsMaximizeButton,
    clsMinimizeButton,
    clsRestoreButton,
    clsScrollBorder,
    clsScrollDown,
    clsScrollLeft,
    clsScrollRight,
    clsScrollUp,
    clsSizeGrip,
};
inline constexpr int kComBtnStyleCount = clsSizeGrip + 1;

// The speed button's states: exclusive is a button held down by its group (Down).
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

enum class THoverFrame { None, Raised, Sunken };

// What one paint shows: the state after the check/radio rule, the frame-control bits and
// the hover frame.
struct TButtonLook {
    TButtonState state = bsUp;
    bool pushed = false;
    bool checked = false;
    bool inactive = false;
    bool flat = false;
    THoverFrame hover = THoverFrame::None;
    bool operator==(const TButtonLook&) const = default;
};

// pressedInside: the left button went down on the control and the pointer is on it now.
// hot: the pointer is over the control.
TButtonLook ButtonLook(TComBtnStyle style, TButtonState state, bool checked, bool flat, bool pressedInside,
                       bool hot);

struct TGlyphCaptionPlaces {
    QPoint glyph;
    QPoint caption;
    bool operator==(const TGlyphCaptionPlaces&) const = default;
};

// Top-left corners of the glyph and the caption in a button of the given size. An empty
// glyph or caption has the size 0x0; margin -1 centres the pair.
TGlyphCaptionPlaces PlaceGlyphAndCaption(QSize button, QSize glyph, QSize caption, TButtonLayout layout, int margin,
                                         int spacing, bool down);

// Draws the shape of a style with the pushed, checked, inactive and flat bits of look on r
// (clsScrollBorder: the face and only the frame of a scroll arrow). widget gives the style
// and the palette; it may be null.
void DrawFrameControl(QPainter& p, const QWidget* widget, const QRect& r, TComBtnStyle style, const TButtonLook& look);

class FrameButton : public QAbstractButton {
    Q_OBJECT
public:
    // Reports an error that a click handler threw where no caller can take it (a click from
    // the mouse, a key or a repeat). Qt must not see exceptions in its event handlers.
    using ClickErrorHandler = std::function<void(std::exception_ptr)>;

    explicit FrameButton(QWidget* parent = nullptr);

    TComBtnStyle Style() const { return style_; }
    void SetStyle(TComBtnStyle value);
    // Only the check and radio styles keep a mark; see SetChecked.
    bool Checked() const { return checked_; }
    void SetChecked(bool value);

    // The speed button: a GroupIndex above 0 makes a click latch the button (Down) and
    // release the other buttons of the same parent and group.
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    bool Down() const { return down_; }
    void SetDown(bool value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    const QPixmap& Glyph() const { return glyph_; }
    // A glyph without an alpha channel takes its bottom-left pixel as the transparent colour.
    void SetGlyph(const QPixmap& value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return margin_; }
    void SetMargin(int value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    // The caption is QAbstractButton's text(), the font the widget's font.

    TButtonState State() const;
    bool MousePressed() const { return mousePressed_; }
    bool MouseInControl() const { return mouseInControl_; }
    TButtonLook Look() const;

    // One click: the check and radio rules, then clicked(). Exceptions of the handlers
    // pass to the caller.
    void Click();

    // A null handler puts the default back: a message box, posted to the event loop.
    static void SetClickErrorHandler(ClickErrorHandler handler);
    static void ReportClickError(std::exception_ptr error);

    QSize sizeHint() const override { return {23, 22}; }

signals:
    // Every mouse button going down on the control, before the button reacts to it.
    void MouseDown(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // QAbstractButton::click() comes through here.
    void nextCheckState() override;

    // Steps of the paint that RepeatButton builds on.
    void PaintButton(QPainter& p, const TButtonLook& look);

private:
    void ApplyClickRules();
    void UncheckGroup();
    void ReleaseGroup();

    TComBtnStyle style_ = clsNormalButton;
    bool checked_ = false;
    int groupIndex_ = 0;
    bool down_ = false;
    bool allowAllUp_ = false;
    bool flat_ = false;
    QPixmap glyph_;
    QPixmap drawnGlyph_;
    TButtonLayout layout_ = blGlyphLeft;
    int margin_ = -1;
    int spacing_ = 4;
    bool mousePressed_ = false;
    bool mouseInControl_ = false;
};

}  // namespace tolvar
