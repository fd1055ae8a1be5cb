// Thread contract: GUI thread only.
#include "controls/datetimeedit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <optional>
#include <qdrawutil.h>

#include "controls/spinbuttons.h"

namespace tolvar {

namespace {

// The first separator of a Qt date or time format (outside quotes), else the fallback.
std::string SeparatorOf(const QString& format, const char* fallback) {
    bool quoted = false;
    for (QChar c : format) {
        if (c == '\'') quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace()) return QString(c).toStdString();
    }
    return fallback;
}

// Qt writes the month as M; our formats write it as m.
std::string FromQtDateFormat(const QString& format) {
    std::string out = format.toStdString();
    bool quoted = false;
    for (char& c : out) {
        if (c == '\'') quoted = !quoted;
        else if (!quoted && c == 'M') c = 'm';
    }
    return out;
}

TDateTimeLocale SystemLocale() {
    const QLocale q;
    TDateTimeLocale l;
    l.dateSeparator = SeparatorOf(q.dateFormat(QLocale::ShortFormat), "/");
    l.timeSeparator = SeparatorOf(q.timeFormat(QLocale::ShortFormat), ":");
    for (int i = 0; i < 12; ++i) {
        l.shortMonthNames[i] = q.monthName(i + 1, QLocale::ShortFormat).toStdString();
        l.longMonthNames[i] = q.monthName(i + 1, QLocale::LongFormat).toStdString();
    }
    for (int i = 0; i < 7; ++i) {  // ours start on Sunday, Qt's on Monday (Sunday is 7)
        l.shortDayNames[i] = q.dayName(i == 0 ? 7 : i, QLocale::ShortFormat).toStdString();
        l.longDayNames[i] = q.dayName(i == 0 ? 7 : i, QLocale::LongFormat).toStdString();
    }
    l.timeAMString = q.amText().toStdString();
    l.timePMString = q.pmText().toStdString();
    l.shortDateFormat = FromQtDateFormat(q.dateFormat(QLocale::ShortFormat));
    l.longDateFormat = FromQtDateFormat(q.dateFormat(QLocale::LongFormat));
    return l;
}

// A byte offset moved back onto the start of a UTF-8 character.
size_t CharStart(const std::string& s, size_t at) {
    at = std::min(at, s.size());
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

DateTimeEdit::DateTimeEdit(QWidget* parent) : QWidget(parent) {
    model_.SetLocale(SystemLocale());
    model_.OnChange = [this] {
        update();
        emit OnChange();
    };
    model_.OnBeep = [] { QApplication::beep(); };
    setFocusPolicy(Qt::ClickFocus);  // no tab stop unless the owner asks for one
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont terminal("Terminal", 10);
    terminal.setStyleHint(QFont::TypeWriter);
    SetFont(terminal);
    resize(121, 21);

    spin_ = new SpinButtons(this);
    spin_->SetFocusControl(this);
    connect(spin_, &SpinButtons::OnUpClick, this, &DateTimeEdit::StepUp);
    connect(spin_, &SpinButtons::OnDownClick, this, &DateTimeEdit::StepDown);
    LayoutSpin();
}

void DateTimeEdit::SetValue(double value) {
    model_.SetValue(value);
    update();
}

void DateTimeEdit::SetMin(double value) {
    model_.SetMin(value);
    update();
}

void DateTimeEdit::SetMax(double value) {
    model_.SetMax(value);
    update();
}

void DateTimeEdit::SetMode(DateTimeMode mode) {
    model_.SetMode(mode);
    ApplySizeRule();
    update();
}

void DateTimeEdit::SetFormatDate(const std::string& format) {
    model_.SetFormatDate(format);
    ApplySizeRule();
    update();
}

void DateTimeEdit::SetFormatTime(const std::string& format) {
    model_.SetFormatTime(format);
    ApplySizeRule();
    update();
}

void DateTimeEdit::SetCanNull(bool canNull) {
    model_.SetCanNull(canNull);
    update();
}

void DateTimeEdit::SetBorderStyle(DateTimeBorderStyle style) {
    if (style == model_.BorderStyle()) return;
    model_.SetBorderStyle(style);
    LayoutSpin();
    ApplySizeRule();
    update();
}

void DateTimeEdit::SetCtl3D(bool value) {
    if (value == ctl3D_) return;
    ctl3D_ = value;
    LayoutSpin();
    ApplySizeRule();
    update();
}

void DateTimeEdit::SetFont(const QFont& font) {
    QFont f = font;
    f.setFixedPitch(true);
    setFont(f);
}

void DateTimeEdit::LoadFromForm(const DateTimeStored& stored) {
    model_.LoadFromForm(stored);
    LayoutSpin();
    update();
}

void DateTimeEdit::StepUp() {
    setFocus(Qt::OtherFocusReason);
    model_.StepUp();
    update();
}

void DateTimeEdit::StepDown() {
    setFocus(Qt::OtherFocusReason);
    model_.StepDown();
    update();
}

int DateTimeEdit::BorderWidth() const {
    if (model_.BorderStyle() == edbNone) return 0;
    return ctl3D_ ? 2 : 1;
}

QRect DateTimeEdit::ClientRect() const {
    const int b = BorderWidth();
    return rect().adjusted(b, b, -b, -b);
}

void DateTimeEdit::LayoutSpin() {
    if (!spin_) return;
    const QRect client = ClientRect();
    const int w = std::max(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), spin_->minimumWidth());
    spin_->setGeometry(client.right() + 1 - w, client.top(), w, client.height());
}

// Runs only while the editor is on screen (and once when it is shown): until then the
// owner is still giving it its mode, format, font and place, and a width grown for a
// passing state would never shrink back.
void DateTimeEdit::ApplySizeRule() {
    if (sizing_ || model_.Loading() || !parentWidget() || !isVisible() || !spin_) return;
    const QFontMetrics fm(font());
    const TEditSize size = EditDateTimeSize(width(), fm.height(), fm.horizontalAdvance(DisplayText()), spin_->width(),
                                            spin_->isVisibleTo(this), 2 * BorderWidth());
    if (size.width != width() || size.height != height()) {
        sizing_ = true;
        resize(size.width, size.height);
        sizing_ = false;
    }
    LayoutSpin();
}

void DateTimeEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutSpin();
    ApplySizeRule();
}

