// Thread contract: see form2.h.
#include "form2.h"

#include <QTimer>

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "keys.h"
#include "magnet.h"
#include "text.h"

namespace tolvar {

namespace {
// Design colours (0x00BBGGRR).
constexpr std::uint32_t kPanelColour = 10526880;
constexpr std::uint32_t kListColour = 11719905;
constexpr std::uint32_t kListFontColour = 4542807;
constexpr std::uint32_t kPlayingColour = 27082;
constexpr std::uint32_t kSelColour = 10534087;
constexpr const char* kJapaneseFont = "ＭＳ Ｐゴシック";

QFont PixelFont(const QString& family, int pixels) {
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}
}  // namespace

std::string ListNumberText(const TSongList& entry, bool hex) {
    if (entry.SongNo == -1) return {};
    if (!hex) return entry.SongNoText;
    char text[16];
    std::snprintf(text, sizeof text, "0x%.2x", static_cast<unsigned>(entry.SongNo));
    return text;
}

// The list's rows carry nothing of their own: row i is drawn from Tracks[i]. The count is
// a copy taken at each reset, so a paint between the player's change and the reset never
// reads a row the view does not know.
class TrackRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void Reset(int rows) {
        beginResetModel();
        rows_ = std::max(0, rows);
        endResetModel();
    }

private:
    int rows_ = 0;
};

namespace {

class TrackRowDelegate : public QStyledItemDelegate {
public:
    explicit TrackRowDelegate(TForm2& form) : QStyledItemDelegate(&form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        form_.ListBox1DrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {1, form_.RowHeight()};  // the rows take the list's width
    }

private:
    const TForm2& form_;
};

// The list box: every key goes through the shared key table first and keeps its own
// movement; character keys stop there, so typing never moves the selection; a double
// click anywhere in it plays the selected row, as a list box's double click does.
class TrackListView : public QListView {
public:
    using QListView::QListView;
    std::function<void(QKeyEvent&)> OnKeyDown;
    std::function<void()> OnDblClick;
    void ExecuteLayout() { executeDelayedItemsLayout(); }
    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (OnKeyDown) OnKeyDown(*event);
        if (!event->text().isEmpty()) {  // ListBox1KeyPress: the character is swallowed
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QListView::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
    }
};

}  // namespace

TForm2::TForm2(Player& player, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool), player_(player), mainWindow_(mainWindow), model_(new TrackRowsModel(this)) {
    // The main window's closing ends the program; this one only hides.
    setAttribute(Qt::WA_QuitOnClose, false);
    CreateControls();

    // FormCreate.
    setMinimumSize(mainWindow->size());
    const settings::Settings& o = player_.Options;
    move(o.ListX, o.ListY);
    // The default place (and what earlier runs saved for it): below the main window's
    // client area, which hides this window's title bar under the main window's frame.
    belowMainWindow_ = o.ListX == o.MainX && o.ListY == o.MainY + mainWindow->height();
    if (belowMainWindow_) {
        mainWindow->installEventFilter(this);
        installEventFilter(this);
    }
    resize(o.ListW - 2, o.ListH);  // the minimum still applies
    // A hidden window gets no resize event until it is shown; the list's height already
    // matters to MakeVisible before that.
    LayoutControls();

    rowHeight_ = std::abs(ListBox1->font().pixelSize()) + 1;
    if (player_.EnglishMode()) {
        // 8 points at the screen's resolution, in whole pixels as the font is asked for.
        const int pixels = (8 * ListBox1->logicalDpiY() + 36) / 72;
        ListBox1->setFont(PixelFont("Tahoma", pixels));
        rowHeight_ = pixels + 3;
    }
}

TForm2::~TForm2() {
    // FormDestroy.
    settings::Settings& o = player_.Options;
    o.ListX = x();
    o.ListY = y();
    o.ListW = width();
    o.ListH = height();
}

