// MainWindow's themes: applying a theme folder or the built-in look, the theme submenu,
// and the backdrops the boxes paint behind themselves.
// Thread contract: GUI thread only. The pictures reach the timer thread only through
// DisplayBitmaps, whose ThemeLoading flag keeps it from drawing during a swap.
#include "windows/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "windows/tracklistwindow.h"
#include "windows/voiceswindow.h"
#include <algorithm>

namespace tolvar {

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
    iconStrip_ = icons;  // GUI thread only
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
    SetTextColour(lblDescription, colour(ThemeKey::TB_DESCCOLOR));
    lblSong->SetTextColour(colour(ThemeKey::TB_SONGCOLOR));
    infoBox->SetColours(colour(ThemeKey::IB_BGCOLOR), colour(ThemeKey::IB_BORDERCOLOR), v[ThemeKey::IB_BORDERWIDTH]);
    for (QLabel* caption : {makerCaption, fileCaption, parentCaption, hardwareCaption, systemCaption}) SetTextColour(caption, colour(ThemeKey::IB_LABELCOLOR));
    for (QLabel* value : {lblMaker, lblSystem, lblHardware, lblFile, lblParent})
        SetTextColour(value, colour(ThemeKey::IB_DESCCOLOR));
    const int strip = v[ThemeKey::PS_WIDTH];
    positionStrip->setVisible(strip > 0);
    positionStrip->SetBarHeight(std::min<int>(strip, kPositionStripMaxWidth));
    positionStrip->SetColours(colour(ThemeKey::PS_BGCOLOR), colour(ThemeKey::PS_FGCOLOR));
    // The Voices window in the track list's colours: its rows are a list too.
    if (voices_)
        voices_->SetColours(colour(ThemeKey::LW_BGCOLOR), colour(ThemeKey::LW_FONTCOLOR),
                            colour(ThemeKey::LW_PLAYINGCOLOR), colour(ThemeKey::LW_SELCOLOR));
    if (trackList_) {
        trackList_->SetListFontColour(colour(ThemeKey::LW_FONTCOLOR));
        trackList_->SetListColour(colour(ThemeKey::LW_BGCOLOR));
        trackList_->ListPlayingColour = colour(ThemeKey::LW_PLAYINGCOLOR);
        trackList_->ListSelectionColour = colour(ThemeKey::LW_SELCOLOR);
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
    themeMenu->clear();
    QAction* builtIn = themeMenu->addAction("<Default>");
    builtIn->setCheckable(true);
    builtIn->setChecked(current.empty());
    for (const std::string& name : ListThemes(appDir_)) {
        // No access keys: a folder name shows as it is, "&" included.
        QAction* item = themeMenu->addAction(Shown(name).replace('&', "&&"));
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
