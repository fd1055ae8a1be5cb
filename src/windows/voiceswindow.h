// VoicesWindow: the current song's voices by name, each with a live level bar. A click
// mutes or unmutes a voice; Ctrl+click or a right click plays it alone (again: all
// voices); Reset turns every voice on. Muted voices show a grey name and no bar. The
// window follows song and game changes, moves by its frame and snaps to the screen's
// edges and the other windows as the track list window does (WindowMagnet).
// Thread contract: GUI thread, except LevelsArrived, which the pump thread calls inside
// an engine call (it only keeps each voice's peak in an atomic), and Step, which the tick's
// thread calls once a wake-up (25 a second while the main window is seen, 10 while not):
// it moves the bars from those peaks and, when a segment went on or off, posts the levels
// to the GUI thread, one post at a time. So the bars repaint at most as often as the tick
// wakes, in the same wake-ups as the meter, and not at all while nothing moves. The window
// asks the engine for the levels only while it is shown.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class QPushButton;

namespace tolvar {

class BevelPanel;
class Player;

class VoiceRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kNameWidth = 118;
    static constexpr int kSegmentWidth = 4;  // 3 lit pixels and a gap
    static constexpr int kSegments = 30;
    static constexpr int kBarWidth = kSegments * kSegmentWidth + 2;
    static constexpr int kWidth = 4 + kNameWidth + kBarWidth + 6;

    explicit VoiceRows(QWidget* parent = nullptr);

    // The names, and the bars' levels (0-255) and mute bits to draw.
    void SetVoices(std::vector<QString> names);
    void SetLevels(const std::vector<int>& levels);  // repaints the bars that changed
    void SetMuteMask(std::uint32_t mask);
    void SetColours(QColor background, QColor text, QColor bar, QColor trough);
    void SetEmptyText(const QString& text);

    int Count() const { return static_cast<int>(names_.size()); }
    const QString& Name(int voice) const { return names_[static_cast<std::size_t>(voice)]; }
    int Level(int voice) const { return levels_[static_cast<std::size_t>(voice)]; }
    // The bar's lit width in pixels, whole segments: 0 for a muted voice.
    int LitWidth(int voice) const;
    QRect RowRect(int voice) const;
    QRect BarRect(int voice) const;  // the trough
    QColor NameColour(int voice) const;

signals:
    void clicked(int voice);    // left button
    void soloClicked(int voice);  // Ctrl+left or the right button

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool Muted(int voice) const;

    std::vector<QString> names_;
    std::vector<int> levels_;
    std::uint32_t mask_ = 0;
    QColor background_, text_, bar_, trough_, muted_;
    QString emptyText_;
};

class VoicesWindow : public QWidget {
    Q_OBJECT
public:
    // The bars fall this much per step when a voice falls silent, so they do not flicker.
    static constexpr int kFallPerStep = 14;

    // At the options' place (beside the main window at a fresh start).
    explicit VoicesWindow(Player& player);
    ~VoicesWindow() override;  // the place goes back into the options

    // Pump thread, inside an engine call: one block's levels, one byte per voice.
    void LevelsArrived(const unsigned char* levels, int count);
    // The tick's thread, once a wake-up: see the thread contract.
    void Step();
    // The song, the game or the playing state may have changed: the rows follow.
    void Follow();
    void ToggleShown();
    // The theme's list colours (the track list's).
    void SetColours(QColor background, QColor text, QColor bar, QColor trough);

    // Actions of the rows (a click, Ctrl+click or right click, Reset).
    void ToggleMute(int voice);
    void ToggleSolo(int voice);
    void Reset();

    // How many level blocks have arrived (tests and measurements).
    std::uint64_t BlocksArrived() const { return blocks_.load(); }

    BevelPanel* frame;
    VoiceRows* rows;
    QPushButton* btnReset;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The main window's keys work here too.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void ShowCaptions();

    Player& player_;
    // The rows shown belong to this song of this game (the key Follow compares).
    struct Shown {
        bool loaded = false;
        int game = -1;
        std::int32_t song = -1;
        bool operator==(const Shown&) const = default;
    } shown_;
    static constexpr std::size_t kSlots = 64;  // kMaxVoices
    using Levels = std::array<int, kSlots>;
    std::array<std::atomic<std::uint8_t>, kSlots> latest_{};  // peaks since the last step (pump thread)
    std::atomic<int> latestCount_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<bool> stepping_{false};   // shown: Step moves the bars
    std::atomic<bool> restart_{false};    // the voices changed: Step starts from silence
    std::atomic<int> voiceCount_{0};
    std::atomic<bool> posted_{false};     // a post of levels is on its way to the GUI thread
    Levels stepLevels_{};                 // the tick's thread only: the bars' levels, falling
    Levels postedSegments_{};             // the tick's thread only: the segments last posted
};

}  // namespace tolvar
