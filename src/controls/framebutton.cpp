// Thread contract: GUI thread only.
#include "controls/framebutton.h"

#include <QApplication>
#include <QBitmap>
#include <QEnterEvent>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <qdrawutil.h>

namespace tolvar {

namespace {

bool IsCheckOrRadio(TComBtnStyle s) { return s == clsCheckButton || s == clsRadioButton; }

bool IsScrollShape(TComBtnStyle s) { return s >= clsScrollBorder && s <= clsScrollUp; }

void DefaultClickErrorHandler(std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    // Posted: the box must not open inside the mouse press or timer tick that failed.
    QTimer::singleShot(0, qApp, [text] {
        QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), text);
    });
}

FrameButton::ClickErrorHandler& ClickErrorHandlerSlot() {
    static FrameButton::ClickErrorHandler handler = DefaultClickErrorHandler;
    return handler;
}

QPalette PaletteFor(const QWidget* w, bool inactive) {
    QPalette pal = w ? w->palette() : QApplication::palette();
    pal.setCurrentColorGroup(inactive ? QPalette::Disabled : QPalette::Active);
    return pal;
}

QStyle* StyleFor(const QWidget* w) { return w ? w->style() : QApplication::style(); }

QStyle::State StateFor(const TButtonLook& look) {
    QStyle::State s = look.pushed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (!look.inactive) s |= QStyle::State_Enabled;
    s |= look.checked ? QStyle::State_On : QStyle::State_Off;
    return s;
}

// The bevelled face of push, caption and scroll shapes. Flat drops the bevel for a single
// shadow line, as the window system's flat frame controls do.
void DrawPanel(QPainter& p, const QWidget* w, const QRect& r, const QPalette& pal, const TButtonLook& look) {
    if (look.flat) {
        const QBrush face = pal.brush(QPalette::Button);
        qDrawPlainRect(&p, r, pal.color(QPalette::Dark), 1, &face);
        return;
    }
    QStyleOptionButton opt;
    if (w) opt.initFrom(w);
    opt.rect = r;
    opt.palette = pal;
    opt.state = StateFor(look);
    StyleFor(w)->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, w);
}

QRect CentredSquare(const QRect& r) {
    const int side = std::min(r.width(), r.height());
    QRect sq(0, 0, side, side);
    sq.moveCenter(r.center());
    return sq;
}

// Check and radio indicators have no flat form in QStyle: the style's own look serves both.
void DrawIndicator(QPainter& p, const QWidget* w, const QRect& r, const QPalette& pal, const TButtonLook& look,
                   QStyle::PrimitiveElement element) {
    QStyleOptionButton opt;
    if (w) opt.initFrom(w);
    opt.rect = CentredSquare(r);
    opt.palette = pal;
    opt.state = StateFor(look);
    if (!look.pushed) opt.state &= ~QStyle::State_Sunken;
    StyleFor(w)->drawPrimitive(element, &opt, &p, w);
}

void DrawCaptionButton(QPainter& p, const QWidget* w, const QRect& r, const QPalette& pal, const TButtonLook& look,
                       QStyle::StandardPixmap which) {
    DrawPanel(p, w, r, pal, look);
    const QIcon icon = StyleFor(w)->standardIcon(which, nullptr, w);
    const int side = std::max(1, std::min(r.width(), r.height()) - 4);
    QRect box(0, 0, side, side);
    box.moveCenter(r.center());
    if (look.pushed) box.translate(1, 1);
    icon.paint(&p, box, Qt::AlignCenter, look.inactive ? QIcon::Disabled : QIcon::Normal);
}

void DrawScrollArrow(QPainter& p, const QWidget* w, const QRect& r, const QPalette& pal, const TButtonLook& look,
                     QStyle::PrimitiveElement arrow) {
    DrawPanel(p, w, r, pal, look);
    QStyleOption opt;
    if (w) opt.initFrom(w);
    opt.rect = r.adjusted(2, 2, -2, -2);
    if (look.pushed) opt.rect.translate(1, 1);
    opt.palette = pal;
    opt.state = StateFor(look);
    StyleFor(w)->drawPrimitive(arrow, &opt, &p, w);
}

