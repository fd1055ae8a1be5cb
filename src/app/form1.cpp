// Thread contract: see form1.h.
#include "form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>

#include "digits.h"
#include "form2.h"
#include "keys.h"
#include "magnet.h"
#include "text.h"
#include "userfolders.h"

namespace tolvar {

namespace {
// Design colours (0x00BBGGRR).
constexpr std::uint32_t kPanel1Colour = 10526880;
constexpr std::uint32_t kPanel2Colour = 11719905;
constexpr std::uint32_t kTitleBoxBrush = 10534087;
constexpr std::uint32_t kBoxPen = 4542807;
constexpr std::uint32_t kInfoBrush = 7900565;
constexpr std::uint32_t kInfoText = 11719905;
constexpr std::uint32_t kTitleText = 4542807;
const QColor kWindowColour(227, 227, 227);  // the system's 3-D light
constexpr const char* kJapaneseFont = "ＭＳ Ｐゴシック";

QLabel* MakeLabel(QWidget* parent, int x, int y, int w, int h, const QString& text, const QFont& font,
                  QColor colour, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);  // "&" shows as it is
    l->setAlignment(align);
    l->setWordWrap(false);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

void InstallFontSubstitutions() {
    // The designed faces are requested by name; these are the nearest ones a Debian
    // desktop has (the setup installs them).
    QFont::insertSubstitutions(kJapaneseFont, {"Noto Sans CJK JP", "IPAPGothic", "VL PGothic"});
    QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
}

void PrepareEnvironment() {
    // The display repaints small boxes many times a second; X's shared-memory images cost
    // a round trip each, more than sending a few hundred pixels does.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

TForm1::TForm1(const std::string& appDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      appDir_(appDir) {
    // FormCreate. The floating-point step needs nothing here: x86-64 code computes in SSE
    // registers with every exception masked already.
    const bool japaneseLocale = QLocale::system().territory() == QLocale::Japan;

    bitmaps_.SetDigitStrip(QImage(":/artwork/digits.bmp"));
    bitmaps_.SetLevelStrip(QImage(":/artwork/level.bmp"));
    IconsBitmap = QImage(":/artwork/icons.bmp");

    CreateControls();
    player_ = std::make_unique<Player>(engine_, *this);
    Player& p = *player_;

    // The program folder becomes the current one, so relative ROM directories, "lists" and
    // the WAV folder resolve against it wherever the program was started from.
    std::error_code ignored;
    std::filesystem::current_path(appDir_, ignored);
    // The folder for the user's own track lists: beside the settings in a portable copy,
    // in the data folder otherwise (the settings folder holds only tolvar.ini).
    const UserFolders& folders = ActiveFolders();
    const std::string listsHome = folders.portable || folders.data.empty() ? appDir_ : folders.data;
    std::filesystem::create_directory(std::filesystem::path(listsHome) / "lists", ignored);

    p.SetStartValues(194, 107, width(), height(), japaneseLocale);
    if (auto error = settings::Load_ini(appDir_ + "tolvar.ini", p.Options))
        ShowMessage("Error", *error);
    move(p.Options.MainX, p.Options.MainY);
    PaintBox2->SetPeaks(p.Options.Peaks);

    p.StartEngine(appDir_);
    if (p.EnglishMode()) ApplyEnglishFonts();

    MMTimer2.SetEnabled(false);
    MMTimer2.SetInterval(10);
    MMTimer2.SetOnTimer([this](TMMTimer&) {
        if (!tickObserver_) return player_->MMTimer2Timer(MMTimer2.LastOfWake());
        const auto start = std::chrono::steady_clock::now();
        player_->MMTimer2Timer(MMTimer2.LastOfWake());
        tickObserver_(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    });
}

TForm1::~TForm1() {
    // FormDestroy: the closing steps first (Ctrl+Q ends the loop without a close).
    FormClose();
    Player& p = *player_;
    p.Options.MainX = x();
    p.Options.MainY = y();
    p.Options.Peaks = PaintBox2->Peaks();
    // The one save of the run: a failure is told once, before the program ends (the
    // previous file stays as it was).
    if (auto error = settings::Save_ini(appDir_ + "tolvar.ini", p.Options)) {
        std::fprintf(stderr, "tolvar: %s\n", error->c_str());
        ShowMessage("Error", *error);
    }
    QCoreApplication::processEvents();
    player_.reset();
}

void TForm1::CreateControls() {
    setWindowTitle("Tolvar - Frontend for M1");
    setFixedSize(kClientWidth, kClientHeight);
    // A window of fixed size has nothing to maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColour);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PixelFont(kJapaneseFont, 12));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);

    // Speed buttons and separators along the bottom.
    auto speed = [this](const char* glyph, int x, int w, const char* hint, const QString& caption = {}) {
        auto* b = new TSpeedButton(this, glyph, caption);
        b->setGeometry(x, 175, w, 24);
        b->setToolTip(hint);
        return b;
    };
    btnRec = speed("rec", 7, 29, "Save Wav File");
    btnRec->setCheckable(true);
    Bevel2 = new TBevelLine(this);
    Bevel2->setGeometry(39, 176, 9, 22);
    btnPrev = speed("prev", 44, 31, "Previous Track (Z key)");
    btnPlay = speed("play", 75, 31, "Play (X key)");
    btnPause = speed("pause", 106, 32, "Pause (C key)");
    btnStop = speed("stop", 138, 32, "Stop (V key)");
    btnNext = speed("next", 170, 31, "Next Track (B key)");
    for (auto* b : {btnPrev, btnPlay, btnPause, btnStop, btnNext}) b->setEnabled(false);
    Bevel1 = new TBevelLine(this);
    Bevel1->setGeometry(204, 176, 9, 22);
    btnLoad = speed("load", 209, 31, "Open File");
    Bevel3 = new TBevelLine(this);
    Bevel3->setGeometry(243, 176, 9, 22);
    SpeedButton1 = speed("list", 293, 73, "Track List", "&List");

    Panel1 = new TPanel(this, TPanel::Bevel::Lowered, TPanel::Bevel::Raised, 1, false, Bgr(kPanel1Colour));
    Panel1->setGeometry(-21, -9, 449, 181);
    Panel2 = new TPanel(this, TPanel::Bevel::None, TPanel::Bevel::None, 1, true, Bgr(kPanel2Colour));
    Panel2->setGeometry(6, 3, 380, 163);
    // Dragging the display moves the window; it snaps to the screen's edges and to the
    // program's other windows.
    new WindowMagnet(this, Panel2);
    Panel1->lower();
    QWidget* d = Panel2->Client();  // 376x159

    Image4 = new QLabel(d);
    Image4->setGeometry(0, 0, 376, 159);
    Image4->hide();  // the built-in look has no background picture
    Shape3 = new TShape(d, Bgr(kTitleBoxBrush), Bgr(kBoxPen), 2);
    Shape3->setGeometry(38, 37, 332, 41);
    Shape2 = new TShape(d, Bgr(kInfoBrush), QColor(0, 0, 0), 1);
    Shape2->setGeometry(5, 4, 29, 151);
    Shape1 = new TShape(d, Bgr(kInfoBrush), Bgr(kBoxPen), 2);
    Shape1->setGeometry(38, 83, 332, 72);

    const QFont caption = PixelFont("Tahoma", 11, true);
    const QFont value = PixelFont("Tahoma", 11);
    const QColor info = Bgr(kInfoText);
    Label1 = MakeLabel(d, 47, 88, 83, 13, "Manufacturer :", caption, info);
    Label6 = MakeLabel(d, 47, 104, 49, 13, "System :", caption, info);
    Label5 = MakeLabel(d, 47, 120, 48, 15, "Hard :", caption, info);
    Label2 = MakeLabel(d, 47, 136, 25, 13, "File :", caption, info);
    Label4 = MakeLabel(d, 198, 136, 44, 13, "Parent :", caption, info);
    lblMaker = MakeLabel(d, 133, 88, 231, 14, "", value, info);
    lblSystem = MakeLabel(d, 99, 104, 267, 14, "", value, info);
    lblHardware = MakeLabel(d, 82, 120, 287, 14, "", value, info);
    lblZip = MakeLabel(d, 76, 136, 104, 14, "", value, info);
    lblParent = MakeLabel(d, 246, 136, 114, 14, "", value, info);
    lblDesc = MakeLabel(d, 46, 43, 321, 17, "", PixelFont(kJapaneseFont, 13), Bgr(kTitleText));
    lblTime = MakeLabel(d, 219, 21, 65, 12, "", PixelFont("MS Sans Serif", 11), Bgr(kTitleText),
                        Qt::AlignRight | Qt::AlignTop);

    lblSong = new SongLine(bitmaps_, d);
    lblSong->move(47, 62);
    lblSong->setFont(PixelFont(kJapaneseFont, 12));
    lblSong->SetTextColour(Bgr(kTitleText));
    lblSong->SetBoxColour(Bgr(kTitleBoxBrush));
    connect(lblSong, &SongLine::clicked, this, [this] { lblSong->lblSongClick(); });

    PaintBox1 = new DigitsDisplay(bitmaps_, d);
    PaintBox1->move(47, 8);
    connect(PaintBox1, &DigitsDisplay::clicked, this, [this] { player_->SetHexNumbers(!player_->HexNumbers()); });
    PaintBox2 = new LevelMeter(bitmaps_, d);
    PaintBox2->move(8, 7);
    UpdateBackdrops();

    auto icon = [d](int x, const char* hint) {
        auto* i = new TClickImage(d);
        i->setGeometry(x, 5, 22, 28);
        i->setToolTip(hint);
        return i;
    };
    Image1 = icon(285, "Click to toggle output normalization");
    Image2 = icon(314, "Click to toggle Album Mode (Num / key)");
    Image3 = icon(343, "Click to toggle Auto Moving On (Num * key)");
    connect(Image1, &TClickImage::clicked, this, [this] { player_->Image1Click(); });
    connect(Image2, &TClickImage::clicked, this, [this] { player_->Image2Click(); });
    connect(Image3, &TClickImage::clicked, this, [this] { player_->Image3Click(); });

    connect(btnPrev, &QAbstractButton::clicked, this, [this] { player_->btnPrevClick(); });
    connect(btnPlay, &QAbstractButton::clicked, this, [this] { player_->btnPlayClick(); });
    connect(btnPause, &QAbstractButton::clicked, this, [this] { player_->btnPauseClick(); });
    connect(btnStop, &QAbstractButton::clicked, this, [this] { player_->btnStopClick(); });
    connect(btnNext, &QAbstractButton::clicked, this, [this] { player_->btnNextClick(); });
    connect(btnLoad, &QAbstractButton::clicked, this, [this] { player_->btnLoadClick(); });
    // The button shows the player's state, not its own: a refused start leaves it up.
    connect(btnRec, &QAbstractButton::clicked, this, [this] {
        player_->btnRecClick();
        btnRec->setChecked(player_->Recording());
    });
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { ToggleTrackList(); });

    // The popup menu; its items are found by position, so the order is fixed. The theme
    // submenu is filled each time the menu opens.
    PopupMenu1 = new QMenu(this);
    popTheme = PopupMenu1->addMenu("&Theme");
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(popTheme, &QMenu::triggered, this, [this](QAction* item) { PopupThemeClick(item); });
    Options1 = PopupMenu1->addAction("&Options..");
    connect(Options1, &QAction::triggered, this, [this] { ShowOptions(); });
    PopupMenu1->addSeparator();
    HexadecimalNumber1 = PopupMenu1->addAction("&Hex Number");
    PopupMenu1->addSeparator();
    popNormalize = PopupMenu1->addAction("&Normalize Output");
    popAlbumMode = PopupMenu1->addAction("&Album Mode");
    popAutoMove = PopupMenu1->addAction("Auto &Move On");
    for (QAction* a : {HexadecimalNumber1, popNormalize, popAlbumMode, popAutoMove}) a->setCheckable(true);
    popNormalize->setChecked(true);
    popAlbumMode->setEnabled(false);
    connect(HexadecimalNumber1, &QAction::triggered, this, [this] { player_->HexadecimalNumber1Click(); });
    connect(popNormalize, &QAction::triggered, this, [this] { player_->Image1Click(); });
    connect(popAlbumMode, &QAction::triggered, this, [this] { player_->Image2Click(); });
    connect(popAutoMove, &QAction::triggered, this, [this] { player_->Image3Click(); });
    // Added last, so the items found by position keep their places.
    PopupMenu1->addSeparator();
    popRecord = PopupMenu1->addAction("&Record Songs to WAV");
    popRecord->setCheckable(true);
    connect(popRecord, &QAction::triggered, this, [this] {
        player_->btnRecClick();
        popRecord->setChecked(player_->Recording());
    });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });
}

void TForm1::UpdateBackdrops() {
    // The boxes repaint many times a second, so they paint what lies behind them
    // themselves: the part of the background picture under the box (the picture starts at
    // 0,0 of Panel2's client, where the boxes are placed), else the panel's colour under
    // the digits and Shape2's brush under the meter.
    const SharedImage picture = bitmaps_.Background();
    auto backdrop = [&picture](const QWidget* box, QColor plain) {
        if (picture) return picture->copy(box->geometry());
        QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(plain);
        return image;
    };
    PaintBox2->SetBackdrop(backdrop(PaintBox2, Shape2->Brush()));
    PaintBox1->SetBackdrop(backdrop(PaintBox1, Bgr(static_cast<std::uint32_t>(themeValues_[ThemeKey::MW_BGCOLOR]))));
}

void TForm1::ApplyEnglishFonts() {
    QFont desc("Tahoma");
    desc.setPixelSize(13);
    desc.setBold(true);
    lblDesc->setFont(desc);
    lblDesc->move(lblDesc->x(), lblDesc->y() - 2);
    QFont song("Tahoma");
    song.setPointSize(9);
    lblSong->setFont(song);
    lblSong->move(lblSong->x(), lblSong->y() - 1);
    QFont time("Tahoma");
    time.setPointSize(8);
    lblTime->setFont(time);
    lblTime->move(lblTime->x(), lblTime->y() - 1);
}

QString TForm1::Shown(const std::string& bytes) const {
    return QString::fromStdString(displayUtf8(bytes, !player_->EnglishMode()));
}

// The tick's thread wakes once for two ticks while the window is seen: the meter steps
// every second tick anyway, the song line moves two pixels at once (50 pictures a
// second), and each wake-up costs more than the work it does. While the window is
// minimised or hidden, it wakes once for ten ticks and draws nothing, so a player nobody
// looks at costs little more than one without a window.
constexpr std::uint32_t kSeenTickBatch = 4;
constexpr std::uint32_t kHiddenTickBatch = 10;

void TForm1::FollowVisibility() {
    if (closed_) return;
    const bool seen = isVisible() && !isMinimized();
    drawing_.store(seen);
    player_->SetDrawing(seen);
    MMTimer2.SetBatch(seen ? kSeenTickBatch : kHiddenTickBatch);
}

void TForm1::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FollowVisibility();
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) FollowVisibility();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FollowVisibility();
    if (shown_) return;
    shown_ = true;
    // FormShow.
    player_->SetHexNumbers(player_->HexNumbers());
    if (trackList_) {
        trackList_->ListPlayingColor = Bgr(27082);
        trackList_->ListSelColor = Bgr(10534087);
    }
    if (!player_->Options.ThemeName.empty()) Theme(player_->Options.ThemeName);
    if (trackList_ && player_->Options.ListVisible) trackList_->show();
    MMTimer2.SetEnabled(true);
}

