// Thread contract: see mainWindow.h.
#include "windows/mainwindow.h"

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

#include "display/digits.h"
#include "windows/tracklistwindow.h"
#include "widgets/keys.h"
#include "widgets/magnet.h"
#include "common/text.h"
#include "common/userfolders.h"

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

MainWindow::MainWindow(const std::string& appDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      appDir_(appDir) {
    // The floating-point step needs nothing here: x86-64 code computes in SSE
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
    if (const Result read = settings::LoadSettings(appDir_ + "tolvar.ini", p.Options); !read.ok())
        ShowMessage("Error", read.message());
    move(p.Options.MainX, p.Options.MainY);
    levelMeter->SetPeaks(p.Options.Peaks);

    p.StartEngine(appDir_);
    if (p.EnglishMode()) ApplyEnglishFonts();

    tickTimer.SetEnabled(false);
    tickTimer.SetInterval(10);
    tickTimer.SetOnTimer([this](TickTimer&) {
        if (!tickObserver_) return player_->Tick(tickTimer.LastOfWake());
        const auto start = std::chrono::steady_clock::now();
        player_->Tick(tickTimer.LastOfWake());
        tickObserver_(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    });
}

MainWindow::~MainWindow() {
    // the closing steps first (Ctrl+Q ends the loop without a close).
    CloseDown();
    Player& p = *player_;
    p.Options.MainX = x();
    p.Options.MainY = y();
    p.Options.Peaks = levelMeter->Peaks();
    // The one save of the run: a failure is told once, before the program ends (the
    // previous file stays as it was).
    if (const Result saved = settings::SaveSettings(appDir_ + "tolvar.ini", p.Options); !saved.ok()) {
        std::fprintf(stderr, "tolvar: %s\n", saved.message().c_str());
        ShowMessage("Error", saved.message());
    }
    QCoreApplication::processEvents();
    player_.reset();
}

void MainWindow::CreateControls() {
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
        auto* b = new FlatGlyphButton(this, glyph, caption);
        b->setGeometry(x, 175, w, 24);
        b->setToolTip(hint);
        return b;
    };
    btnRec = speed("rec", 7, 29, "Save Wav File");
    btnRec->setCheckable(true);
    recordSeparator = new BevelLine(this);
    recordSeparator->setGeometry(39, 176, 9, 22);
    btnPrev = speed("prev", 44, 31, "Previous Track (Z key)");
    btnPlay = speed("play", 75, 31, "Play (X key)");
    btnPause = speed("pause", 106, 32, "Pause (C key)");
    btnStop = speed("stop", 138, 32, "Stop (V key)");
    btnNext = speed("next", 170, 31, "Next Track (B key)");
    for (auto* b : {btnPrev, btnPlay, btnPause, btnStop, btnNext}) b->setEnabled(false);
    loadSeparator = new BevelLine(this);
    loadSeparator->setGeometry(204, 176, 9, 22);
    btnLoad = speed("load", 209, 31, "Open File");
    listSeparator = new BevelLine(this);
    listSeparator->setGeometry(243, 176, 9, 22);
    btnList = speed("list", 293, 73, "Track List", "&List");

    outerPanel = new BevelPanel(this, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::Raised, 1, false, Bgr(kPanel1Colour));
    outerPanel->setGeometry(-21, -9, 449, 181);
    displayPanel = new BevelPanel(this, BevelPanel::Bevel::None, BevelPanel::Bevel::None, 1, true, Bgr(kPanel2Colour));
    displayPanel->setGeometry(6, 3, 380, 163);
    // Dragging the display moves the window; it snaps to the screen's edges and to the
    // program's other windows.
    new WindowMagnet(this, displayPanel);
    outerPanel->lower();
    QWidget* d = displayPanel->Client();  // 376x159

    backdrop = new QLabel(d);
    backdrop->setGeometry(0, 0, 376, 159);
    backdrop->hide();  // the built-in look has no background picture
    titleBox = new FramedRect(d, Bgr(kTitleBoxBrush), Bgr(kBoxPen), 2);
    titleBox->setGeometry(38, 37, 332, 41);
    meterBox = new FramedRect(d, Bgr(kInfoBrush), QColor(0, 0, 0), 1);
    meterBox->setGeometry(5, 4, 29, 151);
    infoBox = new FramedRect(d, Bgr(kInfoBrush), Bgr(kBoxPen), 2);
    infoBox->setGeometry(38, 83, 332, 72);

    const QFont caption = PixelFont("Tahoma", 11, true);
    const QFont value = PixelFont("Tahoma", 11);
    const QColor info = Bgr(kInfoText);
    makerCaption = MakeLabel(d, 47, 88, 83, 13, "Manufacturer :", caption, info);
    systemCaption = MakeLabel(d, 47, 104, 49, 13, "System :", caption, info);
    hardwareCaption = MakeLabel(d, 47, 120, 48, 15, "Hard :", caption, info);
    fileCaption = MakeLabel(d, 47, 136, 25, 13, "File :", caption, info);
    parentCaption = MakeLabel(d, 198, 136, 44, 13, "Parent :", caption, info);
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
    connect(lblSong, &SongLine::clicked, this, [this] { lblSong->ScrollAgain(); });

    digitsDisplay = new DigitsDisplay(bitmaps_, d);
    digitsDisplay->move(47, 8);
    connect(digitsDisplay, &DigitsDisplay::clicked, this, [this] { player_->SetHexNumbers(!player_->HexNumbers()); });
    levelMeter = new LevelMeter(bitmaps_, d);
    levelMeter->move(8, 7);
    UpdateBackdrops();

    auto icon = [d](int x, const char* hint) {
        auto* i = new ClickableImage(d);
        i->setGeometry(x, 5, 22, 28);
        i->setToolTip(hint);
        return i;
    };
    normalizeIcon = icon(285, "Click to toggle output normalization");
    albumModeIcon = icon(314, "Click to toggle Album Mode (Num / key)");
    autoMoveIcon = icon(343, "Click to toggle Auto Moving On (Num * key)");
    connect(normalizeIcon, &ClickableImage::clicked, this, [this] { player_->ToggleNormalize(); });
    connect(albumModeIcon, &ClickableImage::clicked, this, [this] { player_->ToggleAlbumMode(); });
    connect(autoMoveIcon, &ClickableImage::clicked, this, [this] { player_->ToggleAutoMove(); });

    connect(btnPrev, &QAbstractButton::clicked, this, [this] { player_->Previous(); });
    connect(btnPlay, &QAbstractButton::clicked, this, [this] { player_->Play(); });
    connect(btnPause, &QAbstractButton::clicked, this, [this] { player_->TogglePause(); });
    connect(btnStop, &QAbstractButton::clicked, this, [this] { player_->Stop(); });
    connect(btnNext, &QAbstractButton::clicked, this, [this] { player_->Next(); });
    connect(btnLoad, &QAbstractButton::clicked, this, [this] { player_->ChooseGame(); });
    // The button shows the player's state, not its own: a refused start leaves it up.
    connect(btnRec, &QAbstractButton::clicked, this, [this] {
        player_->ToggleRecording();
        btnRec->setChecked(player_->Recording());
    });
    connect(btnList, &QAbstractButton::clicked, this, [this] { ToggleTrackList(); });

    // The popup menu; its items are found by position, so the order is fixed. The theme
    // submenu is filled each time the menu opens.
    popupMenu = new QMenu(this);
    popTheme = popupMenu->addMenu("&Theme");
    connect(popupMenu, &QMenu::aboutToShow, this, [this] { FillThemeMenu(); });
    connect(popTheme, &QMenu::triggered, this, [this](QAction* item) { PopupThemeClick(item); });
    popOptions = popupMenu->addAction("&Options..");
    connect(popOptions, &QAction::triggered, this, [this] { ShowOptions(); });
    popupMenu->addSeparator();
    popHexNumber = popupMenu->addAction("&Hex Number");
    popupMenu->addSeparator();
    popNormalize = popupMenu->addAction("&Normalize Output");
    popAlbumMode = popupMenu->addAction("&Album Mode");
    popAutoMove = popupMenu->addAction("Auto &Move On");
    for (QAction* a : {popHexNumber, popNormalize, popAlbumMode, popAutoMove}) a->setCheckable(true);
    popNormalize->setChecked(true);
    popAlbumMode->setEnabled(false);
    connect(popHexNumber, &QAction::triggered, this, [this] { player_->ToggleHexNumbers(); });
    connect(popNormalize, &QAction::triggered, this, [this] { player_->ToggleNormalize(); });
    connect(popAlbumMode, &QAction::triggered, this, [this] { player_->ToggleAlbumMode(); });
    connect(popAutoMove, &QAction::triggered, this, [this] { player_->ToggleAutoMove(); });
    // Added last, so the items found by position keep their places.
    popupMenu->addSeparator();
    popRecord = popupMenu->addAction("&Record Songs to WAV");
    popRecord->setCheckable(true);
    connect(popRecord, &QAction::triggered, this, [this] {
        player_->ToggleRecording();
        popRecord->setChecked(player_->Recording());
    });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu->popup(mapToGlobal(at)); });
}

