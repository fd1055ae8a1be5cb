// The Options dialog on a real Player (with a small engine written here), the real Load
// File window and level meter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "controls/datetimemodel.h"
#include "widgets/displaybitmaps.h"
#include "controls/datetimeedit.h"
#include "quietengine.h"
#include "quietview.h"
#include "windows/loadwindow.h"
#include "windows/optionsdialog.h"
#include "widgets/levelmeter.h"
#include "player/player.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {


// A view with nothing behind it: the dialog only needs the player's toggles to work.
using tolvar::test_support::QuietEngine;
using tolvar::test_support::QuietView;

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-options-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directories(dir_ / "roms");
        std::ofstream(dir_ / "roms" / "abc.zip") << "x";
        player.SetStartValues(0, 0, 393, 201, false);
        player.Options.RomPaths = {"nothere"};
        player.AppDir = dir_.string() + "/";
        player.ListDir = "lists/en/";
        player.Games.Games.resize(1);
        player.Games.Games[0].RomName = "abc";
        fs::current_path(dir_);  // relative ROM directories are the program folder's
        load = std::make_unique<LoadWindow>(player, nullptr);
        dialog = std::make_unique<OptionsDialog>(player, meter);
        dialog->SetRomFoldersChanged([this] { load->RescanAfterOptions(); });
        // Message boxes are answered as they open (with `answer` where they ask); their
        // texts are kept.
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages.push_back(box->windowTitle() + "|" + box->text());
                if (QAbstractButton* b = box->button(answer))
                    b->click();
                else
                    box->accept();
            }
        });
        watcher.start();
    }
    void TearDown() override {
        dialog.reset();
        load.reset();
        fs::current_path("/");
        fs::remove_all(dir_);
    }
    void Open() {
        dialog->show();
        QApplication::processEvents();
    }
    void Ok() { dialog->btnOK->click(); }

    fs::path dir_;
    QuietView view;
    EngineBinding engine{QuietEngine()};
    Player player{engine, view};
    DisplayBitmaps bitmaps;
    LevelMeter meter{bitmaps};
    std::unique_ptr<LoadWindow> load;
    std::unique_ptr<OptionsDialog> dialog;
    QTimer watcher;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

int ShownMinutes(DateTimeEdit* e) {
    int h, m, s, ms;
    DecodeTime(e->Value(), h, m, s, ms);
    return m;
}
int ShownSeconds(DateTimeEdit* e) {
    int h, m, s, ms;
    DecodeTime(e->Value(), h, m, s, ms);
    return s;
}

}  // namespace

TEST_F(OptionsDialogTest, ShowsTheStoredOptionsAndStoresTheLength) {
    Open();
    EXPECT_EQ(ShownMinutes(dialog->defaultLengthEdit), 2);  // the start default 2:00 shows as 02:00
    EXPECT_EQ(ShownSeconds(dialog->defaultLengthEdit), 0);
    EXPECT_TRUE(dialog->scrollAlwaysButton->isChecked());  // continuous
    EXPECT_FALSE(dialog->LanguageTouched);
    dialog->defaultLengthEdit->SetValue(EncodeTime(23, 0, 45, 0));
    dialog->scrollOnceButton->setChecked(true);
    Ok();
    EXPECT_EQ(player.Options.DefaultMinutes, 0);
    EXPECT_EQ(player.Options.DefaultSeconds, 45);
    EXPECT_FALSE(player.Options.KeepScroll);
    EXPECT_TRUE(messages.isEmpty());  // no language button was used

    // Lengths the editor cannot hold show as the nearest it can.
    struct Case {
        int minutes, seconds, shownMinutes, shownSeconds;
    } cases[] = {{0, 0, 0, 1}, {75, 10, 59, 59}, {3, 75, 4, 15}, {-1, 0, 0, 1}};
    for (const Case& c : cases) {
        player.Options.DefaultMinutes = c.minutes;
        player.Options.DefaultSeconds = c.seconds;
        Open();
        EXPECT_EQ(ShownMinutes(dialog->defaultLengthEdit), c.shownMinutes) << c.minutes << ":" << c.seconds;
        EXPECT_EQ(ShownSeconds(dialog->defaultLengthEdit), c.shownSeconds) << c.minutes << ":" << c.seconds;
        Ok();
        EXPECT_EQ(player.Options.DefaultMinutes * 60 + player.Options.DefaultSeconds,
                  c.shownMinutes * 60 + c.shownSeconds);
    }
}

