// VoicesWindow: the current song's voices by name, each with a live level bar. A click
// mutes or unmutes a voice; Ctrl+click or a right click plays it alone (again: all
// voices); Reset turns every voice on. Muted voices show a grey name and no bar. The
// window follows song and game changes, moves by its frame and snaps to the screen's
// edges and the other windows as the track list window does (WindowMagnet).
// Thread contract: GUI thread, except LevelsArrived, which the pump thread calls inside
// an engine call: it only stores the bytes in atomics. The window asks the engine for the
// levels only while it is shown, and repaints them at most kRepaintHz times a second, all
// bars in one widget's paint.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class QPushButton;
class QLabel;

namespace tolvar {

class BevelPanel;
class Player;

class VoiceRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kNameWidth = 118;
    static constexpr int kBarWidth = 124;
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
    // The bar's lit width in pixels: 0 for a muted voice.
    int LitWidth(int voice) const;
    QRect RowRect(int voice) const;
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
    static constexpr int kRepaintHz = 30;
    // The bars fall this much per repaint when a voice falls silent, so they do not flicker.
    static constexpr int kFallPerRepaint = 12;

    // mainWindow: the main window, created before this one.
    VoicesWindow(Player& player, QWidget* mainWindow);
    ~VoicesWindow() override;  // the place goes back into the options

    // Pump thread, inside an engine call: one block's levels, one byte per voice.
    void LevelsArrived(const unsigned char* levels, int count);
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
    void RepaintLevels();
    void ShowCaptions();

    Player& player_;
    // The rows shown belong to this song of this game (the key Follow compares).
    struct Shown {
        bool loaded = false;
        int game = -1;
        std::int32_t song = -1;
        bool operator==(const Shown&) const = default;
    } shown_;
    QTimer repaint_;
    std::array<std::atomic<std::uint8_t>, 64> latest_{};  // written by the pump thread
    std::atomic<int> latestCount_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::vector<int> drawn_;  // GUI thread: the levels the bars show
};

}  // namespace tolvar
