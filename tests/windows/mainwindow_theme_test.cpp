// Themes on the real program, offscreen: the program's windows on a scratch program folder
// whose theme/ folder the tests fill. The settings file names a theme that does not
// exist, so the start-up itself is the first case. Message boxes are answered as they
// open; their caption, text and icon are kept. GUI thread only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>

#include "artwork_init.h"
#include "display/builtinlook.h"
#include "windows/voiceswindow.h"
#include "windows/mainwindow.h"
#include "scratchfolder.h"
#include "windows/tracklistwindow.h"
#include "app/program.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

const QColor kDigits(10, 20, 30), kLevel(40, 50, 60), kIcons(70, 80, 90);

QImage Filled(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// A picture where every pixel tells its place: red x, green y.
QImage Placed(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(x % 256, y % 256, 200));
    return image;
}

std::string Rgb(QColor c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

class Themes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path program = TOLVAR_PROGRAM_DIR;
        dir_ = test_support::ScratchProgramFolder(program, "theme");
        fs::copy(program / "theme", dir_ / "theme", fs::copy_options::recursive);  // the shipped themes
        std::ofstream(dir_ / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\nTHEME:=Gone\r\n";

        watcher_ = new QTimer;
        watcher_->setInterval(10);
        QObject::connect(watcher_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                const char* icon = box->icon() == QMessageBox::Warning    ? "warning"
                                   : box->icon() == QMessageBox::Critical ? "error"
                                                                          : "other";
                messages_.push_back((box->windowTitle() + "|" + box->text() + "|" + icon).toStdString());
                box->accept();
            }
        });
        watcher_->start();
        program_ = new Program(dir_.string() + "/");
        program_->Show();
        QTest::qWait(50);
        startupMessages_ = Take();
    }
    static void TearDownTestSuite() {
        delete program_;
        delete watcher_;
        fs::remove_all(dir_);
    }
    static std::vector<std::string> Take() { return std::exchange(messages_, {}); }

    MainWindow& Window() { return program_->mainWindow(); }

    // A theme folder: the colour file (none when colours is null), the three strips and,
    // when asked, a background picture.
    static void Write(const std::string& name, const char* colours, bool strips = true, const QImage& back = {}) {
        const fs::path folder = dir_ / "theme" / name;
        fs::create_directories(folder);
        if (colours) std::ofstream(folder / "colors.ini", std::ios::binary) << colours;
        if (strips) {
            Filled(352, 22, kDigits).save(QString::fromStdString((folder / "digits.bmp").string()), "BMP");
            Filled(60, 145, kLevel).save(QString::fromStdString((folder / "level.bmp").string()), "BMP");
            Filled(132, 28, kIcons).save(QString::fromStdString((folder / "icons.bmp").string()), "BMP");
        }
        if (!back.isNull()) back.save(QString::fromStdString((folder / "back.bmp").string()), "BMP");
    }

    // displayPanel's client as it is drawn.
    QImage Panel() {
        const QWidget* client = Window().displayPanel->Client();
        return Window().displayPanel->grab().toImage().copy(QRect(client->pos(), client->size()));
    }
    std::string PanelAt(int x, int y) { return Rgb(Panel().pixelColor(x, y)); }

    void ExpectBuiltInLook() {
        MainWindow& f = Window();
        EXPECT_EQ(f.player().Options.ThemeName, "");
        EXPECT_TRUE(f.backdrop->isHidden());
        EXPECT_FALSE(f.infoBox->isHidden() || f.meterBox->isHidden() || f.titleBox->isHidden());
        EXPECT_EQ(f.ThemeColours(), ThemeValues());
        EXPECT_EQ(f.lblTime->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        EXPECT_EQ(f.bitmaps().DigitStrip()->pixelColor(0, 0), QImage(":/artwork/digits.bmp").pixelColor(0, 0));
        EXPECT_EQ(f.bitmaps().Background(), nullptr);
        EXPECT_FALSE(f.bitmaps().ThemeLoading.load());
        EXPECT_EQ(PanelAt(36, 2), "225,212,178");
    }

    static fs::path dir_;
    static Program* program_;
    static QTimer* watcher_;
    static std::vector<std::string> messages_;
    static std::vector<std::string> startupMessages_;
};

fs::path Themes::dir_;
Program* Themes::program_ = nullptr;
QTimer* Themes::watcher_ = nullptr;
std::vector<std::string> Themes::messages_;
std::vector<std::string> Themes::startupMessages_;

TEST_F(Themes, ADeletedThemeFromTheSettingsWarnsAtStartUp) {
    EXPECT_EQ(startupMessages_,
              (std::vector<std::string>{"Theme Load Error|Missing the theme file.\nCanceled loading the theme \"Gone\".  |warning"}));
    ExpectBuiltInLook();
}

