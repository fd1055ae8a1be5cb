// Thread contract: see voiceswindow.h.
#include "windows/voiceswindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "display/builtinlook.h"
#include "enginelink/songcontrol.h"
#include "player/player.h"
#include "widgets/basicwidgets.h"
#include "widgets/keys.h"
#include "widgets/magnet.h"
#include "common/text.h"

namespace tolvar {

namespace {

constexpr std::uint32_t Bit(int voice) { return voice < kMutableVoices ? 1u << voice : 0u; }

// Every voice the mask can name, for a song of `count` voices.
std::uint32_t AllVoices(int count) {
    return count >= kMutableVoices ? 0xFFFFFFFFu : (1u << count) - 1u;
}

constexpr int kMargin = 8;       // from the frame's inner edge to the rows
constexpr int kButtonRow = 32;   // the Reset button's row below the rows
constexpr int kWindowWidth = VoiceRows::kWidth + 2 * kMargin;
}  // namespace

// ---------------------------------------------------------------- the rows

VoiceRows::VoiceRows(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoMousePropagation);  // a click here is a voice's, never a drag
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetColours(Bgr(look::kListColour), Bgr(look::kListTextColour), Bgr(look::kListPlayingColour),
               Bgr(look::kListSelectionColour));
}

void VoiceRows::SetVoices(std::vector<QString> names) {
    names_ = std::move(names);
    levels_.assign(names_.size(), 0);
    update();
}

void VoiceRows::SetLevels(const std::vector<int>& levels) {
    // Only the segments that went on or off are painted and sent to the screen, as one
    // rectangle: one transfer costs less than one per bar.
    QRect dirty;
    for (int v = 0; v < Count(); ++v) {
        const int level = v < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(v)] : 0;
        if (level == levels_[static_cast<std::size_t>(v)]) continue;
        const int before = LitWidth(v);
        levels_[static_cast<std::size_t>(v)] = level;
        if (const int after = LitWidth(v); after != before) {
            const QRect bar = BarRect(v);
            dirty |= QRect(bar.left() + 1 + std::min(before, after), bar.top() + 1, std::abs(after - before),
                           bar.height() - 2);
        }
    }
    if (!dirty.isEmpty()) update(dirty);
}

void VoiceRows::SetMuteMask(std::uint32_t mask) {
    if (mask == mask_) return;
    mask_ = mask;
    update();
}

void VoiceRows::SetColours(QColor background, QColor text, QColor bar, QColor trough) {
    background_ = background;
    text_ = text;
    bar_ = bar;
    trough_ = trough;
    // Grey halfway between the text and the background: plainly off, still readable.
    muted_ = QColor((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                    (text.blue() + background.blue()) / 2);
    update();
}

void VoiceRows::SetEmptyText(const QString& text) {
    emptyText_ = text;
    update();
}

bool VoiceRows::Muted(int voice) const { return (mask_ & Bit(voice)) != 0; }

int VoiceRows::LitWidth(int voice) const {
    if (voice < 0 || voice >= Count() || Muted(voice)) return 0;
    // Whole segments: a level moves the bar only when it crosses one.
    const int segments = (levels_[static_cast<std::size_t>(voice)] * kSegments + 127) / 255;
    return segments * kSegmentWidth;
}

QRect VoiceRows::BarRect(int voice) const {
    const QRect row = RowRect(voice);
    return {row.left() + 4 + kNameWidth, row.top() + 4, kBarWidth, row.height() - 8};
}

QRect VoiceRows::RowRect(int voice) const { return {0, voice * kRowHeight, width(), kRowHeight}; }

QColor VoiceRows::NameColour(int voice) const { return Muted(voice) ? muted_ : text_; }

void VoiceRows::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), background_);
    p.setFont(font());
    if (names_.empty()) {
        p.setPen(muted_);
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, emptyText_);
        return;
    }
    const QFontMetrics fm(font());
    for (int v = 0; v < Count(); ++v) {
        const QRect row = RowRect(v);
        if (!row.intersects(event->rect())) continue;
        // While only bars move, the names are not drawn again.
        const QRect nameBox(row.left() + 4, row.top(), kNameWidth - 6, row.height());
        if (event->rect().intersects(nameBox)) {
            p.setPen(NameColour(v));
            p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(names_[static_cast<std::size_t>(v)], Qt::ElideRight, nameBox.width()));
        }
        const QRect bar = BarRect(v);
        p.fillRect(bar, trough_);
        if (Muted(v)) {
            // A muted voice's trough is crossed by a line in the grey of its name.
            p.fillRect(bar.left() + 1, bar.center().y(), bar.width() - 2, 1, muted_);
        } else if (const int lit = LitWidth(v); lit > 0) {
            for (int x = 0; x < lit; x += kSegmentWidth)
                p.fillRect(bar.left() + 1 + x, bar.top() + 1, kSegmentWidth - 1, bar.height() - 2, bar_);
        }
    }
}