void TForm1::FormClose() {
    if (closed_) return;
    closed_ = true;
    player_->PumpRunning = false;
    MMTimer2.SetEnabled(false);  // waits for a tick in progress
    player_->ShutdownEngine();   // waits for the pump's last pass, then shuts down
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
    // Closing the main window ends the program. exit(), not quit(): quit() would close the
    // other windows first, and the track list window would forget that it was open.
    QCoreApplication::exit(0);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(*event);
    if (vk == 0 || !player_->FormKeyDown(vk, ModifiersOf(*event), event->isAutoRepeat()))
        QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- PlayerView

void TForm1::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TForm1::PostAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, this, std::move(work));
}

bool TForm1::OnGuiThread() const { return QThread::currentThread() == thread(); }

void TForm1::ProcessMessages() {
    // Posted work and repaints; no user input, so no click re-enters the routine that
    // asked for this.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::SetHardwareText(const std::string& bytes) { lblHardware->setText(Shown(bytes)); }

void TForm1::SetTransportEnabled(bool on) {
    for (auto* b : {btnPrev, btnPlay, btnPause, btnNext, btnStop}) b->setEnabled(on);
}

bool TForm1::TransportEnabled() const { return btnPlay->isEnabled(); }

void TForm1::SetLoadEnabled(bool on) { btnLoad->setEnabled(on); }

void TForm1::ShowMessage(const std::string& caption, const std::string& text) {
    MessageBox(caption, text, QMessageBox::Critical);
}

void TForm1::MessageBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    QString body = Shown(text);
    body.replace("\n\r", "\n");
    QMessageBox box(icon, Shown(caption), body, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ShowGameInfo(const TRecordset& g) {
    lblDesc->setText(Shown(g.Description));
    lblMaker->setText(Shown(g.Maker + " " + g.Year));
    lblSystem->setText(Shown(g.System));
    lblHardware->setText(Shown(g.Hardware));
    lblZip->setText(Shown(g.RomName));
    lblParent->setText(Shown(g.ParentName));
}

void TForm1::BlankSongLine() {
    lblSong->ShowBlank();
    lblTime->setText("");
}

void TForm1::ShowSongLine(const std::string& utf8) { lblSong->ShowLine(utf8); }

void TForm1::DrawDigits(std::int32_t song, bool hex, std::int32_t stateIcon, const std::string& minText,
                        const std::string& secText) {
    PaintBox1->DrawDigits(DigitCells(song, hex, stateIcon, minText, secText));
}

void TForm1::RepaintDigits() { player_->DrawDigits(); }

void TForm1::ClearLevelDelay() { PaintBox2->ClearLevelDelay(); }

void TForm1::LevelsFromBlock(const unsigned char* frames, std::int32_t count) {
    // A meter nobody sees needs no levels; the block still takes its place in the delay.
    if (drawing_.load(std::memory_order_relaxed))
        PaintBox2->LevelsFromBlock(frames, count);
    else
        PaintBox2->LevelsFromBlock(nullptr, 0);
    if (blockObserver_) blockObserver_();
}

void TForm1::ScrollStep(bool draw) { lblSong->ScrollStep(player_->KeepScroll(), draw); }

void TForm1::DrawLV(bool draw) { PaintBox2->DrawLV(draw); }

void TForm1::SetIcon(TClickImage* image, int cell) {
    image->setPixmap(QPixmap::fromImage(IconsBitmap.copy(cell * 22, 0, 22, 28)));
}

void TForm1::ShowToggle(Toggle which, bool on, bool menuChecked, bool menuEnabled) {
    switch (which) {
    case Toggle::Normalize:
        popNormalize->setChecked(menuChecked);
        SetIcon(Image1, on ? 0 : 1);
        break;
    case Toggle::AlbumMode:
        popAlbumMode->setChecked(menuChecked);
        popAlbumMode->setEnabled(menuEnabled);
        SetIcon(Image2, on ? 2 : 3);
        break;
    case Toggle::AutoMove:
        popAutoMove->setChecked(menuChecked);
        SetIcon(Image3, on ? 4 : 5);
        break;
    case Toggle::HexNumbers:
        HexadecimalNumber1->setChecked(menuChecked);
        break;
    case Toggle::Recording:
        popRecord->setChecked(menuChecked);
        btnRec->setChecked(on);
        break;
    }
}

void TForm1::TrackListChanged() {
    if (trackList_) trackList_->RowsChanged();
}

void TForm1::RepaintTrackList() {
    if (trackList_) trackList_->RepaintList();
}

void TForm1::MakeVisible(int row) {
    if (trackList_) trackList_->MakeVisible(row);
}

void TForm1::SelectTrackRow(int row) {
    if (trackList_) trackList_->SelectRow(row);
}

bool TForm1::TrackListShowing() const { return trackList_ && trackList_->Showing(); }

void TForm1::FocusTrackList() {
    if (trackList_) trackList_->FocusList();
}

void TForm1::ToggleTrackList() {
    if (!trackList_) return;
    if (player_->Options.ListVisible)
        trackList_->close();
    else
        trackList_->show();
}

void TForm1::TrackListDblClick() {
    if (trackList_) trackList_->ListBox1DblClick();
}

TextWidthFn TForm1::ListTextWidth() {
    // Widths in the track list's font, where the numbers are drawn.
    const QFontMetrics fm(trackList_ ? trackList_->ListFont() : font());
    const bool japanese = !player_->EnglishMode();
    return [fm, japanese](const std::string& bytes) {
        return fm.horizontalAdvance(QString::fromStdString(displayUtf8(bytes, japanese)));
    };
}

void TForm1::ShowLoadWindow() {
    if (!loadWindow_) return;
    loadWindow_();
    // The keys go back to the main window when the Load File window closes; without a
    // window manager nobody else would give them back.
    if (isVisible()) {
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::SetOptionsDialog(std::function<void()> show) { optionsDialog_ = std::move(show); }

void TForm1::ShowOptions() {
    if (optionsDialog_) optionsDialog_();
}

void TForm1::Quit() { QCoreApplication::exit(0); }  // the other windows stay as they are

// ---------------------------------------------------------------- themes

namespace {

// A bitmap of a theme, read whole: nullopt when it was read, else the error to report.
std::optional<ThemeError> ReadBitmap(const std::filesystem::path& file, QImage& image) {
    const std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) return ThemeError::MissingBitmap;
    if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return ThemeError::InvalidBitmap;
    // Only real bitmaps: a picture in another format renamed to .bmp is an invalid bitmap.
    image.loadFromData(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())), "BMP");
    if (image.isNull()) return ThemeError::InvalidBitmap;
    return std::nullopt;
}

// What Panel2's client shows under its controls: the picture at 0,0, not stretched, and
// the panel's colour wherever the picture does not reach or lets it through.
QImage OnPanel(const QImage& picture, QColor panel, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(panel);
    QPainter p(&image);
    p.drawImage(0, 0, picture);
    return image;
}

void SetTextColour(QLabel* label, QColor colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

void TForm1::Theme(const std::string& nameArg) {
    namespace fs = std::filesystem;
    Player& p = *player_;
    const std::string name = nameArg;  // the argument may be ThemeName itself
    ThemeValues values;                // the built-in look's, unless the colour file sets them
    p.Options.ThemeName = name;

    // Everything is read before anything changes, so a theme that fails shows nothing of
    // itself, and the swap below is never half done. The errors come in the order the
    // files are read: the picture, the colour file, the strips.
    QImage picture, digits, level, icons;
    if (name.empty()) {
        digits = QImage(":/artwork/digits.bmp");
        level = QImage(":/artwork/level.bmp");
        icons = QImage(":/artwork/icons.bmp");
    } else {
        // An unsafe name counts as a folder without a colour file.
        if (!HasColourFile(appDir_, name)) return ThemeFailed(ThemeError::MissingColourFile, name);
        const fs::path folder = ThemeFolder(appDir_, name);
        std::error_code ec;
        if (fs::exists(folder / "back.bmp", ec))
            if (auto error = ReadBitmap(folder / "back.bmp", picture)) return ThemeFailed(*error, name);
        const std::optional<ColourFileResult> colours = ReadColourFile(folder / "colors.ini");
        if (!colours) return ThemeFailed(ThemeError::MissingColourFile, name);
        if (colours->BadLine != 0) return ThemeFailed(ThemeError::BadValue, name, colours->BadLine);
        values = colours->Values;
        for (auto [file, image] : {std::pair{"digits.bmp", &digits}, {"level.bmp", &level}, {"icons.bmp", &icons}})
            if (auto error = ReadBitmap(folder / file, *image)) return ThemeFailed(*error, name);
    }
    const QImage background =
        picture.isNull() ? QImage()
                         : OnPanel(picture, Bgr(static_cast<std::uint32_t>(values[ThemeKey::MW_BGCOLOR])), Image4->size());

    // The timer thread holds its own reference to a picture for a whole step, so it draws
    // from the old or the new one, never from a freed one; the flag keeps it from drawing
    // while the pictures do not belong together yet.
    bitmaps_.ThemeLoading.store(true, std::memory_order_release);
    bitmaps_.SetDigitStrip(digits);
    bitmaps_.SetLevelStrip(level);
    bitmaps_.SetBackground(background);
    IconsBitmap = icons;  // GUI thread only
    bitmaps_.ThemeLoading.store(false, std::memory_order_release);

    // A background picture hides the frame shapes.
    Image4->setVisible(!background.isNull());
    if (background.isNull())
        Image4->clear();
    else
        Image4->setPixmap(QPixmap::fromImage(background));
    for (TShape* shape : {Shape1, Shape2, Shape3}) shape->setVisible(background.isNull());

    // The toggle icons from the new strip (the toggles also set their menu items, and
    // the normalize option to the engine again), and the digits from the new strip.
    p.SetNormalize(p.Normalize());
    p.SetAlbumMode(p.AlbumMode());
    p.SetAutoMove(p.AutoMoveOn());
    PaintBox1->Redraw();

    themeValues_ = values;
    ApplyThemeValues();
}

void TForm1::ApplyThemeValues() {
    const ThemeValues& v = themeValues_;
    auto colour = [&v](ThemeKey key) { return Bgr(static_cast<std::uint32_t>(v[key])); };
    Panel2->SetColour(colour(ThemeKey::MW_BGCOLOR));
    SetTextColour(lblTime, colour(ThemeKey::MW_TIMECOLOR));
    Shape2->SetColours(colour(ThemeKey::LV_BGCOLOR), colour(ThemeKey::LV_BORDERCOLOR), 1);
    Shape3->SetColours(colour(ThemeKey::TB_BGCOLOR), colour(ThemeKey::TB_BORDERCOLOR), v[ThemeKey::TB_BORDERWIDTH]);
    lblSong->SetBoxColour(colour(ThemeKey::TB_BGCOLOR));  // the scroll's background without a picture
    SetTextColour(lblDesc, colour(ThemeKey::TB_DESCCOLOR));
    lblSong->SetTextColour(colour(ThemeKey::TB_SONGCOLOR));
    Shape1->SetColours(colour(ThemeKey::IB_BGCOLOR), colour(ThemeKey::IB_BORDERCOLOR), v[ThemeKey::IB_BORDERWIDTH]);
    for (QLabel* caption : {Label1, Label2, Label4, Label5, Label6}) SetTextColour(caption, colour(ThemeKey::IB_LABELCOLOR));
    for (QLabel* value : {lblMaker, lblSystem, lblHardware, lblZip, lblParent})
        SetTextColour(value, colour(ThemeKey::IB_DESCCOLOR));
    if (trackList_) {
        trackList_->SetListFontColour(colour(ThemeKey::LW_FONTCOLOR));
        trackList_->SetListColour(colour(ThemeKey::LW_BGCOLOR));
        trackList_->ListPlayingColor = colour(ThemeKey::LW_PLAYINGCOLOR);
        trackList_->ListSelColor = colour(ThemeKey::LW_SELCOLOR);
    }
    UpdateBackdrops();
    RepaintTrackList();
}

void TForm1::ThemeFailed(ThemeError error, const std::string& name, int line) {
    MessageBox(std::string(kThemeErrorCaption), ThemeErrorText(error, name, line),
               error == ThemeError::MissingColourFile ? QMessageBox::Warning : QMessageBox::Critical);
    Theme("");
}

void TForm1::PopupMenu1Popup() {
    const std::string& current = player_->Options.ThemeName;
    popTheme->clear();
    QAction* builtIn = popTheme->addAction("<Default>");
    builtIn->setCheckable(true);
    builtIn->setChecked(current.empty());
    for (const std::string& name : ListThemes(appDir_)) {
        // No access keys: a folder name shows as it is, "&" included.
        QAction* item = popTheme->addAction(Shown(name).replace('&', "&&"));
        item->setData(QByteArray::fromStdString(name));  // the name's own bytes
        item->setCheckable(true);
        item->setChecked(name == current);
    }
}

void TForm1::PopupThemeClick(QAction* item) {
    // "<Default>" carries no name: the built-in look.
    Theme(item->data().toByteArray().toStdString());
}

}  // namespace tolvar
