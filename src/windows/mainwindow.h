// MainWindow: the main window. It lays out the player's controls, carries its creation,
// first showing, closing and destruction, forwards clicks and keys to the Player,
// implements the Player's view, and applies themes (the popup menu's theme submenu;
// mainwindow_theme.cpp).
// Thread contract: a GUI-thread object. The PlayerView entry points marked "any thread"
// in player.h (Post, OnGuiThread, DrawDigits, ClearLevelDelay, LevelsFromBlock,
// ScrollStep, DrawLV) are the only ones other threads reach; they touch back buffers and
// atomics, and reach widgets only through Post.
#pragma once

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "enginelink/binding.h"
#include "widgets/digitsdisplay.h"
#include "widgets/displaybitmaps.h"
#include "widgets/basicwidgets.h"
#include "widgets/levelmeter.h"
#include "controls/ticktimer.h"
#include "player/player.h"
#include "widgets/songline.h"
#include "widgets/positionstrip.h"
#include "display/themefile.h"

namespace tolvar {

class TrackListWindow;
class VoicesWindow;

class MainWindow : public QWidget, public PlayerView {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 393;
    static constexpr int kClientHeight = 201;

    // appDir: the program folder, ending in "/". The window is made and filled here.
    explicit MainWindow(const std::string& appDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    Player& player() { return *player_; }
    DisplayBitmaps& bitmaps() { return bitmaps_; }

    // The closing steps: pump stopped, timer off, engine shut down. Closing the window
    // runs them; the program's end runs them too when the window was not closed (Ctrl+Q).
    void CloseDown();
    // The end was asked for by a signal, where nobody may be there to answer a message
    // box: from now on what a box would say goes to stderr instead.
    void EndUnattended() { unattended_ = true; }
    // The Load File window (shown modally by the load) and the track list window.
    void SetLoadWindow(std::function<void()> choose) { loadWindow_ = std::move(choose); }
    void SetTrackListWindow(TrackListWindow* window) { trackList_ = window; }
    // The Options dialog, shown modally by "&Options..".
    void SetOptionsDialog(std::function<void()> show);
    // The tick, for measurements: how long each Tick call took, in microseconds.
    void SetTickObserver(std::function<void(double)> observer) { tickObserver_ = std::move(observer); }
    // Called on the pump thread for every sample block; set it before a load starts.
    void SetBlockObserver(std::function<void()> observer) { blockObserver_ = std::move(observer); }

    // ---- PlayerView ----
    void Post(std::function<void()> work) override;
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
    bool OnGuiThread() const override;
    void ProcessMessages() override;
    void SetHardwareText(const std::string& bytes) override;
    void SetTransportEnabled(bool on) override;
    bool TransportEnabled() const override;
    void SetLoadEnabled(bool on) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    void ShowGameInfo(const GameEntry& game) override;
    void BlankSongLine() override;
    void ShowSongLine(const std::string& utf8) override;
    void DrawDigits(std::int32_t song, bool hex, std::int32_t stateIcon, const std::string& minText,
                    const std::string& secText) override;
    void RepaintDigits() override;
    void ClearLevelDelay() override;
    void LevelsFromBlock(const unsigned char* frames, std::int32_t count) override;
    void ScrollStep(bool draw) override;
    void DrawLV(bool draw) override;
    void ShowToggle(Toggle which, bool on, bool menuChecked, bool menuEnabled) override;
    void TrackListChanged() override;
    void RepaintTrackList() override;
    void MakeVisible(int row) override;
    void SelectTrackRow(int row) override;
    bool TrackListShowing() const override;
    void FocusTrackList() override;
    void ToggleTrackList() override;
    void PlaySelectedTrackRow() override;
    TextWidthFn ListTextWidth() override;
    void ShowLoadWindow() override;
    void ShowOptions() override;
    // The About dialog, modal.
    void ShowAbout();
    void Quit() override;
    void PlaybackChanged() override { emit playbackChanged(); }
    void Seeked(std::int64_t positionMs) override { emit seeked(positionMs); }
    void VoiceLevels(const unsigned char* levels, std::int32_t count) override;
    void ToggleVoicesWindow() override;
    void VoiceLevelsStep() override;
    VoicesWindow& voicesWindow() { return *voices_; }
    // The position strip follows the clock (every kPositionStripMs while the window is seen).
    void UpdatePositionStrip();
    static constexpr int kPositionStripMs = 100;

    // ---- Themes (GUI thread) ----
    // Applies the theme folder `name` under the program folder's theme/, or the built-in
    // look for an empty name; ThemeName becomes `name`. A theme that cannot be applied
    // gives its message box and then the built-in look.
    void Theme(const std::string& name);
    // The popup menu is opening: the theme submenu lists "<Default>" and every theme
    // folder with a colour file, the current one checked.
    void FillThemeMenu();
    // A theme submenu item was chosen.
    void PopupThemeClick(QAction* item);
    // The values the last theme (or the built-in look) was applied with; the defaults
    // before the first.
    const ThemeValues& ThemeColours() const { return themeValues_; }

signals:
    // Any thread (see PlayerView::PlaybackChanged); connect with the default connection
    // type, so it arrives on the receiver's thread.
    void playbackChanged();
    // GUI thread: a seek arrived at this position (ms of the song).
    void seeked(qint64 positionMs);

public:
    // Controls.
    FlatGlyphButton *btnRec, *btnPrev, *btnPlay, *btnPause, *btnStop, *btnNext, *btnLoad, *btnList;
    BevelLine *loadSeparator, *recordSeparator, *listSeparator;
    BevelPanel *outerPanel, *displayPanel;
    QLabel* backdrop;
    FramedRect *infoBox, *meterBox, *titleBox;
    QLabel *makerCaption, *fileCaption, *parentCaption, *hardwareCaption, *systemCaption;
    QLabel *lblMaker, *lblSystem, *lblHardware, *lblFile, *lblParent, *lblDescription, *lblTime;
    SongLine* lblSong;
    DigitsDisplay* digitsDisplay;
    LevelMeter* levelMeter;
    ClickableImage *normalizeIcon, *albumModeIcon, *autoMoveIcon;
    QMenu* popupMenu;
    QMenu* themeMenu;
    QAction *popOptions, *popHexNumber, *popNormalize, *popAlbumMode, *popAutoMove, *popRecord;
    QAction* popVoices;  // the Voices window (Ctrl+M)
    QAction* popAbout;  // the menu's last item: the About dialog (ShowAbout)
    PositionStrip* positionStrip;
    TickTimer tickTimer{false};

protected:
    void showEvent(QShowEvent* event) override;  // the first showing sets the windows up
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A click on the time digits seeks there, as on the strip (the song number's digits
    // still switch hexadecimal numbers).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ApplyEnglishFonts();
    void UpdateBackdrops();
    void ApplyThemeValues();
    // A theme error: its message box, then the built-in look.
    void ThemeFailed(ThemeError error, const std::string& name, int line = 0);
    // Drawing and the tick's pace follow whether the window can be seen.
    void FollowVisibility();
    void MessageBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon);
    QString Shown(const std::string& bytes) const;
    void SetIcon(ClickableImage* image, int cell);
    // Seeks to `fraction` of the song's known length; false without one.
    bool SeekToFraction(double fraction);

    std::string appDir_;
    DisplayBitmaps bitmaps_;
    QImage iconStrip_;
    ThemeValues themeValues_;
    EngineBinding engine_;
    std::unique_ptr<Player> player_;
    std::function<void()> loadWindow_;
    std::function<void()> optionsDialog_;
    TrackListWindow* trackList_ = nullptr;
    std::unique_ptr<VoicesWindow> voices_;
    QTimer* positionTimer_ = nullptr;
    std::function<void(double)> tickObserver_;
    std::function<void()> blockObserver_;
    bool shown_ = false;
    bool closed_ = false;
    bool unattended_ = false;
    std::atomic<bool> drawing_{true};  // read on the pump thread (LevelsFromBlock)
};

// Program-wide font names mapped to the fonts this system has.
void InstallFontSubstitutions();
// Settings of the window system's connection; call before the application object exists.
void PrepareEnvironment();

}  // namespace tolvar