// DrawEdge with one 1-pixel border: the bottom and right sides first, then top and left.
void DrawHoverFrame(QPainter& p, const QRect& r, const QPalette& pal, THoverFrame frame) {
    const bool raised = frame == THoverFrame::Raised;
    const QColor topLeft = pal.color(raised ? QPalette::Light : QPalette::Dark);
    const QColor bottomRight = pal.color(raised ? QPalette::Dark : QPalette::Light);
    p.save();
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.restore();
}

}  // namespace

TButtonLook ButtonLook(TComBtnStyle style, TButtonState state, bool checked, bool flat, bool pressedInside,
                       bool hot) {
    // A checked check or radio button latched by its group shows its mark, not a pressed
    // frame, except while it is being pressed.
    if (IsCheckOrRadio(style) && state == bsExclusive) state = pressedInside ? bsDown : bsUp;
    const bool downOrExclusive = state == bsDown || state == bsExclusive;
    TButtonLook look;
    look.state = state;
    look.pushed = downOrExclusive;
    look.checked = checked;
    look.inactive = state == bsDisabled;
    // Pressed scroll arrows look flat, as the window system draws them.
    look.flat = flat || (downOrExclusive && IsScrollShape(style));
    if (hot && flat && !IsCheckOrRadio(style) && style != clsSizeGrip)
        look.hover = downOrExclusive ? THoverFrame::Sunken : THoverFrame::Raised;
    return look;
}

TGlyphCaptionPlaces PlaceGlyphAndCaption(QSize button, QSize glyph, QSize caption, TButtonLayout layout, int margin,
                                         int spacing, bool down) {
    const int W = button.width(), H = button.height();
    const int gw = glyph.width(), gh = glyph.height();
    const int tw = caption.width(), th = caption.height();
    const int s = (gw == 0 && gh == 0) ? 0 : spacing + 1;
    QPoint g, c;
    switch (layout) {
    case blGlyphLeft:
        g = {(W - gw - tw - s) / 2, (H - gh) / 2};
        c = {g.x() + gw + s, (H - th) / 2};
        if (margin >= 0) {
            const int dx = margin + 2 - g.x();
            g.rx() += dx;
            c.rx() += dx;
        }
        break;
    case blGlyphRight:
        c = {(W - gw - tw - s) / 2, (H - th) / 2};
        g = {c.x() + tw + s, (H - gh) / 2};
        if (margin >= 0) {
            const int dx = W - margin - 2 - (g.x() + gw);
            g.rx() += dx;
            c.rx() += dx;
        }
        break;
    case blGlyphTop:
        g = {(W - gw) / 2, (H - gh - th - s) / 2};
        c = {(W - tw) / 2, g.y() + gh + s};
        if (margin >= 0) {
            const int dy = margin + 2 - g.y();
            g.ry() += dy;
            c.ry() += dy;
        }
        break;
    case blGlyphBottom:
        c = {(W - tw) / 2, (H - gh - th - s) / 2};
        g = {(W - gw) / 2, c.y() + th + s};
        if (margin >= 0) {
            const int dy = H - margin - 2 - (g.y() + gh);
            g.ry() += dy;
            c.ry() += dy;
        }
        break;
    }
    if (down) {
        g += QPoint(1, 1);
        c += QPoint(1, 1);
    }
    return {g, c};
}

