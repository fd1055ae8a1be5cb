// Thread contract: GUI thread only.
#include "form4.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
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

#include "datetime_model.h"
#include "editdatetime.h"
#include "form3.h"
#include "levelmeter.h"
#include "player.h"
#include "userfolders.h"

namespace tolvar {

namespace {
QFont DialogFont() {
    QFont f("MS Sans Serif");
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

TForm4::TForm4(Player& player, LevelMeter& meter, TForm3& load, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      FolderDialog1(this), player_(player), meter_(meter), load_(load) {
    setWindowTitle("Options");
    setFixedSize(395, 408);
    setFont(DialogFont());
    FolderDialog1.RootFolder = TFolderDialog::rfDeskTop;

    GroupBox1 = Place(new QGroupBox("ROM Directories", this), 7, 8, 380, 114);
    ListBox1 = Place(new QListWidget(GroupBox1), 12, 16, 269, 88);
    QPalette white = ListBox1->palette();
    white.setColor(QPalette::Base, Qt::white);
    ListBox1->setPalette(white);
    ListBox1->setUniformItemSizes(true);
    btnAdd = Place(new QPushButton("&Add...", GroupBox1), 293, 16, 75, 25);
    btnDelete = Place(new QPushButton("&Delete", GroupBox1), 293, 48, 75, 25);
    btnDelete->setEnabled(false);

    GroupBox2 = Place(new QGroupBox("WAV Output Directory", this), 6, 131, 381, 47);
    Edit1 = Place(new QLineEdit(GroupBox2), 12, 16, 269, 20);
    Edit1->setReadOnly(true);
    Edit1->setPalette(white);
    Button3 = Place(new QPushButton("&Browse...", GroupBox2), 294, 13, 75, 25);

    GroupBox3 = Place(new QGroupBox("Display Options", this), 8, 189, 377, 79);
    CheckBox3 = Place(new QCheckBox("&Peaks in VU meter", GroupBox3), 14, 22);
    CheckBox5 = Place(new QCheckBox("&Hexadecimal song number", GroupBox3), 14, 44);
    RadioGroup1 = Place(new QGroupBox("Song title scroll", GroupBox3), 254, 9, 115, 62);
    // The two scroll buttons are children of GroupBox3, so they exclude only each other.
    RadioButton2 = Place(new QRadioButton("Once", GroupBox3), 263, 26);
    RadioButton3 = Place(new QRadioButton("Continuously", GroupBox3), 263, 44);
    RadioButton2->setChecked(true);

    // The long caption takes the first row, above the language frame, whose right half it
    // would otherwise run into.
    CheckBox2 = Place(new QCheckBox("Switch to &Album Mode when a list file exists", this), 22, 278);
    CheckBox1 = Place(new QCheckBox("&Normalize output volume", this), 22, 299);
    CheckBox6 = Place(new QCheckBox("Use &default song from track list", this), 22, 320);
    CheckBox4 = Place(new QCheckBox("&Set", this), 22, 342);

    // The default track length: a time in the hour 23 of which only minutes and seconds
    // show, from 0:01 to 59:59. The properties are set in the order a stored form sets them.
    EditDateTime1 = new TEditDateTime(this);
    EditDateTime1->setGeometry(63, 340, 56, 20);
    EditDateTime1->SetMode(edmTime);
    EditDateTime1->SetFormatTime("nn:ss");
    EditDateTime1->SetMin(EncodeTime(23, 0, 1, 0));
    EditDateTime1->SetMax(EncodeTime(23, 59, 59, 999));
    EditDateTime1->SetLoop(edlAll);
    EditDateTime1->SetMSecStep(1);
    QFont fixed("MS Sans Serif");
    fixed.setPixelSize(12);
    fixed.setFixedPitch(true);
    fixed.setStyleHint(QFont::TypeWriter);
    EditDateTime1->setFont(fixed);
    Label1 = Place(new QLabel("for default track length", this), 126, 343);

    RadioGroup2 = Place(new QGroupBox("Language", this), 262, 297, 115, 62);
    RadioButton1 = Place(new QRadioButton("Japanese", this), 271, 314);
    RadioButton4 = Place(new QRadioButton("English", this), 271, 332);
    RadioButton4->setChecked(true);
    // Each pair excludes only its partner. Qt's automatic exclusivity looks at every radio
    // button below the common parent, which would tie the language to the scroll mode.
    for (auto pair : {std::pair{RadioButton2, RadioButton3}, std::pair{RadioButton1, RadioButton4}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(pair.first);
        group->addButton(pair.second);
    }

    btnDefault = Place(new QPushButton("Default", this), 11, 375, 75, 25);
    btnOK = Place(new QPushButton("OK", this), 249, 375, 65, 25);
    btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnOK->setDefault(true);
    BitBtn2 = Place(new QPushButton("Cancel", this), 321, 375, 65, 25);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // RadioButton1Click, RadioButton4Click: only a change of the selection counts.
    for (QRadioButton* b : {RadioButton1, RadioButton4})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) LanguageTouched = true;
        });
}

void TForm4::ShownLength(int minutes, int seconds, int& shownMinutes, int& shownSeconds) {
    const long total = std::clamp(static_cast<long>(minutes) * 60 + seconds, 1L, 59L * 60 + 59);
    shownMinutes = static_cast<int>(total / 60);
    shownSeconds = static_cast<int>(total % 60);
}

QString TForm4::ProgramFolder() const {
    QString folder = Shown(player_.AppDir);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    return folder;
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TForm4::FormShow() {
    const settings::Settings& o = player_.Options;
    ListBox1->clear();
    for (const std::string& dir : o.RomPaths) ListBox1->addItem(Shown(dir));
    Edit1->setText(Shown(o.WavPath));
    CheckBox1->setChecked(player_.Normalize());
    btnDelete->setEnabled(false);
    CheckBox3->setChecked(meter_.Peaks());
    CheckBox2->setChecked(o.AlwaysAlbumMode);
    CheckBox5->setChecked(player_.HexNumbers());
    int m = 0, s = 0;
    ShownLength(o.DefaultMinutes, o.DefaultSeconds, m, s);
    EditDateTime1->SetValue(EncodeTime(23, m, s, 0));
    CheckBox4->setChecked(o.UseDefaultTime);
    (o.KeepScroll ? RadioButton3 : RadioButton2)->setChecked(true);
    CheckBox6->setChecked(o.OverrideDefault);
    (o.LanguageSetting ? RadioButton4 : RadioButton1)->setChecked(true);
    PathsChanged = false;
    LanguageTouched = false;
}

void TForm4::btnAddClick() {
    FolderDialog1.Folder = ProgramFolder();
    FolderDialog1.Title = "Select ROM path.";
    if (!FolderDialog1.Execute()) return;
    ListBox1->addItem(FolderDialog1.Folder);
    PathsChanged = true;
}

void TForm4::ListBox1Click() { btnDelete->setEnabled(ListBox1->count() > 1); }

void TForm4::btnDeleteClick() {
    PathsChanged = true;
    if (QListWidgetItem* item = ListBox1->currentItem(); item && item->isSelected()) delete item;
    btnDelete->setEnabled(ListBox1->count() > 1);
}

void TForm4::Button3Click() {
    FolderDialog1.Folder = ProgramFolder();
    FolderDialog1.Title = "Select Wave output path.";
    if (FolderDialog1.Execute()) Edit1->setText(FolderDialog1.Folder);
}

void TForm4::btnDefaultClick() {
    PathsChanged = true;
    ListBox1->clear();
    ListBox1->addItem(QString::fromStdString(DefaultRomFolder()));
    btnDelete->setEnabled(false);
    Edit1->setText(QString::fromStdString(DefaultWavFolder()));
    for (QCheckBox* on : {CheckBox1, CheckBox3, CheckBox2, CheckBox6}) on->setChecked(true);
    for (QCheckBox* off : {CheckBox4, CheckBox5}) off->setChecked(false);
    EditDateTime1->SetValue(EncodeTime(23, 1, 30, 0));
    RadioButton2->setChecked(true);
}

void TForm4::btnOKClick() {
    settings::Settings& o = player_.Options;
    o.RomPaths.clear();
    for (int i = 0; i < ListBox1->count(); ++i) o.RomPaths.push_back(Stored(ListBox1->item(i)->text()));
    o.WavPath = Stored(Edit1->text());
    player_.SetNormalize(CheckBox1->isChecked());
    meter_.SetPeaks(CheckBox3->isChecked());
    o.Peaks = CheckBox3->isChecked();
    o.AlwaysAlbumMode = CheckBox2->isChecked();
    player_.SetAlbumMode(player_.AlbumMode());
    player_.SetHexNumbers(CheckBox5->isChecked());
    o.UseDefaultTime = CheckBox4->isChecked();
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(EditDateTime1->Value(), h, m, s, ms);
    o.DefaultMinutes = m;
    o.DefaultSeconds = s;
    o.KeepScroll = RadioButton3->isChecked();
    o.OverrideDefault = CheckBox6->isChecked();
    player_.PublishOptions();
    if (LanguageTouched) {
        const bool english = RadioButton4->isChecked();
        o.LanguageSetting = english;
        // Japanese needs no particular system here, so the note on one is gone.
        const QString text = english ? "New language setting takes effect after you restart Tolvar. "
                                     : "New language setting takes effect after you restart Tolvar.";
        QMessageBox box(QMessageBox::Information, "Language changed", text, QMessageBox::Ok, this);
        box.exec();
    }
    accept();
    if (PathsChanged) load_.RescanAfterOptions();
}

}  // namespace tolvar