void DateTimeEdit::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    ApplySizeRule();
}

void DateTimeEdit::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplySizeRule();
}

void DateTimeEdit::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        if (!font().fixedPitch()) {
            SetFont(font());  // comes back here with the fixed pitch
            return;
        }
        ApplySizeRule();
        update();
    } else if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

void DateTimeEdit::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void DateTimeEdit::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void DateTimeEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        model_.KeyPress(char(text[0].unicode()));
        update();
        return;
    }
    // A digit key that typed no digit (shifted, say) is still a digit key: it neither
    // types nor takes the digits typed so far.
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) return QWidget::keyPressEvent(event);
    TEditKey key = ekOther;
    switch (event->key()) {
        case Qt::Key_Left: key = ekLeft; break;
        case Qt::Key_Right: key = ekRight; break;
        case Qt::Key_Up: key = ekUp; break;
        case Qt::Key_Down: key = ekDown; break;
        case Qt::Key_Backspace: key = ekBackspace; break;
        case Qt::Key_Delete: key = ekDelete; break;
        default: break;
    }
    const bool consumed = model_.KeyDown(key);
    update();
    // Other keys (Enter, Escape) go on to the dialog, after the typed digits were taken.
    if (!consumed) QWidget::keyPressEvent(event);
}

void DateTimeEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QFontMetrics fm(font());
        model_.ClickAt(event->position().toPoint().x() - BorderWidth(),
                       [&fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); });
        setFocus(Qt::MouseFocusReason);
        update();
    }
    QWidget::mousePressEvent(event);
}

void DateTimeEdit::paintEvent(QPaintEvent*) {
    model_.EnsureCurrentFieldShown();
    QPainter p(this);
    const QPalette& pal = palette();
    if (model_.BorderStyle() == edbSingle) {
        if (ctl3D_)
            qDrawWinPanel(&p, rect(), pal, true);
        else
            qDrawPlainRect(&p, rect(), pal.color(QPalette::WindowText));
    }
    const QRect client = ClientRect();
    QRect textArea = client;
    if (spin_->isVisibleTo(this)) textArea.setRight(spin_->geometry().left() - 1);
    p.setClipRect(textArea);
    p.fillRect(client, pal.color(QPalette::Base));

    p.setFont(font());
    const QFontMetrics fm(font());
    int x = client.left() + 2;
    const int y = client.top() + 2;
    // Each piece starts where the one before it ends.
    auto piece = [&](const std::string& s, const QColor& ink, std::optional<QColor> paper) {
        const QString q = QString::fromStdString(s);
        const int w = fm.horizontalAdvance(q);
        if (paper) p.fillRect(QRect(x, y, w, fm.height()), *paper);
        p.setPen(ink);
        p.drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, q);
        x += w;
    };

    const std::string shown = model_.ShownText();
    const std::optional<TFieldSpan> field = model_.LocateCurrentField();
    if (hasFocus() && field) {
        // The place comes from the value's text; a blank pattern is cut at the same place.
        const size_t from = CharStart(shown, field->start);
        const size_t to = CharStart(shown, field->start + field->length);
        std::string current = shown.substr(from, to - from);
        const QColor text = pal.color(QPalette::Text);
        piece(shown.substr(0, from), text, std::nullopt);
        if (model_.Typing()) {
            const std::string& typed = model_.TypedDigits();
            current = std::string(field->length > typed.size() ? field->length - typed.size() : 0, ' ') + typed;
            piece(current, pal.color(QPalette::ToolTipText), pal.color(QPalette::ToolTipBase));
        } else {
            piece(current, pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight));
        }
        piece(shown.substr(to), text, std::nullopt);
    } else {
        piece(shown, pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text), std::nullopt);
    }
}

}  // namespace tolvar