void DrawFrameControl(QPainter& p, const QWidget* w, const QRect& r, TComBtnStyle style, const TButtonLook& look) {
    const QPalette pal = PaletteFor(w, look.inactive);
    switch (style) {
    case clsNormalButton:
        DrawPanel(p, w, r, pal, look);
        // A checked push button is latched: its face is dithered, as the window system does.
        if (look.checked && !look.pushed)
            p.fillRect(r.adjusted(2, 2, -2, -2), QBrush(pal.color(QPalette::Light), Qt::Dense4Pattern));
        break;
    case clsCheckButton:
        DrawIndicator(p, w, r, pal, look, QStyle::PE_IndicatorCheckBox);
        break;
    case clsRadioButton:
        DrawIndicator(p, w, r, pal, look, QStyle::PE_IndicatorRadioButton);
        break;
    case clsCloseButton:
        DrawCaptionButton(p, w, r, pal, look, QStyle::SP_TitleBarCloseButton);
        break;
    case clsHelpButton:
        DrawCaptionButton(p, w, r, pal, look, QStyle::SP_TitleBarContextHelpButton);
        break;
    case clsMaximizeButton:
        DrawCaptionButton(p, w, r, pal, look, QStyle::SP_TitleBarMaxButton);
        break;
    case clsMinimizeButton:
        DrawCaptionButton(p, w, r, pal, look, QStyle::SP_TitleBarMinButton);
        break;
    case clsRestoreButton:
        DrawCaptionButton(p, w, r, pal, look, QStyle::SP_TitleBarNormalButton);
        break;
    case clsScrollBorder: {
        // The face, and of a scroll arrow only the 2-pixel ring along the edges.
        p.fillRect(r, pal.brush(QPalette::Button));
        p.save();
        QRegion ring(r);
        ring -= QRegion(r.adjusted(2, 2, -2, -2));
        p.setClipRegion(p.hasClipping() ? p.clipRegion() & ring : ring);
        DrawScrollArrow(p, w, r, pal, look, QStyle::PE_IndicatorArrowDown);
        p.restore();
        break;
    }
    case clsScrollDown:
        DrawScrollArrow(p, w, r, pal, look, QStyle::PE_IndicatorArrowDown);
        break;
    case clsScrollLeft:
        DrawScrollArrow(p, w, r, pal, look, QStyle::PE_IndicatorArrowLeft);
        break;
    case clsScrollRight:
        DrawScrollArrow(p, w, r, pal, look, QStyle::PE_IndicatorArrowRight);
        break;
    case clsScrollUp:
        DrawScrollArrow(p, w, r, pal, look, QStyle::PE_IndicatorArrowUp);
        break;
    case clsSizeGrip: {
        p.fillRect(r, pal.brush(QPalette::Button));
        QStyleOptionSizeGrip opt;
        if (w) opt.initFrom(w);
        opt.rect = r;
        opt.palette = pal;
        opt.state = StateFor(look);
        opt.corner = Qt::BottomRightCorner;
        StyleFor(w)->drawControl(QStyle::CE_SizeGrip, &opt, &p, w);
        break;
    }
    }
}

FrameButton::FrameButton(QWidget* parent) : QAbstractButton(parent) {
    // A speed button never takes the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void FrameButton::SetStyle(TComBtnStyle value) {
    if (value == style_) return;
    style_ = value;
    if (value == clsSizeGrip) flat_ = false;
    if (!IsCheckOrRadio(value)) checked_ = false;
    update();
}

void FrameButton::SetChecked(bool value) {
    if (style_ == clsCheckButton) {
        if (value == checked_) return;
        checked_ = value;
        update();
    } else if (style_ == clsRadioButton && value) {
        UncheckGroup();
        if (checked_) return;
        checked_ = true;
        update();
    }
}

void FrameButton::UncheckGroup() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    for (QObject* child : parent->children()) {
        auto* other = qobject_cast<FrameButton*>(child);
        if (!other || other == this || other->style_ != clsRadioButton || other->groupIndex_ != groupIndex_ ||
            !other->checked_)
            continue;
        other->checked_ = false;
        other->update();
    }
}

void FrameButton::SetGroupIndex(int value) {
    if (value == groupIndex_) return;
    groupIndex_ = value;
    if (groupIndex_ == 0) down_ = false;
    update();
}

void FrameButton::SetDown(bool value) {
    if (groupIndex_ == 0) value = false;
    if (value == down_) return;
    // A latched button of a group that must keep one button down stays down.
    if (down_ && !allowAllUp_) return;
    down_ = value;
    update();
    if (value) ReleaseGroup();
}

void FrameButton::ReleaseGroup() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    for (QObject* child : parent->children()) {
        auto* other = qobject_cast<FrameButton*>(child);
        if (!other || other == this || other->groupIndex_ != groupIndex_) continue;
        if (other->down_) {
            other->down_ = false;
            other->update();
        }
        other->allowAllUp_ = allowAllUp_;
    }
}

void FrameButton::SetAllowAllUp(bool value) {
    allowAllUp_ = value;
    // The whole group shares the setting.
    QWidget* parent = parentWidget();
    if (!parent || groupIndex_ == 0) return;
    for (QObject* child : parent->children())
        if (auto* other = qobject_cast<FrameButton*>(child); other && other->groupIndex_ == groupIndex_)
            other->allowAllUp_ = value;
}

void FrameButton::SetFlat(bool value) {
    if (value == flat_) return;
    flat_ = value;
    update();
}

void FrameButton::SetGlyph(const QPixmap& value) {
    glyph_ = value;
    drawnGlyph_ = value;
    if (!value.isNull() && !value.hasAlphaChannel()) {
        const QImage image = value.toImage();
        drawnGlyph_.setMask(value.createMaskFromColor(image.pixelColor(0, image.height() - 1)));
    }
    update();
}