void MainWindow::UpdateBackdrops() {
    // The boxes repaint many times a second, so they paint what lies behind them
    // themselves: the part of the background picture under the box (the picture starts at
    // 0,0 of displayPanel's client, where the boxes are placed), else the panel's colour under
    // the digits and meterBox's brush under the meter.
    const SharedImage picture = bitmaps_.Background();
    auto backdrop = [&picture](const QWidget* box, QColor plain) {
        if (picture) return picture->copy(box->geometry());
        QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(plain);
        return image;
    };
    levelMeter->SetBackdrop(backdrop(levelMeter, meterBox->Brush()));
    digitsDisplay->SetBackdrop(backdrop(digitsDisplay, Bgr(static_cast<std::uint32_t>(themeValues_[ThemeKey::MW_BGCOLOR]))));
}

void MainWindow::ApplyEnglishFonts() {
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

QString MainWindow::Shown(const std::string& bytes) const {
    return QString::fromStdString(displayUtf8(bytes, !player_->EnglishMode()));
}

// The tick's thread wakes once for two ticks while the window is seen: the meter steps
// every second tick anyway, the song line moves two pixels at once (50 pictures a
// second), and each wake-up costs more than the work it does. While the window is
// minimised or hidden, it wakes once for ten ticks and draws nothing, so a player nobody
// looks at costs little more than one without a window.
constexpr std::uint32_t kSeenTickBatch = 4;
constexpr std::uint32_t kHiddenTickBatch = 10;

void MainWindow::FollowVisibility() {
    if (closed_) return;
    const bool seen = isVisible() && !isMinimized();
    drawing_.store(seen);
    player_->SetDrawing(seen);
    tickTimer.SetBatch(seen ? kSeenTickBatch : kHiddenTickBatch);
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FollowVisibility();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) FollowVisibility();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FollowVisibility();
    if (shown_) return;
    shown_ = true;
    player_->SetHexNumbers(player_->HexNumbers());
    if (trackList_) {
        trackList_->ListPlayingColor = Bgr(27082);
        trackList_->ListSelColor = Bgr(10534087);
    }
    if (!player_->Options.ThemeName.empty()) Theme(player_->Options.ThemeName);
    if (trackList_ && player_->Options.ListVisible) trackList_->show();
    tickTimer.SetEnabled(true);
}