void TForm2::CreateControls() {
    setWindowTitle("Track List");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PixelFont(kJapaneseFont, 12));
    resize(kDesignClient);

    Panel1 = new TPanel(this, TPanel::Bevel::Lowered, TPanel::Bevel::Raised, 1, false, Bgr(kPanelColour));
    Panel1->setGeometry(-24, -8, 434, 193);

    auto* list = new TrackListView(Panel1);
    ListBox1 = list;
    list->setGeometry(29, 11, 382, 176);
    list->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    list->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
    list->setItemDelegate(new TrackRowDelegate(*this));
    list->setModel(model_);
    SetListColour(Bgr(kListColour));
    SetListFontColour(Bgr(kListFontColour));
    ListPlayingColor = Bgr(kPlayingColour);
    ListSelColor = Bgr(kSelColour);
    list->OnKeyDown = [this](QKeyEvent& e) {
        if (const int vk = VirtualKeyOf(e)) ListBox1KeyDown(vk, ModifiersOf(e));
    };
    list->OnDblClick = [this] { ListBox1DblClick(); };

    SpeedButton1 = new TSpeedButton(this, "list", "&Reload");
    SpeedButton1->setGeometry(294, 188, 78, 24);
    SpeedButton1->setFont(PixelFont("MS Sans Serif", 12));
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });

    SizeGrip1 = new TSizeGrip(this);
    SizeGrip1->resize(14, 18);
    SizeGrip1->move(380, 195);

    // Dragging the frame around the list moves the window, and the window snaps to the
    // screen's edges and to the other windows while it is moved or sized. The list keeps
    // its own presses, its 2-pixel frame included.
    ListBox1->setAttribute(Qt::WA_NoMousePropagation);
    auto* magnet = new WindowMagnet(this, Panel1);
    SizeGrip1->SetSizingFilter(magnet->SizingFilter());
}