// The loop count offers "for ever" only while auto-move is off; a stored "for ever" is
// kept while auto-move hides it and the box is left alone; the fade is stored in ms.
TEST_F(OptionsDialogTest, LoopCountAndFadeLength) {
    auto items = [this] {
        QStringList out;
        for (int i = 0; i < dialog->loopsBox->count(); ++i) out << dialog->loopsBox->itemText(i);
        return out.join(",");
    };
    player.SetAutoMove(true);
    Open();
    EXPECT_EQ(items(), "1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(dialog->loopsBox->currentText(), "2");
    EXPECT_DOUBLE_EQ(dialog->fadeBox->value(), 2.0);
    dialog->fadeBox->setValue(3.5);
    Ok();
    EXPECT_EQ(player.Options.LoopCount, 2);
    EXPECT_EQ(player.Options.FadeMs, 3500);

    player.SetAutoMove(false);
    Open();
    EXPECT_EQ(items(), "1,2,3,4,5,6,7,8,9,for ever");
    dialog->loopsBox->setCurrentIndex(9);
    emit dialog->loopsBox->activated(9);  // as a choice with the mouse
    Ok();
    EXPECT_EQ(player.Options.LoopCount, 0);
    EXPECT_EQ(player.LoopCountInForce(), 0);

    // Auto-move on again: the count in force is the default one, the stored choice stays
    // unless the box is used.
    player.SetAutoMove(true);
    EXPECT_EQ(player.LoopCountInForce(), 2);
    Open();
    EXPECT_EQ(dialog->loopsBox->currentText(), "2");
    Ok();
    EXPECT_EQ(player.Options.LoopCount, 0);
    Open();
    dialog->loopsBox->setCurrentIndex(6);
    emit dialog->loopsBox->activated(6);
    Ok();
    EXPECT_EQ(player.Options.LoopCount, 7);
    EXPECT_EQ(player.LoopCountInForce(), 7);
}

TEST_F(OptionsDialogTest, DeleteKeepsOneDirectory) {
    Open();
    EXPECT_EQ(dialog->romFolderList->count(), 1);
    dialog->romFolderList->setCurrentRow(0);
    EXPECT_FALSE(dialog->btnDelete->isEnabled());
    dialog->romFolderList->addItem("more");
    dialog->romFolderList->setCurrentRow(1);
    EXPECT_TRUE(dialog->btnDelete->isEnabled());
    dialog->btnDelete->click();
    EXPECT_EQ(dialog->romFolderList->count(), 1);
    EXPECT_FALSE(dialog->btnDelete->isEnabled());
    EXPECT_TRUE(dialog->PathsChanged);
}

TEST_F(OptionsDialogTest, DefaultThenCancelChangesNothingDefaultThenOkRescans) {
    const settings::Settings before = player.Options;
    Open();
    dialog->RestoreDefaults();
    dialog->btnCancel->click();
    EXPECT_EQ(player.Options, before);
    EXPECT_EQ(player.Games.AvailableCount, 0);

    Open();
    dialog->RestoreDefaults();
    Ok();
    EXPECT_EQ(player.Options.RomPaths, std::vector<std::string>{"roms"});
    EXPECT_EQ(player.Options.WavPath, "waves");
    EXPECT_EQ(player.Options.DefaultMinutes, 2);
    EXPECT_EQ(player.Options.DefaultSeconds, 0);
    EXPECT_TRUE(player.Options.KeepScroll);
    EXPECT_FALSE(player.Options.UseDefaultTime);
    // The Load File window was rescanned and rebuilt, although it is hidden.
    EXPECT_EQ(player.Games.AvailableCount, 1);
    EXPECT_EQ(load->lblAvailable->text(), "1");
}

// Default sets what a fresh start has, every option the dialog shows; it asks before it
// drops the user's folders, and No leaves the dialog as it was.
TEST_F(OptionsDialogTest, DefaultIsAFreshStartAndAsksBeforeDroppingTheFolders) {
    QuietView freshView;
    EngineBinding freshEngine{QuietEngine()};
    Player fresh{freshEngine, freshView};
    fresh.SetStartValues(0, 0, 393, 201, false);

    player.Options.RomPaths = {"/music/vgm", "/music/nsf"};
    player.Options.WavPath = "/music/out";
    player.Options.KeepScroll = false;
    player.Options.UseDefaultTime = true;
    player.Options.DefaultMinutes = 5;
    player.Options.AlwaysAlbumMode = player.Options.OverrideDefault = false;
    player.Options.LoopCount = 5;
    player.Options.FadeMs = 500;
    player.SetHexNumbers(true);
    player.SetNormalize(false);
    const settings::Settings mine = player.Options;

    Open();
    answer = QMessageBox::No;
    dialog->btnDefault->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Default options|")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("roms")) << "the box names the folders that come instead";
    EXPECT_EQ(dialog->romFolderList->count(), 2);
    EXPECT_EQ(dialog->wavFolderEdit->text(), "/music/out");
    EXPECT_TRUE(dialog->scrollOnceButton->isChecked());
    EXPECT_EQ(ShownMinutes(dialog->defaultLengthEdit), 5);
    EXPECT_FALSE(dialog->PathsChanged);
    Ok();
    EXPECT_EQ(settings::SaveIniText(player.Options), settings::SaveIniText(mine));

    Open();
    answer = QMessageBox::Yes;
    dialog->btnDefault->click();
    EXPECT_EQ(messages.size(), 2);
    Ok();
    fresh.Options.SelectedRomName = player.Options.SelectedRomName;  // the rescan's choice of row, no option
    EXPECT_EQ(settings::SaveIniText(player.Options), settings::SaveIniText(fresh.Options));
    EXPECT_FALSE(player.HexNumbers());
    EXPECT_TRUE(player.Normalize());

    // Nothing of the user's to drop: no question.
    Open();
    dialog->scrollOnceButton->setChecked(true);
    dialog->btnDefault->click();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(dialog->scrollAlwaysButton->isChecked());
    Ok();
    EXPECT_EQ(settings::SaveIniText(player.Options), settings::SaveIniText(fresh.Options));
}

TEST_F(OptionsDialogTest, LanguageMessageOnlyAfterALanguageButtonWasUsed) {
    Open();
    Ok();
    EXPECT_TRUE(messages.isEmpty());
    Open();
    QTest::mouseClick(dialog->japaneseButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->englishButton->isChecked());
    EXPECT_TRUE(dialog->scrollAlwaysButton->isChecked());  // the scroll pair is not touched
    Ok();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Language changed|New language setting takes effect after you restart Tolvar.");
    EXPECT_FALSE(player.Options.LanguageSetting);
    EXPECT_TRUE(player.Options.EnglishMode);  // the interface changes at the next start
    // The button already selected: no handler, no message.
    Open();
    QTest::mouseClick(dialog->japaneseButton, Qt::LeftButton);
    Ok();
    EXPECT_EQ(messages.size(), 1);
    // Away and back again counts.
    Open();
    QTest::mouseClick(dialog->englishButton, Qt::LeftButton);
    QTest::mouseClick(dialog->japaneseButton, Qt::LeftButton);
    Ok();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_FALSE(player.Options.LanguageSetting);
}

TEST_F(OptionsDialogTest, CancelThenReopenShowsTheStoredScrollMode) {
    Open();
    dialog->scrollOnceButton->setChecked(true);
    dialog->btnCancel->click();
    Open();
    EXPECT_TRUE(dialog->scrollAlwaysButton->isChecked());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