void MainWindow::CloseDown() {
    if (closed_) return;
    closed_ = true;
    player_->PumpRunning = false;
    tickTimer.SetEnabled(false);  // waits for a tick in progress
    player_->ShutdownEngine();   // waits for the pump's last pass, then shuts down
}

void MainWindow::closeEvent(QCloseEvent* event) {
    CloseDown();
    QWidget::closeEvent(event);
    // Closing the main window ends the program. exit(), not quit(): quit() would close the
    // other windows first, and the track list window would forget that it was open.
    QCoreApplication::exit(0);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(*event);
    if (vk == 0 || !player_->HandleKey(vk, ModifiersOf(*event), event->isAutoRepeat()))
        QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- PlayerView

void MainWindow::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainWindow::PostAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, this, std::move(work));
}

bool MainWindow::OnGuiThread() const { return QThread::currentThread() == thread(); }

void MainWindow::ProcessMessages() {
    // Posted work and repaints; no user input, so no click re-enters the routine that
    // asked for this.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::SetHardwareText(const std::string& bytes) { lblHardware->setText(Shown(bytes)); }

void MainWindow::SetTransportEnabled(bool on) {
    for (auto* b : {btnPrev, btnPlay, btnPause, btnNext, btnStop}) b->setEnabled(on);
}

bool MainWindow::TransportEnabled() const { return btnPlay->isEnabled(); }

void MainWindow::SetLoadEnabled(bool on) { btnLoad->setEnabled(on); }

void MainWindow::ShowMessage(const std::string& caption, const std::string& text) {
    MessageBox(caption, text, QMessageBox::Critical);
}

void MainWindow::MessageBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    QString body = Shown(text);
    body.replace("\n\r", "\n");
    QMessageBox box(icon, Shown(caption), body, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::ShowGameInfo(const GameEntry& g) {
    lblDesc->setText(Shown(g.Description));
    lblMaker->setText(Shown(g.Maker + " " + g.Year));
    lblSystem->setText(Shown(g.System));
    lblHardware->setText(Shown(g.Hardware));
    lblZip->setText(Shown(g.RomName));
    lblParent->setText(Shown(g.ParentName));
}

void MainWindow::BlankSongLine() {
    lblSong->ShowBlank();
    lblTime->setText("");
}

void MainWindow::ShowSongLine(const std::string& utf8) { lblSong->ShowLine(utf8); }

void MainWindow::DrawDigits(std::int32_t song, bool hex, std::int32_t stateIcon, const std::string& minText,
                        const std::string& secText) {
    digitsDisplay->DrawDigits(DigitCells(song, hex, stateIcon, minText, secText));
}

void MainWindow::RepaintDigits() { player_->DrawDigits(); }

void MainWindow::ClearLevelDelay() { levelMeter->ClearLevelDelay(); }

void MainWindow::LevelsFromBlock(const unsigned char* frames, std::int32_t count) {
    // A meter nobody sees needs no levels; the block still takes its place in the delay.
    if (drawing_.load(std::memory_order_relaxed))
        levelMeter->LevelsFromBlock(frames, count);
    else
        levelMeter->LevelsFromBlock(nullptr, 0);
    if (blockObserver_) blockObserver_();
}

void MainWindow::ScrollStep(bool draw) { lblSong->ScrollStep(player_->KeepScroll(), draw); }

void MainWindow::DrawLV(bool draw) { levelMeter->DrawLV(draw); }

void MainWindow::SetIcon(ClickableImage* image, int cell) {
    image->setPixmap(QPixmap::fromImage(IconsBitmap.copy(cell * 22, 0, 22, 28)));
}

void MainWindow::ShowToggle(Toggle which, bool on, bool menuChecked, bool menuEnabled) {
    switch (which) {
    case Toggle::Normalize:
        popNormalize->setChecked(menuChecked);
        SetIcon(normalizeIcon, on ? 0 : 1);
        break;
    case Toggle::AlbumMode:
        popAlbumMode->setChecked(menuChecked);
        popAlbumMode->setEnabled(menuEnabled);
        SetIcon(albumModeIcon, on ? 2 : 3);
        break;
    case Toggle::AutoMove:
        popAutoMove->setChecked(menuChecked);
        SetIcon(autoMoveIcon, on ? 4 : 5);
        break;
    case Toggle::HexNumbers:
        popHexNumber->setChecked(menuChecked);
        break;
    case Toggle::Recording:
        popRecord->setChecked(menuChecked);
        btnRec->setChecked(on);
        break;
    }
}

void MainWindow::TrackListChanged() {
    if (trackList_) trackList_->RowsChanged();
}

void MainWindow::RepaintTrackList() {
    if (trackList_) trackList_->RepaintList();
}

void MainWindow::MakeVisible(int row) {
    if (trackList_) trackList_->MakeVisible(row);
}

void MainWindow::SelectTrackRow(int row) {
    if (trackList_) trackList_->SelectRow(row);
}

bool MainWindow::TrackListShowing() const { return trackList_ && trackList_->Showing(); }

void MainWindow::FocusTrackList() {
    if (trackList_) trackList_->FocusList();
}

void MainWindow::ToggleTrackList() {
    if (!trackList_) return;
    if (player_->Options.ListVisible)
        trackList_->close();
    else
        trackList_->show();
}

void MainWindow::PlaySelectedTrackRow() {
    if (trackList_) trackList_->PlaySelectedRow();
}

TextWidthFn MainWindow::ListTextWidth() {
    // Widths in the track list's font, where the numbers are drawn.
    const QFontMetrics fm(trackList_ ? trackList_->ListFont() : font());
    const bool japanese = !player_->EnglishMode();
    return [fm, japanese](const std::string& bytes) {
        return fm.horizontalAdvance(QString::fromStdString(displayUtf8(bytes, japanese)));
    };
}

void MainWindow::ShowLoadWindow() {
    if (!loadWindow_) return;
    loadWindow_();
    // The keys go back to the main window when the Load File window closes; without a
    // window manager nobody else would give them back.
    if (isVisible()) {
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::SetOptionsDialog(std::function<void()> show) { optionsDialog_ = std::move(show); }

void MainWindow::ShowOptions() {
    if (optionsDialog_) optionsDialog_();
}

void MainWindow::Quit() { QCoreApplication::exit(0); }  // the other windows stay as they are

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

// What displayPanel's client shows under its controls: the picture at 0,0, not stretched, and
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

void MainWindow::Theme(const std::string& nameArg) {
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
                         : OnPanel(picture, Bgr(static_cast<std::uint32_t>(values[ThemeKey::MW_BGCOLOR])), backdrop->size());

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
    backdrop->setVisible(!background.isNull());
    if (background.isNull())
        backdrop->clear();
    else
        backdrop->setPixmap(QPixmap::fromImage(background));
    for (FramedRect* shape : {infoBox, meterBox, titleBox}) shape->setVisible(background.isNull());

    // The toggle icons from the new strip (the toggles also set their menu items, and
    // the normalize option to the engine again), and the digits from the new strip.
    p.SetNormalize(p.Normalize());
    p.SetAlbumMode(p.AlbumMode());
    p.SetAutoMove(p.AutoMoveOn());
    digitsDisplay->Redraw();

    themeValues_ = values;
    ApplyThemeValues();
}

void MainWindow::ApplyThemeValues() {
    const ThemeValues& v = themeValues_;
    auto colour = [&v](ThemeKey key) { return Bgr(static_cast<std::uint32_t>(v[key])); };
    displayPanel->SetColour(colour(ThemeKey::MW_BGCOLOR));
    SetTextColour(lblTime, colour(ThemeKey::MW_TIMECOLOR));
    meterBox->SetColours(colour(ThemeKey::LV_BGCOLOR), colour(ThemeKey::LV_BORDERCOLOR), 1);
    titleBox->SetColours(colour(ThemeKey::TB_BGCOLOR), colour(ThemeKey::TB_BORDERCOLOR), v[ThemeKey::TB_BORDERWIDTH]);
    lblSong->SetBoxColour(colour(ThemeKey::TB_BGCOLOR));  // the scroll's background without a picture
    SetTextColour(lblDesc, colour(ThemeKey::TB_DESCCOLOR));
    lblSong->SetTextColour(colour(ThemeKey::TB_SONGCOLOR));
    infoBox->SetColours(colour(ThemeKey::IB_BGCOLOR), colour(ThemeKey::IB_BORDERCOLOR), v[ThemeKey::IB_BORDERWIDTH]);
    for (QLabel* caption : {makerCaption, fileCaption, parentCaption, hardwareCaption, systemCaption}) SetTextColour(caption, colour(ThemeKey::IB_LABELCOLOR));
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

void MainWindow::ThemeFailed(ThemeError error, const std::string& name, int line) {
    MessageBox(std::string(kThemeErrorCaption), ThemeErrorText(error, name, line),
               error == ThemeError::MissingColourFile ? QMessageBox::Warning : QMessageBox::Critical);
    Theme("");
}

void MainWindow::FillThemeMenu() {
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

void MainWindow::PopupThemeClick(QAction* item) {
    // "<Default>" carries no name: the built-in look.
    Theme(item->data().toByteArray().toStdString());
}

}  // namespace tolvar