TEST_F(Themes, OneLineMakesThePanelBlackAndTheStripsAreReplaced) {
    Write("Black", "MW_BGCOLOR:=000000\r\n");
    MainWindow& f = Window();
    f.Theme("Black");
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(f.player().Options.ThemeName, "Black");
    ThemeValues expected;
    expected[ThemeKey::MW_BGCOLOR] = 0;
    EXPECT_EQ(f.ThemeColours(), expected);

    const QImage panel = Panel();
    EXPECT_EQ(Rgb(panel.pixelColor(36, 2)), "0,0,0");
    EXPECT_EQ(Rgb(panel.pixelColor(47 + 190, 8 + 10)), "0,0,0");  // the digits' own backdrop, right of the cells
    EXPECT_EQ(Rgb(panel.pixelColor(6, 5)), "149,141,120");         // meterBox keeps its default brush
    EXPECT_TRUE(f.backdrop->isHidden());
    EXPECT_FALSE(f.infoBox->isHidden() || f.meterBox->isHidden() || f.titleBox->isHidden());

    // The strips: the digits drawn again from the new one, the toggle icons cut from it.
    EXPECT_EQ(f.bitmaps().DigitStrip()->pixelColor(5, 5), kDigits);
    EXPECT_EQ(f.bitmaps().LevelStrip()->pixelColor(5, 5), kLevel);
    EXPECT_EQ(f.digitsDisplay->BackBuffer().pixelColor(5, 5), kDigits);
    for (QLabel* icon : {f.normalizeIcon, f.albumModeIcon, f.autoMoveIcon}) EXPECT_EQ(icon->pixmap().toImage().pixelColor(5, 5), kIcons);
    EXPECT_EQ(program_->trackListWindow().ListPlayingColour, Bgr(27082));
}

TEST_F(Themes, EveryKeyReachesItsControls) {
    Write("Full",
          "MW_BGCOLOR:=010203\r\nMW_TIMECOLOR:=040506\r\nLV_BORDERCOLOR:=070809\r\nLV_BGCOLOR:=0A0B0C\r\n"
          "TB_BORDERCOLOR:=0D0E0F\r\nTB_BORDERWIDTH:=3\r\nTB_BGCOLOR:=FF0000\r\nTB_DESCCOLOR:=131415\r\n"
          "TB_SONGCOLOR:=0000FF\r\nIB_BORDERCOLOR:=191A1B\r\nIB_BORDERWIDTH:=$4\r\nIB_BGCOLOR:=1F2021\r\n"
          "IB_LABELCOLOR:=222324\r\nIB_DESCCOLOR:=252627\r\nLW_FONTCOLOR:=28292A\r\nLW_BGCOLOR:=2B2C2D\r\n"
          "LW_PLAYINGCOLOR:=2E2F30\r\nLW_SELCOLOR:=313233\r\n");
    MainWindow& f = Window();
    f.Theme("Full");
    EXPECT_TRUE(Take().empty());

    const QImage panel = Panel();
    auto at = [&panel](int x, int y) { return Rgb(panel.pixelColor(x, y)); };
    EXPECT_EQ(at(36, 2), "3,2,1");                            // MW_BGCOLOR, read blue first
    EXPECT_EQ(at(5, 4), "9,8,7");                             // meterBox's pen
    EXPECT_EQ(at(6, 5), "12,11,10");                          // and brush
    EXPECT_EQ(at(8 + 11, 7 + 5), "12,11,10");                 // the meter's backdrop between its bars
    EXPECT_EQ(at(40, 39) + " " + at(41, 40), "15,14,13 0,0,255");  // titleBox: a 3-pixel pen
    EXPECT_EQ(at(41, 86) + " " + at(42, 87), "27,26,25 33,32,31");  // infoBox: a 4-pixel pen
    auto text = [](QLabel* l) { return Rgb(l->palette().color(QPalette::WindowText)); };
    EXPECT_EQ(text(f.lblTime), "6,5,4");
    EXPECT_EQ(text(f.lblDescription), "21,20,19");
    for (QLabel* l : {f.makerCaption, f.fileCaption, f.parentCaption, f.hardwareCaption, f.systemCaption}) EXPECT_EQ(text(l), "36,35,34");
    for (QLabel* l : {f.lblMaker, f.lblSystem, f.lblHardware, f.lblFile, f.lblParent}) EXPECT_EQ(text(l), "39,38,37");

    // The song line in its colour (red) on the title box (blue): only the text makes red.
    f.ShowSongLine("IIII HHHH");
    const QImage song = Panel().copy(f.lblSong->geometry());
    int red = 0;
    for (int y = 0; y < song.height(); ++y)
        for (int x = 0; x < song.width(); ++x)
            if (song.pixelColor(x, y).red() > 200 && song.pixelColor(x, y).blue() < 60) ++red;
    EXPECT_GT(red, 10);
    f.BlankSongLine();

    TrackListWindow& list = program_->trackListWindow();
    EXPECT_EQ(Rgb(list.ListFontColour()), "42,41,40");
    EXPECT_EQ(Rgb(list.ListColour()), "45,44,43");
    EXPECT_EQ(Rgb(list.ListPlayingColour), "48,47,46");
    EXPECT_EQ(Rgb(list.ListSelectionColour), "51,50,49");
    // The Voices window's rows are a list in the track list's colours.
    EXPECT_EQ(Rgb(f.voicesWindow().rows->NameColour(0)), "42,41,40");
}