void VoiceRows::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const int voice = event->position().toPoint().y() / kRowHeight;
    if (voice < 0 || voice >= Count()) return;
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)))
        emit soloClicked(voice);
    else if (event->button() == Qt::LeftButton)
        emit clicked(voice);
}

// ---------------------------------------------------------------- the window

VoicesWindow::VoicesWindow(Player& player) : QWidget(nullptr, Qt::Tool), player_(player) {
    // The main window's closing ends the program; this one only hides.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PixelFont(look::kDialogFace, 12));

    frame = new BevelPanel(this, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::Raised, 1, false, Bgr(look::kPanelColour));
    rows = new VoiceRows(frame);
    rows->setFont(PixelFont(look::kInfoFace, 11));
    btnReset = new QPushButton(this);
    connect(btnReset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(rows, &VoiceRows::clicked, this, [this](int v) { ToggleMute(v); });
    connect(rows, &VoiceRows::soloClicked, this, [this](int v) { ToggleSolo(v); });
    // Dragging the frame around the rows moves the window, which snaps as the track list does.
    new WindowMagnet(this, frame);

    ShowCaptions();
    Layout();
    move(player_.Options.VoicesX, player_.Options.VoicesY);
}

VoicesWindow::~VoicesWindow() {
    // The engine is shut down by now: it measures nothing more.
    player_.Options.VoicesX = x();
    player_.Options.VoicesY = y();
}

void VoicesWindow::ShowCaptions() {
    const bool english = player_.EnglishMode();
    setWindowTitle(english ? QStringLiteral("Voices") : QString::fromUtf8("ボイス"));
    btnReset->setText(english ? QStringLiteral("&Reset") : QString::fromUtf8("リセット(&R)"));
    btnReset->setToolTip(english ? QStringLiteral("Every voice on") : QString::fromUtf8("すべてのボイスをオン"));
    rows->setToolTip(english ? QStringLiteral("Click: mute or unmute\nCtrl+click or right click: solo (again: all)")
                             : QString::fromUtf8("クリック：ミュート／解除\nCtrl+クリック・右クリック：ソロ（もう一度で全部）"));
    rows->SetEmptyText(english ? QStringLiteral("No voices to show") : QString::fromUtf8("表示するボイスがありません"));
}

void VoicesWindow::Layout() {
    const int count = std::max(1, rows->Count());
    const int rowsHeight = count * VoiceRows::kRowHeight;
    rows->setGeometry(kMargin, kMargin, VoiceRows::kWidth, rowsHeight);
    frame->setGeometry(0, 0, kWindowWidth, rowsHeight + 2 * kMargin);
    btnReset->setGeometry(kWindowWidth - kMargin - 80, frame->height() + 4, 80, 24);
    setFixedSize(kWindowWidth, frame->height() + kButtonRow);
}

void VoicesWindow::SetColours(QColor background, QColor text, QColor bar, QColor trough) {
    rows->SetColours(background, text, bar, trough);
}

void VoicesWindow::Follow() {
    const Shown now{player_.GameLoaded.load(), player_.SelectedGame, player_.CurrentSong.load()};
    rows->SetMuteMask(player_.MuteMask());
    if (now == shown_) return;
    shown_ = now;
    std::vector<QString> names;
    if (now.loaded) {
        SongControl songs(player_.Engine());
        const int count = songs.VoiceCount();
        const bool japanese = !player_.EnglishMode();
        for (int v = 0; v < count; ++v)
            names.push_back(QString::fromStdString(displayUtf8(songs.VoiceName(v), japanese)));
    }
    rows->SetVoices(std::move(names));
    latestCount_ = 0;
    voiceCount_ = rows->Count();
    restart_ = true;
    Layout();
}

void VoicesWindow::ToggleShown() {
    if (isVisible())
        close();
    else
        show();
}

void VoicesWindow::ToggleMute(int voice) {
    if (voice < 0 || voice >= std::min(rows->Count(), kMutableVoices)) return;
    player_.SetMuteMask(player_.MuteMask() ^ Bit(voice));
    rows->SetMuteMask(player_.MuteMask());
}

void VoicesWindow::ToggleSolo(int voice) {
    if (voice < 0 || voice >= std::min(rows->Count(), kMutableVoices)) return;
    const std::uint32_t solo = AllVoices(rows->Count()) & ~Bit(voice);
    player_.SetMuteMask(player_.MuteMask() == solo ? 0u : solo);
    rows->SetMuteMask(player_.MuteMask());
}

void VoicesWindow::Reset() {
    player_.SetMuteMask(0);
    rows->SetMuteMask(0);
}

void VoicesWindow::LevelsArrived(const unsigned char* levels, int count) {
    const int n = std::clamp(count, 0, static_cast<int>(latest_.size()));
    for (int v = 0; v < n; ++v) {
        // The loudest since the last repaint, so a short peak between two repaints shows.
        std::uint8_t was = latest_[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
        while (levels[v] > was &&
               !latest_[static_cast<std::size_t>(v)].compare_exchange_weak(was, levels[v], std::memory_order_relaxed)) {
        }
    }
    latestCount_.store(n, std::memory_order_release);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

void VoicesWindow::Step() {
    if (!stepping_.load(std::memory_order_relaxed)) return;
    if (restart_.exchange(false)) {
        stepLevels_.fill(0);
        postedSegments_.fill(0);
    }
    const int count = std::min<int>(voiceCount_.load(), static_cast<int>(kSlots));
    const int n = std::min(latestCount_.load(std::memory_order_acquire), count);
    bool moved = false;
    Levels segments{};
    for (int v = 0; v < count; ++v) {
        const auto i = static_cast<std::size_t>(v);
        const int peak = v < n ? latest_[i].exchange(0, std::memory_order_relaxed) : 0;
        stepLevels_[i] = std::max({peak, stepLevels_[i] - kFallPerStep, 0});
        segments[i] = (stepLevels_[i] * VoiceRows::kSegments + 127) / 255;
        moved = moved || segments[i] != postedSegments_[i];
    }
    // While a post is on its way, the next step sends what has moved by then.
    if (!moved || posted_.exchange(true)) return;
    postedSegments_ = segments;
    QMetaObject::invokeMethod(
        this,
        [this, levels = stepLevels_, count] {
            posted_ = false;
            if (!isVisible() || count != rows->Count()) return;
            rows->SetLevels(std::vector<int>(levels.begin(), levels.begin() + count));
        },
        Qt::QueuedConnection);
}

void VoicesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    player_.Options.VoicesVisible = true;
    shown_ = {};  // read the voices again: the song may have changed while hidden
    Follow();
    player_.SetVoiceLevels(true);
    stepping_ = true;
}

void VoicesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stepping_ = false;
    restart_ = true;
    player_.SetVoiceLevels(false);
    rows->SetLevels({});
}

void VoicesWindow::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(*event);
    if (vk == 0 || !player_.HandleKey(vk, ModifiersOf(*event), event->isAutoRepeat())) QWidget::keyPressEvent(event);
}

void VoicesWindow::closeEvent(QCloseEvent* event) {
    player_.Options.VoicesVisible = false;
    event->accept();
}

}  // namespace tolvar
