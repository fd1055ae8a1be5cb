// Thread contract: GUI thread only.
#include "widgets/basicwidgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvar {

QColor Bgr(std::uint32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

namespace {
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(64, 64, 64);
const QColor kLight(227, 227, 227);

// A one-pixel frame: one colour above and left, another below and right.
void DrawFrame(QPainter& p, QRect r, QColor topLeft, QColor bottomRight) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

void DrawBevel(QPainter& p, QRect r, BevelPanel::Bevel bevel) {
    if (bevel == BevelPanel::Bevel::None) return;
    const bool raised = bevel == BevelPanel::Bevel::Raised;
    DrawFrame(p, r, raised ? kHighlight : kShadow, raised ? kShadow : kHighlight);
}
}  // namespace

BevelPanel::BevelPanel(QWidget* parent, Bevel outer, Bevel inner, int borderWidth, bool singleBorder, QColor colour)
    : QWidget(parent), outer_(outer), inner_(inner), borderWidth_(borderWidth), singleBorder_(singleBorder),
      colour_(colour), client_(new QWidget(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BevelPanel::SetColour(QColor colour) {
    colour_ = colour;
    update();
}

int BevelPanel::EdgeWidth() const {
    int w = singleBorder_ ? 2 : 0;
    if (outer_ != Bevel::None) w += 1;
    if (inner_ != Bevel::None) w += 1;
    if (outer_ != Bevel::None || inner_ != Bevel::None) w += borderWidth_;
    return w;
}

void BevelPanel::resizeEvent(QResizeEvent*) {
    const int e = EdgeWidth();
    client_->setGeometry(e, e, width() - 2 * e, height() - 2 * e);
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_);
    QRect r = rect();
    if (singleBorder_) {
        // A sunken client edge: shadow and dark shadow above and left, light below and right.
        DrawFrame(p, r, kShadow, kHighlight);
        r.adjust(1, 1, -1, -1);
        DrawFrame(p, r, kDarkShadow, kLight);
        r.adjust(1, 1, -1, -1);
    }
    if (outer_ != Bevel::None) {
        DrawBevel(p, r, outer_);
        r.adjust(1, 1, -1, -1);
    }
    if (outer_ != Bevel::None || inner_ != Bevel::None) r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(p, r, inner_);
}

FramedRect::FramedRect(QWidget* parent, QColor brush, QColor pen, int penWidth)
    : QWidget(parent), brush_(brush), pen_(pen), penWidth_(penWidth) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FramedRect::SetColours(QColor brush, QColor pen, int penWidth) {
    brush_ = brush;
    pen_ = pen;
    penWidth_ = penWidth;
    update();
}

void FramedRect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), pen_);
    const int w = std::max(0, penWidth_);
    p.fillRect(rect().adjusted(w, w, -w, -w), brush_);
}

void BevelLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(kShadow);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(kHighlight);
    p.drawLine(1, 0, 1, height() - 1);
}

FlatGlyphButton::FlatGlyphButton(QWidget* parent, const QString& glyphName, const QString& caption)
    : QAbstractButton(parent),
      up_(":/artwork/" + glyphName + "_up.png"),
      disabled_(":/artwork/" + glyphName + "_disabled.png"),
      down_(":/artwork/" + glyphName + "_down.png") {
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void FlatGlyphButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void FlatGlyphButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void FlatGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown() || isChecked();
    if (isEnabled() && (down || hover_)) DrawFrame(p, r, down ? kShadow : kHighlight, down ? kHighlight : kShadow);
    const QPixmap& glyph = !isEnabled() ? disabled_ : down ? down_ : up_;
    const int shift = down ? 1 : 0;
    // Caption (with its accelerator underline) to the right of the glyph, centred as a pair.
    QString caption = text();
    const int amp = caption.indexOf('&');
    QString shown = caption;
    if (amp >= 0) shown.remove(amp, 1);
    const QFontMetrics fm(font());
    const int gap = shown.isEmpty() || glyph.isNull() ? 0 : 4;
    const int textW = shown.isEmpty() ? 0 : fm.horizontalAdvance(shown);
    const int total = glyph.width() + gap + textW;
    int x = (r.width() - total) / 2 + shift;
    const int y = (r.height() - glyph.height()) / 2 + shift;
    p.drawPixmap(x, y, glyph);
    x += glyph.width() + gap;
    if (!shown.isEmpty()) {
        p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : kShadow);
        const int baseline = (r.height() + fm.ascent() - fm.descent()) / 2 + shift;
        p.drawText(x, baseline, shown);
        if (amp >= 0 && amp < shown.size()) {
            const int ux = x + fm.horizontalAdvance(shown.left(amp));
            const int uw = fm.horizontalAdvance(shown.at(amp));
            p.drawLine(ux, baseline + 1, ux + uw - 1, baseline + 1);
        }
    }
}

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace tolvar