// The position strip under the song line: the built-in look and the shipped themes show
// it; a theme sets its thickness and colours, or leaves it out with a thickness of 0.
TEST_F(Themes, ThePositionStripFollowsItsKeys) {
    MainWindow& f = Window();
    f.Theme("");
    EXPECT_TRUE(f.positionStrip->isVisible());
    EXPECT_EQ(f.positionStrip->BarHeight(), 3);
    const QRect strip = f.positionStrip->geometry();
    EXPECT_GE(strip.top(), f.titleBox->geometry().bottom() + 1);
    EXPECT_LE(strip.bottom(), f.infoBox->geometry().top() - 1);
    EXPECT_EQ(PanelAt(strip.left() + 10, strip.top() + 2), Rgb(Bgr(look::kListSelectionColour)));

    Write("Stripless", "PS_WIDTH:=0\r\n");
    f.Theme("Stripless");
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(f.positionStrip->isVisible());

    Write("Thick", "PS_WIDTH:=5\r\nPS_BGCOLOR:=010203\r\nPS_FGCOLOR:=040506\r\n");
    f.Theme("Thick");
    EXPECT_TRUE(f.positionStrip->isVisible());
    EXPECT_EQ(f.positionStrip->BarHeight(), 5);
    EXPECT_EQ(Rgb(f.positionStrip->PlayedColour()), "6,5,4");
    EXPECT_EQ(PanelAt(strip.left() + 10, strip.top()), "3,2,1");  // nothing plays: the trough alone

    for (const char* name : {"Midnight", "Walnut"}) {
        f.Theme(name);
        EXPECT_TRUE(f.positionStrip->isVisible()) << name;
    }
    f.Theme("");
}

TEST_F(Themes, ABackgroundPictureHidesTheShapesAndDefaultRestoresTheBuiltInLook) {
    // Smaller than the panel: shown at 0,0 as it is, the panel's colour beyond it.
    Write("Picture", "MW_BGCOLOR:=00FF00\r\n", true, Placed(300, 100));
    MainWindow& f = Window();
    f.Theme("Picture");
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(f.backdrop->isHidden());
    EXPECT_TRUE(f.infoBox->isHidden() && f.meterBox->isHidden() && f.titleBox->isHidden());
    const QImage panel = Panel();
    EXPECT_EQ(Rgb(panel.pixelColor(3, 90)), "3,90,200");
    EXPECT_EQ(Rgb(panel.pixelColor(299, 99)), "43,99,200");
    EXPECT_EQ(Rgb(panel.pixelColor(300, 99)), "0,255,0");
    EXPECT_EQ(Rgb(panel.pixelColor(370, 150)), "0,255,0");
    // The boxes' backdrops are the picture under them.
    EXPECT_EQ(Rgb(panel.pixelColor(47 + 190, 8 + 10)), "237,18,200");
    EXPECT_EQ(Rgb(panel.pixelColor(8 + 11, 7 + 5)), "19,12,200");
    ASSERT_NE(f.bitmaps().Background(), nullptr);
    EXPECT_EQ(f.bitmaps().Background()->size(), QSize(376, 159));  // what the song line's scroll copies from

    // "<Default>" from the popup menu.
    emit f.popupMenu->aboutToShow();
    QAction* builtIn = f.themeMenu->actions().value(0);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->text(), "<Default>");
    EXPECT_FALSE(builtIn->isChecked());
    builtIn->trigger();
    EXPECT_TRUE(Take().empty());
    ExpectBuiltInLook();
}

