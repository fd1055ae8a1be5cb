// The small widgets the main window is built from: panels with bevels, shapes, bevel
// lines, flat speed buttons and clickable images.
// Thread contract: GUI thread only, like every widget.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

namespace tolvar {

// A colour stored as 0x00BBGGRR.
QColor Bgr(std::uint32_t value);

// A face at a size in pixels, as the designed layouts give their fonts.
QFont PixelFont(const QString& family, int pixels, bool bold = false);

// A panel: an outer and an inner bevel with a gap of `borderWidth` between them, or a
// sunken 2-pixel edge ("single border"), filled with its colour.
class BevelPanel : public QWidget {
public:
    enum class Bevel { None, Raised, Lowered };
    BevelPanel(QWidget* parent, Bevel outer, Bevel inner, int borderWidth, bool singleBorder, QColor colour);
    void SetColour(QColor colour);
    // Where child controls sit: inside the edges.
    QWidget* Client() const { return client_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int EdgeWidth() const;
    Bevel outer_, inner_;
    int borderWidth_;
    bool singleBorder_;
    QColor colour_;
    QWidget* client_;
};

// A filled rectangle whose pen lies inside its bounds.
class FramedRect : public QWidget {
public:
    FramedRect(QWidget* parent, QColor brush, QColor pen, int penWidth);
    void SetColours(QColor brush, QColor pen, int penWidth);
    QColor Brush() const { return brush_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor brush_, pen_;
    int penWidth_;
};

// A separator: a sunken vertical line at the left edge.
class BevelLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A flat button: no frame until the pointer is over it, sunken while pressed, with
// glyphs for up, disabled and down and an optional caption to the right of the glyph.
class FlatGlyphButton : public QAbstractButton {
public:
    FlatGlyphButton(QWidget* parent, const QString& glyphName, const QString& caption = {});

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QPixmap up_, disabled_, down_;
    bool hover_ = false;
};

// An image that reports clicks (the toggle icons).
class ClickableImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tolvar
