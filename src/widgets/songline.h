// lblSong: the song line. It shows its caption like a transparent label (left aligned,
// "&" shown as it is) or, while a line too wide for it scrolls, the scroll's back buffer.
// Thread contract: ShowLine, ShowBlank, Apply, the setters, clicks and painting run on
// the GUI thread. ScrollStep runs on the timer thread: it renders into the back buffer
// under the canvas lock and only posts a repaint, and only when the picture moved. The
// text and colours it draws with are copied under a small lock, and the text it draws is
// the copy the scroll state handed to this step.
#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <string>

#include "widgets/bufferedwidget.h"
#include "widgets/displaybitmaps.h"
#include "display/songname.h"
#include "display/titlescroll.h"

namespace tolvar {

class SongLine : public BufferedWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = kSongLabelWidth;
    static constexpr int kHeight = 14;

    // bitmaps (for the background picture) must outlive the widget.
    SongLine(const DisplayBitmaps& bitmaps, QWidget* parent = nullptr);

    // A new line, measured in the widget's font: the caption, or a scroll when it is wider
    // than the widget.
    void ShowLine(const std::string& utf8Line);
    // Caption " ", nothing scrolls (no track; a game being loaded).
    void ShowBlank();
    // Carries out a built song line: Keep does nothing, Blank and Show as above. Emptying
    // the time label on Blank is the caller's.
    void Apply(const SongNameResult& result);

    // One 10 ms tick of the scroll (timer thread).
    // Without `draw`, the scroll moves but nothing is rendered.
    void ScrollStep(bool keepScroll, bool draw = true);
    // ScrollAgain: scrolls a line that scrolled once, at once.
    void ScrollAgain();

    // The font comes from QWidget::setFont (set per interface language).
    void SetTextColour(const QColor& colour);
    // titleBox's brush: the scroll's background when there is no background picture.
    void SetBoxColour(const QColor& colour);

    bool Scrolling() const { return scroll_.Scrolling(); }
    ScrollView View() const { return scroll_.View(); }
    QString Caption() const;
    const TitleScroll& Scroll() const { return scroll_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // What the scroll draws with. Origin: the widget's place in the panel, where the
    // background picture starts at 0,0.
    struct Style {
        QString font;  // QFont::toString(): each user builds a font object of its own
        QColor text;
        QColor box;
        QPoint origin;
        std::uint64_t version = 0;
    };
    // "Title    ***    Title" rendered once per line and style; each step only copies it.
    struct TextStrip {
        std::string title;
        std::uint64_t styleVersion = 0;
        int loopWidth = 0;  // width of "Title    ***    "
        QImage image;
    };

    Style CurrentStyle() const;
    std::shared_ptr<const TextStrip> StripFor(const std::string& title);

    const DisplayBitmaps& bitmaps_;
    TitleScroll scroll_;

    mutable std::mutex styleMutex_;
    Style style_;
    std::shared_ptr<const TextStrip> strip_;

    // Guarded by canvasLock_: what the back buffer holds.
    struct Drawn {
        std::uint64_t generation = ~0ull;
        int x = 0;
        std::uint64_t styleVersion = 0;
        std::shared_ptr<const TextStrip> strip;
        SharedImage background;
    } drawn_;
};

}  // namespace tolvar