TEST_F(Themes, ThePopupMenuOffersEveryFolderWithAColourFile) {
    Write("Rock & Roll", "MW_BGCOLOR:=000080\r\n");
    Write("Black", "MW_BGCOLOR:=000000\r\n");
    Write("NoColours", nullptr);
    MainWindow& f = Window();
    f.Theme("Rock & Roll");
    emit f.popupMenu->aboutToShow();
    const QList<QAction*> items = f.themeMenu->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items[0]->text(), "<Default>");
    std::set<std::string> offered, checked;
    for (QAction* item : items) {
        offered.insert(item->text().toStdString());
        if (item->isChecked()) checked.insert(item->text().toStdString());
    }
    EXPECT_TRUE(offered.count("Rock && Roll"));  // "&" shows as it is
    EXPECT_TRUE(offered.count("Black") && offered.count("Midnight") && offered.count("Walnut"));
    EXPECT_FALSE(offered.count("NoColours"));
    EXPECT_EQ(checked, (std::set<std::string>{"Rock && Roll"}));

    for (QAction* item : items)
        if (item->text() == "Black") item->trigger();
    EXPECT_EQ(f.player().Options.ThemeName, "Black");
    f.Theme("");
}

TEST_F(Themes, ErrorsShowTheirMessageThenTheBuiltInLook) {
    Write("Black", "MW_BGCOLOR:=000000\r\n");
    Write("BadValue", "MW_BGCOLOR:=000000\r\n; the title box\r\nTB_BGCOLOR:=A0BCZ7\r\nLV_BGCOLOR:=000000\r\n");
    Write("NoLevel", "MW_BGCOLOR:=000000\r\n");
    fs::remove(dir_ / "theme" / "NoLevel" / "level.bmp");
    Write("BadDigits", "MW_BGCOLOR:=000000\r\n");
    std::ofstream(dir_ / "theme" / "BadDigits" / "digits.bmp") << "not a bitmap";
    Write("BadBack", "MW_BGCOLOR:=000000\r\n");
    Filled(10, 10, Qt::red).save(QString::fromStdString((dir_ / "theme" / "BadBack" / "back.bmp").string()), "PNG");
    Write("NoColours", nullptr);

    const std::string cancel = "Canceled loading the theme \"";
    struct Case { std::string name, message; };
    const std::vector<Case> cases = {
        {"BadValue", "The color.ini file contains unconvertable color value in line 3.  \n\n" + cancel + "BadValue\".  |error"},
        {"NoLevel", "Bitmap file(s) is missing.  \n\n" + cancel + "NoLevel\".  |error"},
        {"BadDigits", "The theme contains an invalid bitmap file.  \n\n" + cancel + "BadDigits\".  |error"},
        {"BadBack", "The theme contains an invalid bitmap file.  \n\n" + cancel + "BadBack\".  |error"},
        {"NoColours", "Missing the theme file.\n" + cancel + "NoColours\".  |warning"},
        // Names that are no plain folder of the theme folder, although these reach one.
        {"../theme/Black", "Missing the theme file.\n" + cancel + "../theme/Black\".  |warning"},
        {(dir_ / "theme" / "Black").string(),
         "Missing the theme file.\n" + cancel + (dir_ / "theme" / "Black").string() + "\".  |warning"},
        {".", "Missing the theme file.\n" + cancel + ".\".  |warning"},
        {"  ", "Missing the theme file.\n" + cancel + "  \".  |warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window().Theme("Black");  // a theme to leave, so the built-in look must really come back
        ASSERT_EQ(Window().player().Options.ThemeName, "Black");
        Window().Theme(c.name);
        EXPECT_EQ(Take(), (std::vector<std::string>{"Theme Load Error|" + c.message}));
        ExpectBuiltInLook();
    }
}

TEST_F(Themes, TheShippedThemesLoad) {
    for (const char* name : {"Midnight", "Walnut"}) {
        SCOPED_TRACE(name);
        Window().Theme(name);
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Window().player().Options.ThemeName, name);
        EXPECT_EQ(Window().bitmaps().DigitStrip()->size(), QSize(352, 22));
        EXPECT_EQ(Window().bitmaps().LevelStrip()->size(), QSize(60, 145));
    }
    EXPECT_FALSE(Window().backdrop->isHidden());  // Walnut brings a picture
}

// The kit's bitmaps are copies of the built-in ones, for people reading the repository.
TEST(ThemeKit, HoldsTheBuiltInStrips) {
    for (const char* strip : {"digits.bmp", "level.bmp", "icons.bmp"}) {
        SCOPED_TRACE(strip);
        const QImage kit(QString::fromStdString((fs::path(TOLVAR_THEMEKIT) / strip).string()));
        const QImage builtIn(QString(":/artwork/") + strip);
        ASSERT_FALSE(kit.isNull());
        EXPECT_EQ(kit.convertToFormat(QImage::Format_RGB32), builtIn.convertToFormat(QImage::Format_RGB32));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