void TForm2::LayoutControls() {
    // Panel1 and ListBox1 are anchored on all sides, the button and the grip right and
    // bottom: each keeps its distances to those edges of the design size.
    const int dw = width() - kDesignClient.width();
    const int dh = height() - kDesignClient.height();
    Panel1->setGeometry(-24, -8, 434 + dw, 193 + dh);
    ListBox1->setGeometry(29, 11, 382 + dw, 176 + dh);
    SpeedButton1->move(294 + dw, 188 + dh);
    SizeGrip1->move(380 + dw, 195 + dh);
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void TForm2::PlaceBelowMainWindow() {
    // Placed by the client area, with this window's own frame margins, since those are
    // what a window manager keeps when it frames the window.
    const QRect below = mainWindow_->frameGeometry();
    const QPoint target(below.left(), below.bottom() + 1);
    if (frameGeometry().topLeft() == target) return;
    const QPoint margin = geometry().topLeft() - frameGeometry().topLeft();
    setGeometry(QRect(target + margin, size()));
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // The main window's frame, or this window's own once it is framed.
    if ((watched == mainWindow_ || watched == this) && belowMainWindow_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        // Two seconds are plenty for a window manager to frame both windows.
        if (followingSince_.isValid() && followingSince_.elapsed() > 2000) {
            belowMainWindow_ = false;
            mainWindow_->removeEventFilter(this);
            removeEventFilter(this);
        } else {
            PlaceBelowMainWindow();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (belowMainWindow_) {
        if (!followingSince_.isValid()) followingSince_.start();
        PlaceBelowMainWindow();
        // Once this window is framed, its frame margins are known.
        QTimer::singleShot(0, this, [this] {
            if (belowMainWindow_) PlaceBelowMainWindow();
        });
    }
    player_.Options.ListVisible = true;  // FormShow
    if (pendingTop_ >= 0) {
        const int top = pendingTop_;
        pendingTop_ = -1;
        SetTopIndex(top);
    }
}

void TForm2::closeEvent(QCloseEvent* event) {
    player_.Options.ListVisible = false;  // FormClose
    event->accept();
}

// ---------------------------------------------------------------- colours and font

void TForm2::SetListColour(QColor colour) {
    QPalette pal = ListBox1->palette();
    pal.setColor(QPalette::Base, colour);
    ListBox1->setPalette(pal);
    ListBox1->viewport()->update();
}

void TForm2::SetListFontColour(QColor colour) {
    QPalette pal = ListBox1->palette();
    pal.setColor(QPalette::Text, colour);
    ListBox1->setPalette(pal);
    ListBox1->viewport()->update();
}

QColor TForm2::ListColour() const { return ListBox1->palette().color(QPalette::Base); }
QColor TForm2::ListFontColour() const { return ListBox1->palette().color(QPalette::Text); }
QFont TForm2::ListFont() const { return ListBox1->font(); }

// ---------------------------------------------------------------- rows

void TForm2::ListBox1DrawItem(QPainter& canvas, int index, const QRect& r, bool selected) const {
    // Single line, no "&" processing (drawText has none); Japanese text sits on the row's
    // bottom, English text at its top.
    const int flags = Qt::TextSingleLine | Qt::AlignLeft | (player_.EnglishMode() ? Qt::AlignTop : Qt::AlignBottom);
    QColor background = selected ? ListSelColor : ListColour();
    QColor text = ListFontColour();
    if (index == player_.TrackIndex) text = ListPlayingColor;
    canvas.fillRect(r, background);
    if (index < 0 || index >= static_cast<int>(player_.Tracks.size())) return;

    const TSongList& entry = player_.Tracks[static_cast<std::size_t>(index)];
    const bool japanese = !player_.EnglishMode();
    // Each text is cut at the right edge of its box.
    auto drawBox = [&](const QRect& box, const std::string& bytes) {
        canvas.save();
        canvas.setClipRect(box, Qt::IntersectClip);
        canvas.setFont(ListBox1->font());
        canvas.setPen(text);
        canvas.drawText(box, flags, QString::fromStdString(displayUtf8(bytes, japanese)));
        canvas.restore();
    };
    int x = r.left() + 2;
    if (entry.SongNo != -1) {
        const bool hex = player_.HexNumbers();
        const int w = hex ? player_.HexColumnWidth : player_.NumColumnWidth;
        drawBox(QRect(x, r.top(), r.left() + w + 8 - x, r.height()), ListNumberText(entry, hex));
        x += w + 6;
    }
    drawBox(QRect(x, r.top(), r.right() + 1 - x, r.height()), entry.Title);
}

void TForm2::RowsChanged() {
    model_->Reset(player_.TrackRowCount);
    pendingTop_ = -1;
    ListBox1->verticalScrollBar()->setValue(0);
}

void TForm2::RepaintList() { ListBox1->viewport()->update(); }

void TForm2::SelectRow(int row) {
    QItemSelectionModel* selection = ListBox1->selectionModel();
    if (row < 0 || row >= model_->rowCount()) {
        selection->clearSelection();
        return;
    }
    selection->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
    MakeVisible(row);  // a list box scrolls to its new selection, shown or not
}

int TForm2::SelectedRow() const {
    const QModelIndexList rows = ListBox1->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TForm2::FocusList() {
    activateWindow();
    ListBox1->setFocus();
}

// ---------------------------------------------------------------- scrolling

int TForm2::VisibleRows() const { return (ListBox1->height() - 4) / rowHeight_; }

int TForm2::TopIndex() const {
    return pendingTop_ >= 0 ? pendingTop_ : ListBox1->verticalScrollBar()->value();
}

void TForm2::SetTopIndex(int top) {
    // The list box refuses a row it does not have, and it never scrolls past a full last
    // page (the scroll bar's range is exactly that).
    const int rows = model_->rowCount();
    if (top < 0 || top >= rows) return;
    if (!ListBox1->isVisible()) {
        pendingTop_ = std::min(top, std::max(0, rows - VisibleRows()));
        return;
    }
    pendingTop_ = -1;
    static_cast<TrackListView*>(ListBox1)->ExecuteLayout();
    ListBox1->verticalScrollBar()->setValue(top);
}

void TForm2::MakeVisible(int index) {
    if (model_->rowCount() == 0) return;
    const int v = VisibleRows();
    const int top = TopIndex();
    if (index < top)
        SetTopIndex(index);
    else if (index > top + v - 1)
        SetTopIndex(index - v + 1);
}

// ---------------------------------------------------------------- events

void TForm2::ListBox1DblClick() { player_.ListBox1DblClick(SelectedRow()); }

void TForm2::ListBox1KeyDown(int vk, unsigned modifiers) {
    // The main window's table; the key goes on to the list either way.
    player_.FormKeyDown(vk, modifiers);
}

void TForm2::SpeedButton1Click() { player_.ReloadTrackList(); }

}  // namespace tolvar