void FrameButton::SetLayout(TButtonLayout value) {
    layout_ = value;
    update();
}

void FrameButton::SetMargin(int value) {
    margin_ = value;
    update();
}

void FrameButton::SetSpacing(int value) {
    spacing_ = value;
    update();
}

TButtonState FrameButton::State() const {
    if (!isEnabled()) return bsDisabled;
    if (down_) return bsExclusive;
    if (isDown()) return bsDown;
    return bsUp;
}

TButtonLook FrameButton::Look() const {
    // The pointer counts as inside only for an enabled button, as only those track it.
    return ButtonLook(style_, State(), checked_, flat_, mousePressed_ && isDown(), mouseInControl_ && isEnabled());
}

void FrameButton::Click() {
    ApplyClickRules();
    emit clicked(false);
}

void FrameButton::ApplyClickRules() {
    if (style_ == clsCheckButton) {
        checked_ = !checked_;
        update();
    } else if (style_ == clsRadioButton && !checked_) {
        checked_ = true;
        UncheckGroup();
        update();
    }
}

void FrameButton::nextCheckState() { ApplyClickRules(); }

void FrameButton::SetClickErrorHandler(ClickErrorHandler handler) {
    ClickErrorHandlerSlot() = handler ? std::move(handler) : DefaultClickErrorHandler;
}

void FrameButton::ReportClickError(std::exception_ptr error) { ClickErrorHandlerSlot()(std::move(error)); }

void FrameButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) mousePressed_ = true;
    emit MouseDown(event->button());
    QAbstractButton::mousePressEvent(event);
    if (groupIndex_ >= 1 && IsCheckOrRadio(style_)) update();
    // The button owns its mouse presses; none reaches the parent.
    event->accept();
}

void FrameButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    event->accept();
}

void FrameButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    mousePressed_ = false;
    const bool wasDown = isDown();
    const bool doClick = wasDown && hitButton(event->position().toPoint());
    // The click is ours to give (with its group rules and error report), not
    // QAbstractButton's: it only ends its press here.
    if (wasDown) setDown(false);
    QAbstractButton::mouseReleaseEvent(event);
    if (groupIndex_ != 0 && doClick) SetDown(!down_);
    update();
    if (doClick) {
        try {
            Click();
        } catch (...) {
            ReportClickError(std::current_exception());
        }
    }
    event->accept();
}

void FrameButton::enterEvent(QEnterEvent* event) {
    mouseInControl_ = true;
    if (flat_) update();
    QAbstractButton::enterEvent(event);
}

void FrameButton::leaveEvent(QEvent* event) {
    mouseInControl_ = false;
    if (flat_) update();
    QAbstractButton::leaveEvent(event);
}

void FrameButton::changeEvent(QEvent* event) {
    // A disabled button loses its press (QAbstractButton drops its down state too).
    if (event->type() == QEvent::EnabledChange && !isEnabled()) mousePressed_ = false;
    QAbstractButton::changeEvent(event);
}

void FrameButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintButton(p, Look());
}

void FrameButton::PaintButton(QPainter& p, const TButtonLook& look) {
    QRect r = rect();
    DrawFrameControl(p, this, r, style_, look);
    if (look.hover != THoverFrame::None) DrawHoverFrame(p, r, PaletteFor(this, look.inactive), look.hover);
    r.adjust(2, 2, -2, -2);
    if (style_ != clsNormalButton && style_ != clsScrollBorder) return;

    const QString caption = text();
    const int flags = Qt::TextShowMnemonic;
    const QSize captionSize = caption.isEmpty() ? QSize(0, 0) : fontMetrics().size(flags, caption);
    const QSize glyphSize = glyph_.isNull() ? QSize(0, 0) : glyph_.deviceIndependentSize().toSize();
    const bool down = look.state == bsDown || look.state == bsExclusive;
    const TGlyphCaptionPlaces places =
        PlaceGlyphAndCaption(size(), glyphSize, captionSize, layout_, margin_, spacing_, down);
    p.save();
    p.setClipRect(r);
    if (!drawnGlyph_.isNull()) p.drawPixmap(places.glyph, drawnGlyph_);
    if (!caption.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(QRect(places.caption, captionSize), flags, caption);
    }
    p.restore();
}

}  // namespace tolvar
