// A PlayerView with nothing behind it, for tests and benchmarks of one window: every call
// does nothing (posted work runs at once). Override what a test needs to see.
// Thread contract: the test's thread is the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "player/player.h"

namespace tolvar::test_support {

class QuietView : public PlayerView {
public:
    void Post(std::function<void()> work) override { work(); }
    // Delayed work is dropped: nothing here waits.
    void PostAfter(std::chrono::milliseconds, std::function<void()>) override {}
    bool OnGuiThread() const override { return true; }
    void ProcessMessages() override {}
    void SetHardwareText(const std::string&) override {}
    void SetTransportEnabled(bool) override {}
    bool TransportEnabled() const override { return false; }
    void SetLoadEnabled(bool) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    void ShowGameInfo(const GameEntry&) override {}
    void BlankSongLine() override {}
    void ShowSongLine(const std::string&) override {}
    void DrawDigits(std::int32_t, bool, std::int32_t, const std::string&, const std::string&) override {}
    void RepaintDigits() override {}
    void ClearLevelDelay() override {}
    void LevelsFromBlock(const unsigned char*, std::int32_t) override {}
    void ScrollStep(bool) override {}
    void DrawLV(bool) override {}
    void ShowToggle(Toggle, bool, bool, bool) override {}
    void TrackListChanged() override {}
    void RepaintTrackList() override {}
    void MakeVisible(int) override {}
    void SelectTrackRow(int) override {}
    bool TrackListShowing() const override { return false; }
    void FocusTrackList() override {}
    void ToggleTrackList() override {}
    void PlaySelectedTrackRow() override {}
    TextWidthFn ListTextWidth() override {
        return [](const std::string& s) { return static_cast<int>(s.size()); };
    }
    void ShowLoadWindow() override {}
    void ShowOptions() override {}
    void Quit() override {}
};

}  // namespace tolvar::test_support
