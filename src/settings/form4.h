// TForm4: the Options dialog. Filled from the shared state each time it is shown; OK
// writes the controls back and applies what shows at once, Cancel changes nothing.
// Thread contract: GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "folderdialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tolvar {

class LevelMeter;
class Player;
class TEditDateTime;
class TForm3;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // meter: the main window's level meter (its peak marks); load: the Load File window,
    // rescanned by OK when the ROM directories changed.
    TForm4(Player& player, LevelMeter& meter, TForm3& load, QWidget* parent = nullptr);

    // The length the time editor shows for a stored default length: the nearest one it can
    // hold, from 0:01 to 59:59.
    static void ShownLength(int minutes, int seconds, int& shownMinutes, int& shownSeconds);

    void btnAddClick();
    void ListBox1Click();
    void btnDeleteClick();
    void Button3Click();
    void btnDefaultClick();
    void btnOKClick();

    bool PathsChanged = false;
    bool LanguageTouched = false;

    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *RadioGroup1, *RadioGroup2;
    QListWidget* ListBox1;
    QPushButton *btnAdd, *btnDelete, *Button3, *btnDefault, *btnOK, *BitBtn2;
    QLineEdit* Edit1;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;
    TEditDateTime* EditDateTime1;
    QLabel* Label1;
    TFolderDialog FolderDialog1;

protected:
    void showEvent(QShowEvent* event) override;  // FormShow

private:
    void FormShow();
    void Rescan();
    QString ProgramFolder() const;

    Player& player_;
    LevelMeter& meter_;
    TForm3& load_;
};

}  // namespace tolvar
