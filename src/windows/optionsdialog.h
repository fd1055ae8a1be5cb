// OptionsDialog: the Options dialog. Filled from the shared state each time it is shown; OK
// writes the controls back and applies what shows at once, Cancel changes nothing.
// Thread contract: GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "controls/folderdialog.h"
#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tolvar {

class LevelMeter;
class Player;
class DateTimeEdit;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // meter: the main window's level meter (its peak marks).
    OptionsDialog(Player& player, LevelMeter& meter, QWidget* parent = nullptr);
    // OK runs this after it stored changed ROM directories (the program rescans the Load
    // File window); nothing when unset.
    void SetRomFoldersChanged(std::function<void()> changed) { romFoldersChanged_ = std::move(changed); }

    // The length the time editor shows for a stored default length: the nearest one it can
    // hold, from 0:01 to 59:59.
    static void ShownLength(int minutes, int seconds, int& shownMinutes, int& shownSeconds);

    void AddRomFolder();
    void RomFolderClicked();
    void DeleteRomFolder();
    void BrowseWavFolder();
    // The Default button: every option the dialog shows back to a fresh start's value
    // (settings::DefaultSettings). When that drops folders the user set, a box asks first;
    // No leaves the dialog as it was.
    void RestoreDefaults();
    // The values the Default button restores, and whether the folders shown are those.
    settings::Settings Defaults() const;
    bool ShowsDefaultFolders() const;
    void ApplyAndClose();

    bool PathsChanged = false;
    bool LanguageTouched = false;
    // The loop count chosen in the box; a stored "for ever" stays while auto-move hides it
    // and the box is left alone.
    bool LoopsTouched = false;

    QGroupBox *romFolderGroup, *wavFolderGroup, *displayGroup, *scrollGroup, *languageGroup;
    QListWidget* romFolderList;
    QPushButton *btnAdd, *btnDelete, *browseButton, *btnDefault, *btnOK, *btnCancel;
    QLineEdit* wavFolderEdit;
    QCheckBox *normalizeBox, *albumModeBox, *peaksBox, *defaultLengthBox, *hexNumbersBox, *defaultSongBox;
    QRadioButton *japaneseButton, *scrollOnceButton, *scrollAlwaysButton, *englishButton;
    DateTimeEdit* defaultLengthEdit;
    QLabel* lengthCaption;
    // How often a looping song plays its loop (1-9; "for ever" only while auto-move is
    // off) and how long it fades out; both from the next song that starts.
    QLabel *loopsCaption, *fadeCaption;
    QComboBox* loopsBox;
    QDoubleSpinBox* fadeBox;
    FolderDialog folderDialog;

protected:
    void showEvent(QShowEvent* event) override;  // FillFromSettings

private:
    void FillFromSettings();
    // The loop box's items for the auto-move state, `loops` chosen (a hidden "for ever"
    // shows the count in force).
    void FillLoops(int loops);
    void Rescan();
    QString ProgramFolder() const;

    Player& player_;
    LevelMeter& meter_;
    std::function<void()> romFoldersChanged_;
};

}  // namespace tolvar
