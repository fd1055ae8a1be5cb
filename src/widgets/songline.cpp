// Thread contract: as stated in songline.h.
#include "widgets/songline.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>

#include "display/builtinlook.h"
#include "widgets/basicwidgets.h"
#include "widgets/textline.h"

namespace tolvar {

namespace {

QFont FontFrom(const QString& description) {
    QFont f;
    f.fromString(description);
    return f;
}

}  // namespace

SongLine::SongLine(const DisplayBitmaps& bitmaps, QWidget* parent)
    : BufferedWidget(QSize(kWidth, kHeight), parent), bitmaps_(bitmaps) {
    style_.font = font().toString();
    // The built-in look until the window sets its own.
    style_.text = Bgr(look::kTitleTextColour);
    style_.box = Bgr(look::kTitleBoxColour);
    style_.origin = pos();
}

void SongLine::ShowLine(const std::string& utf8Line) {
    {
        std::lock_guard lock(styleMutex_);
        if (style_.origin != pos()) {
            style_.origin = pos();
            ++style_.version;
        }
    }
    const int lineWidth = QFontMetrics(font()).horizontalAdvance(QString::fromStdString(utf8Line));
    scroll_.Show(utf8Line, lineWidth, width());
    // Render the scroll's text here rather than on the timer thread's first step.
    if (scroll_.Scrolling()) StripFor(utf8Line);
    update();
}

void SongLine::ShowBlank() {
    scroll_.Blank();
    update();
}

void SongLine::Apply(const SongNameResult& result) {
    switch (result.Action) {
    case SongLineAction::Keep: break;
    case SongLineAction::Blank: ShowBlank(); break;
    case SongLineAction::Show: ShowLine(result.Line); break;
    }
}

void SongLine::ScrollAgain() {
    if (scroll_.Click()) update();
}

QString SongLine::Caption() const { return QString::fromStdString(scroll_.View().Caption); }

SongLine::Style SongLine::CurrentStyle() const {
    std::lock_guard lock(styleMutex_);
    return style_;
}

void SongLine::SetTextColour(const QColor& colour) {
    {
        std::lock_guard lock(styleMutex_);
        style_.text = colour;
        ++style_.version;
    }
    update();
}

void SongLine::SetBoxColour(const QColor& colour) {
    std::lock_guard lock(styleMutex_);
    style_.box = colour;
    ++style_.version;
}

std::shared_ptr<const SongLine::TextStrip> SongLine::StripFor(const std::string& title) {
    Style style;
    {
        std::lock_guard lock(styleMutex_);
        if (strip_ && strip_->title == title && strip_->styleVersion == style_.version) return strip_;
        style = style_;
    }
    const QFont font = FontFrom(style.font);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdString(title);
    const QString loop = text + QString::fromLatin1(kScrollSeparator);
    const QString full = loop + text;

    auto strip = std::make_shared<TextStrip>();
    strip->title = title;
    strip->styleVersion = style.version;
    strip->loopWidth = metrics.horizontalAdvance(loop);
    // A little room past the advance for glyphs that overhang it.
    strip->image = QImage(metrics.horizontalAdvance(full) + metrics.averageCharWidth(), kHeight,
                          QImage::Format_ARGB32_Premultiplied);
    strip->image.fill(Qt::transparent);
    {
        QPainter p(&strip->image);
        p.setFont(font);
        p.setPen(style.text);
        p.drawText(QPointF(0, TextBaseline(font, kHeight)), full);
    }

    std::lock_guard lock(styleMutex_);
    if (style.version == style_.version) strip_ = strip;
    return strip;
}

void SongLine::ScrollStep(bool keepScroll, bool draw) {
    if (!scroll_.Scrolling()) return;
    std::shared_ptr<const TextStrip> strip;
    const ScrollFrame frame = scroll_.Step(keepScroll, [&](const std::string& loopText) {
        strip = StripFor(loopText.substr(0, loopText.size() - std::strlen(kScrollSeparator)));
        return strip->loopWidth;
    });
    if (!frame.Draw) return;
    if (frame.Finished) {  // the caption takes over
        PostUpdate();
        return;
    }
    if (!draw) return;

    const Style style = CurrentStyle();
    const SharedImage background = bitmaps_.Background();  // held for the whole step
    {
        std::lock_guard lock(canvasLock_);
        if (drawn_.generation == frame.Generation && drawn_.x == frame.X && drawn_.strip == strip &&
            drawn_.styleVersion == style.version && drawn_.background == background)
            return;  // the still part of the wait: nothing moved
        if (background) {
            CopyPixels(*background, style.origin.x(), style.origin.y(), buffer_, 0, 0, kWidth, kHeight);
        } else {
            buffer_.fill(style.box);
        }
        QPainter p(&buffer_);
        p.drawImage(frame.X, 0, strip->image);
        p.end();
        drawn_ = {frame.Generation, frame.X, style.version, strip, background};
    }
    PostUpdate();
}

void SongLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ScrollView view = scroll_.View();
    if (view.State == ScrollState::Scrolling) {
        std::lock_guard lock(canvasLock_);
        // Until the first step of this line has drawn, the empty caption shows.
        if (drawn_.generation == view.Generation) p.drawImage(0, 0, buffer_);
        return;
    }
    p.setFont(font());
    p.setPen(CurrentStyle().text);
    // Plain text: no mnemonic processing, so "&" shows as it is. Drawn on the scroll's
    // baseline, so the caption and the scroll stand on the same row.
    p.drawText(QPointF(0, TextBaseline(font(), kHeight)), QString::fromStdString(view.Caption));
}

void SongLine::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    ScrollAgain();
    emit clicked();
}

void SongLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        {
            std::lock_guard lock(styleMutex_);
            style_.font = font().toString();
            ++style_.version;
        }
        update();
    }
    BufferedWidget::changeEvent(event);
}

void SongLine::moveEvent(QMoveEvent* event) {
    {
        std::lock_guard lock(styleMutex_);
        style_.origin = pos();
        ++style_.version;
    }
    BufferedWidget::moveEvent(event);
}

}  // namespace tolvar
