// Thread contract: GUI thread only.
#include "windows/optionsdialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdio>

#include "controls/datetimemodel.h"
#include "display/builtinlook.h"
#include "controls/datetimeedit.h"
#include "widgets/levelmeter.h"
#include "player/player.h"
#include "common/userfolders.h"

namespace tolvar {

namespace {
QFont DialogFont() {
    QFont f(look::kDialogFace);
    f.setPixelSize(12);
    return f;
}

template <typename W>
W* Place(W* w, int x, int y, int width = -1, int height = -1) {
    if (width < 0) {
        w->adjustSize();
        w->move(x, y);
    } else {
        w->setGeometry(x, y, width, height);
    }
    return w;
}

QString Shown(const std::string& bytes) { return QString::fromLocal8Bit(bytes.data(), static_cast<int>(bytes.size())); }
std::string Stored(const QString& text) { return text.toLocal8Bit().toStdString(); }
}  // namespace

OptionsDialog::OptionsDialog(Player& player, LevelMeter& meter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      folderDialog(this), player_(player), meter_(meter) {
    setWindowTitle("Options");
    setFixedSize(395, 438);
    setFont(DialogFont());
    folderDialog.RootFolder = FolderDialog::rfDeskTop;

    romFolderGroup = Place(new QGroupBox("ROM Directories", this), 7, 8, 380, 114);
    romFolderList = Place(new QListWidget(romFolderGroup), 12, 16, 269, 88);
    QPalette white = romFolderList->palette();
    white.setColor(QPalette::Base, Qt::white);
    romFolderList->setPalette(white);
    romFolderList->setUniformItemSizes(true);
    btnAdd = Place(new QPushButton("&Add...", romFolderGroup), 293, 16, 75, 25);
    btnDelete = Place(new QPushButton("&Delete", romFolderGroup), 293, 48, 75, 25);
    btnDelete->setEnabled(false);

    wavFolderGroup = Place(new QGroupBox("WAV Output Directory", this), 6, 131, 381, 47);
    wavFolderEdit = Place(new QLineEdit(wavFolderGroup), 12, 16, 269, 20);
    wavFolderEdit->setReadOnly(true);
    wavFolderEdit->setPalette(white);
    browseButton = Place(new QPushButton("&Browse...", wavFolderGroup), 294, 13, 75, 25);

    displayGroup = Place(new QGroupBox("Display Options", this), 8, 189, 377, 79);
    peaksBox = Place(new QCheckBox("&Peaks in VU meter", displayGroup), 14, 22);
    hexNumbersBox = Place(new QCheckBox("&Hexadecimal song number", displayGroup), 14, 44);
    scrollGroup = Place(new QGroupBox("Song title scroll", displayGroup), 254, 9, 115, 62);
    // The two scroll buttons are children of displayGroup, so they exclude only each other.
    scrollOnceButton = Place(new QRadioButton("Once", displayGroup), 263, 26);
    scrollAlwaysButton = Place(new QRadioButton("Continuously", displayGroup), 263, 44);
    scrollOnceButton->setChecked(true);

    // The long caption takes the first row, above the language frame, whose right half it
    // would otherwise run into.
    albumModeBox = Place(new QCheckBox("Switch to &Album Mode when a list file exists", this), 22, 278);
    normalizeBox = Place(new QCheckBox("&Normalize output volume", this), 22, 299);
    defaultSongBox = Place(new QCheckBox("Use &default song from track list", this), 22, 320);
    defaultLengthBox = Place(new QCheckBox("&Set", this), 22, 342);

    // The default track length: a time in the hour 23 of which only minutes and seconds
    // show, from 0:01 to 59:59. The properties are set in the order a stored form sets them.
    defaultLengthEdit = new DateTimeEdit(this);
    defaultLengthEdit->setGeometry(63, 340, 56, 20);
    defaultLengthEdit->SetMode(edmTime);
    defaultLengthEdit->SetFormatTime("nn:ss");
    defaultLengthEdit->SetMin(EncodeTime(23, 0, 1, 0));
    defaultLengthEdit->SetMax(EncodeTime(23, 59, 59, 999));
    defaultLengthEdit->SetLoop(edlAll);
    defaultLengthEdit->SetMSecStep(1);
    QFont fixed(look::kDialogFace);
    fixed.setPixelSize(12);
    fixed.setFixedPitch(true);
    fixed.setStyleHint(QFont::TypeWriter);
    defaultLengthEdit->setFont(fixed);
    lengthCaption = Place(new QLabel("for default track length", this), 126, 343);

    languageGroup = Place(new QGroupBox("Language", this), 262, 297, 115, 62);
    japaneseButton = Place(new QRadioButton("Japanese", this), 271, 314);
    englishButton = Place(new QRadioButton("English", this), 271, 332);
    englishButton->setChecked(true);
    // Each pair excludes only its partner. Qt's automatic exclusivity looks at every radio
    // button below the common parent, which would tie the language to the scroll mode.
    for (auto pair : {std::pair{scrollOnceButton, scrollAlwaysButton}, std::pair{japaneseButton, englishButton}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(pair.first);
        group->addButton(pair.second);
    }

    const bool english = player_.EnglishMode();
    loopsCaption = Place(new QLabel(english ? QStringLiteral("&Loops of a song:") : QString::fromUtf8("ループ回数(&L)："), this), 22, 374);
    loopsBox = Place(new QComboBox(this), 130, 370, 80, 22);
    loopsCaption->setBuddy(loopsBox);
    fadeCaption = Place(new QLabel(english ? QStringLiteral("&Fade out:") : QString::fromUtf8("フェード(&F)："), this), 226, 374);
    fadeBox = Place(new QDoubleSpinBox(this), 300, 370, 77, 22);
    fadeBox->setDecimals(1);
    fadeBox->setRange(0.0, settings::kMaxFadeMs / 1000.0);
    fadeBox->setSingleStep(0.5);
    fadeBox->setSuffix(english ? QStringLiteral(" s") : QString::fromUtf8(" 秒"));
    fadeCaption->setBuddy(fadeBox);
    connect(loopsBox, &QComboBox::activated, this, [this] { LoopsTouched = true; });

    btnDefault = Place(new QPushButton("Default", this), 11, 405, 75, 25);
    btnOK = Place(new QPushButton("OK", this), 249, 405, 65, 25);
    btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnOK->setDefault(true);
    btnCancel = Place(new QPushButton("Cancel", this), 321, 405, 65, 25);
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    connect(btnAdd, &QPushButton::clicked, this, [this] { AddRomFolder(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRomFolder(); });
    connect(romFolderList, &QListWidget::itemClicked, this, [this] { RomFolderClicked(); });
    connect(romFolderList, &QListWidget::currentRowChanged, this, [this] { RomFolderClicked(); });
    connect(browseButton, &QPushButton::clicked, this, [this] { BrowseWavFolder(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { ApplyAndClose(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // LanguageClicked, LanguageClicked: only a change of the selection counts.
    for (QRadioButton* b : {japaneseButton, englishButton})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) LanguageTouched = true;
        });
}

void OptionsDialog::ShownLength(int minutes, int seconds, int& shownMinutes, int& shownSeconds) {
    const long total = std::clamp(static_cast<long>(minutes) * 60 + seconds, 1L, 59L * 60 + 59);
    shownMinutes = static_cast<int>(total / 60);
    shownSeconds = static_cast<int>(total % 60);
}

QString OptionsDialog::ProgramFolder() const {
    QString folder = Shown(player_.AppDir);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    return folder;
}

void OptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    FillFromSettings();
}

void OptionsDialog::FillFromSettings() {
    const settings::Settings& o = player_.Options;
    romFolderList->clear();
    for (const std::string& dir : o.RomPaths) romFolderList->addItem(Shown(dir));
    wavFolderEdit->setText(Shown(o.WavPath));
    normalizeBox->setChecked(player_.Normalize());
    btnDelete->setEnabled(false);
    peaksBox->setChecked(meter_.Peaks());
    albumModeBox->setChecked(o.AlwaysAlbumMode);
    hexNumbersBox->setChecked(player_.HexNumbers());
    int m = 0, s = 0;
    ShownLength(o.DefaultMinutes, o.DefaultSeconds, m, s);
    defaultLengthEdit->SetValue(EncodeTime(23, m, s, 0));
    defaultLengthBox->setChecked(o.UseDefaultTime);
    (o.KeepScroll ? scrollAlwaysButton : scrollOnceButton)->setChecked(true);
    defaultSongBox->setChecked(o.OverrideDefault);
    (o.LanguageSetting ? englishButton : japaneseButton)->setChecked(true);
    FillLoops(o.LoopCount);
    fadeBox->setValue(std::clamp(o.FadeMs, 0, settings::kMaxFadeMs) / 1000.0);
    PathsChanged = false;
    LanguageTouched = false;
    LoopsTouched = false;
}

void OptionsDialog::FillLoops(int loops) {
    loopsBox->clear();
    for (int n = 1; n <= settings::kMaxLoopCount; ++n) loopsBox->addItem(QString::number(n), n);
    // A song that never ends would stop auto-move for good, so "for ever" waits until it is off.
    if (!player_.AutoMoveOn())
        loopsBox->addItem(player_.EnglishMode() ? QStringLiteral("for ever") : QString::fromUtf8("無限"), 0);
    if (loops == 0 && player_.AutoMoveOn()) loops = settings::Settings{}.LoopCount;
    loopsBox->setCurrentIndex(std::max(0, loopsBox->findData(loops)));
}

void OptionsDialog::AddRomFolder() {
    folderDialog.Folder = ProgramFolder();
    folderDialog.Title = "Select ROM path.";
    if (!folderDialog.Execute()) return;
    romFolderList->addItem(folderDialog.Folder);
    PathsChanged = true;
}

void OptionsDialog::RomFolderClicked() { btnDelete->setEnabled(romFolderList->count() > 1); }

void OptionsDialog::DeleteRomFolder() {
    PathsChanged = true;
    if (QListWidgetItem* item = romFolderList->currentItem(); item && item->isSelected()) delete item;
    btnDelete->setEnabled(romFolderList->count() > 1);
}

void OptionsDialog::BrowseWavFolder() {
    folderDialog.Folder = ProgramFolder();
    folderDialog.Title = "Select Wave output path.";
    if (folderDialog.Execute()) wavFolderEdit->setText(folderDialog.Folder);
}

settings::Settings OptionsDialog::Defaults() const {
    // The fresh start's values; the window places and the language are no options here.
    return settings::DefaultSettings(0, 0, 0, 0, !player_.Options.LanguageSetting);
}

bool OptionsDialog::ShowsDefaultFolders() const {
    const settings::Settings d = Defaults();
    std::vector<std::string> shown;
    for (int i = 0; i < romFolderList->count(); ++i) shown.push_back(Stored(romFolderList->item(i)->text()));
    return shown == d.RomPaths && Stored(wavFolderEdit->text()) == d.WavPath;
}

void OptionsDialog::RestoreDefaults() {
    const settings::Settings d = Defaults();
    if (!ShowsDefaultFolders()) {
        // The folders the user chose would be gone from the list: only when they say so.
        const bool english = player_.EnglishMode();
        QString folders;
        for (const std::string& dir : d.RomPaths) folders += "\n    " + Shown(dir);
        const QString text =
            english ? "Set every option back to its default?\n\nThe ROM directories become:" + folders +
                          "\nand the WAV output directory:\n    " + Shown(d.WavPath) +
                          "\n\nThe directories you set are dropped from the list."
                    : QString::fromUtf8("すべてのオプションを初期設定に戻しますか？\n\nROM ディレクトリ:") + folders +
                          QString::fromUtf8("\nWAV 出力ディレクトリ:\n    ") + Shown(d.WavPath) +
                          QString::fromUtf8("\n\n設定したディレクトリは一覧から外されます。");
        QMessageBox box(QMessageBox::Question, english ? "Default options" : QString::fromUtf8("初期設定"), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (!english) {
            box.button(QMessageBox::Yes)->setText(QString::fromUtf8("はい(&Y)"));
            box.button(QMessageBox::No)->setText(QString::fromUtf8("いいえ(&N)"));
        }
        if (box.exec() != QMessageBox::Yes) return;
    }
    PathsChanged = true;
    romFolderList->clear();
    for (const std::string& dir : d.RomPaths) romFolderList->addItem(Shown(dir));
    btnDelete->setEnabled(false);
    wavFolderEdit->setText(Shown(d.WavPath));
    normalizeBox->setChecked(d.Normalize);
    peaksBox->setChecked(d.Peaks);
    albumModeBox->setChecked(d.AlwaysAlbumMode);
    defaultSongBox->setChecked(d.OverrideDefault);
    defaultLengthBox->setChecked(d.UseDefaultTime);
    hexNumbersBox->setChecked(d.HexNumbers);
    int m = 0, s = 0;
    ShownLength(d.DefaultMinutes, d.DefaultSeconds, m, s);
    defaultLengthEdit->SetValue(EncodeTime(23, m, s, 0));
    (d.KeepScroll ? scrollAlwaysButton : scrollOnceButton)->setChecked(true);
    FillLoops(d.LoopCount);
    LoopsTouched = true;
    fadeBox->setValue(d.FadeMs / 1000.0);
}

void OptionsDialog::ApplyAndClose() {
    settings::Settings& o = player_.Options;
    o.RomPaths.clear();
    for (int i = 0; i < romFolderList->count(); ++i) o.RomPaths.push_back(Stored(romFolderList->item(i)->text()));
    o.WavPath = Stored(wavFolderEdit->text());
    player_.SetNormalize(normalizeBox->isChecked());
    meter_.SetPeaks(peaksBox->isChecked());
    o.Peaks = peaksBox->isChecked();
    o.AlwaysAlbumMode = albumModeBox->isChecked();
    player_.SetAlbumMode(player_.AlbumMode());
    player_.SetHexNumbers(hexNumbersBox->isChecked());
    o.UseDefaultTime = defaultLengthBox->isChecked();
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(defaultLengthEdit->Value(), h, m, s, ms);
    o.DefaultMinutes = m;
    o.DefaultSeconds = s;
    o.KeepScroll = scrollAlwaysButton->isChecked();
    o.OverrideDefault = defaultSongBox->isChecked();
    if (LoopsTouched) o.LoopCount = loopsBox->currentData().toInt();
    o.FadeMs = static_cast<int>(fadeBox->value() * 1000.0 + 0.5);
    player_.PublishOptions();
    player_.ApplyLoopOptions();
    if (LanguageTouched) {
        const bool english = englishButton->isChecked();
        o.LanguageSetting = english;
        // Japanese needs no particular system here, so the note on one is gone.
        const QString text = english ? "New language setting takes effect after you restart Tolvar. "
                                     : "New language setting takes effect after you restart Tolvar.";
        QMessageBox box(QMessageBox::Information, "Language changed", text, QMessageBox::Ok, this);
        box.exec();
    }
    accept();
    if (PathsChanged && romFoldersChanged_) romFoldersChanged_();
}

}  // namespace tolvar
