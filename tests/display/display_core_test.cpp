// The display's rules without Qt: digit cells, the song line, the scroll, the level meter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/digits.h"
#include "display/metercore.h"
#include "display/songname.h"
#include "display/titlescroll.h"

namespace tolvar {
namespace {

// ---------------------------------------------------------------- digits

TEST(DigitCells, SongStateAndTime) {
    struct Case {
        const char* name;
        int song;
        bool hex;
        int icon;
        std::vector<int> cells;
    };
    const Case cases[] = {
        {"decimal", 1, false, kCellPlay, {0, 0, 1, 17, 0, 1, 20, 0, 5}},
        {"hex", 0x1A, true, kCellPlay, {0, 16, 1, 10, 17, 0, 1, 20, 0, 5}},
        {"hex lower digits", 255, true, kCellPause, {0, 16, 15, 15, 19, 0, 1, 20, 0, 5}},
        {"no song", -1, false, kCellStop, {21, 21, 21, 18, 0, 1, 20, 0, 5}},
        {"no song hex", -1, true, kCellStop, {21, 21, 21, 21, 18, 0, 1, 20, 0, 5}},
        // Past three decimal or two hex digits the number grows and pushes the rest right.
        {"above 999", 1000, false, kCellPlay, {1, 0, 0, 0, 17, 0, 1, 20, 0, 5}},
        {"above 0xFF", 0x1A3, true, kCellPlay, {0, 16, 1, 10, 3, 17, 0, 1, 20, 0, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigitCells(c.song, c.hex, c.icon, "01", "05"), c.cells) << c.name;
}

TEST(DigitCells, TimeDigits) {
    EXPECT_EQ(DigitCells(7, false, kCellPlay, "59", "30"),
              (std::vector<int>{0, 0, 7, 17, 5, 9, 20, 3, 0}));
}

// ---------------------------------------------------------------- song line

TrackRow Entry(int no, std::string noText, std::string title, int min, int sec, int cs) {
    return TrackRow{no, std::move(noText), std::move(title), min, sec, cs};
}

const std::vector<TrackRow> kTracks = {
    Entry(-1, "", "Stage 1", -1, -1, 0),           // header
    Entry(18, "012", "Opening", 1, 23, 50),
    Entry(5, "005", "Jingle", -1, -1, 0),          // no play time
    Entry(7, "007", "Tick", 0, 10, 5),
    Entry(8, "008", "Round", 2, 0, 0),
    Entry(0x1A3, "419", "Big & Loud", 0, 3, 25),
    Entry(9, "009", "Caf\xe9", 0, 5, 0),           // CP1252 bytes
    Entry(10, "010", "\x83\x65\x83\x58\x83\x67", 0, 5, 0),  // CP932 bytes
};

SongNameInput Input(int trackIndex, int song, bool english = true, bool hex = false) {
    SongNameInput in;
    in.Tracks = &kTracks;
    in.HasTrackList = true;
    in.TrackIndex = trackIndex;
    in.Song = song;
    in.EnglishMode = english;
    in.HexNumbers = hex;
    in.TrackLenCs = 77;  // stands for whatever the last track left
    return in;
}

TEST(SongName, LinesAndLengths) {
    struct Case {
        const char* name;
        SongNameInput in;
        std::string line;
        int min, sec, cs;
    };
    const Case cases[] = {
        {"english decimal", Input(1, 18), "#012  Opening  <01:23.5>", 1, 23, 50},
        {"english hex", Input(1, 18, true, true), "0x12  Opening  <01:23.5>", 1, 23, 50},
        {"hex above 0xFF, upper case", Input(5, 0x1A3, true, true), "0x1A3  Big & Loud  <00:03.25>", 0, 3, 25},
        {"japanese: note mark, no number", Input(1, 18, false), "\u266AOpening  <01:23.5>", 1, 23, 50},
        {"hundredths not whole tenths", Input(3, 7), "#007  Tick  <00:10.05>", 0, 10, 5},
        {"no hundredths", Input(4, 8), "#008  Round  <02:00>", 2, 0, 0},
        {"no play time keeps Cs", Input(2, 5), "#005  Jingle  ", -1, -1, 77},
        {"index on another song: searched", Input(2, 18), "#012  Opening  <01:23.5>", 1, 23, 50},
        {"out-of-range index: searched", Input(40, 8), "#008  Round  <02:00>", 2, 0, 0},
        {"cp1252 in english", Input(6, 9), "#009  Caf\u00e9  <00:05>", 0, 5, 0},
        {"cp932 in japanese", Input(7, 10, false), "\u266A\u30C6\u30B9\u30C8  <00:05>", 0, 5, 0},
    };
    for (const Case& c : cases) {
        const SongNameResult r = BuildSongName(c.in);
        EXPECT_EQ(r.Action, SongLineAction::Show) << c.name;
        EXPECT_EQ(r.Line, c.line) << c.name;
        EXPECT_EQ(r.TrackLenMin, c.min) << c.name;
        EXPECT_EQ(r.TrackLenSec, c.sec) << c.name;
        EXPECT_EQ(r.TrackLenCs, c.cs) << c.name;
    }
}

TEST(SongName, NoTrackListOnlyClearsLengths) {
    SongNameInput in = Input(1, 18);
    in.HasTrackList = false;
    const SongNameResult r = BuildSongName(in);
    EXPECT_EQ(r, (SongNameResult{SongLineAction::Keep, "", -1, -1, 77}));
}

TEST(SongName, BlankWithoutAnEntry) {
    // No current track; a song that no entry carries; and -1, which only headers carry.
    for (const SongNameInput& in : {Input(-1, 18), Input(1, 42), Input(0, -1)}) {
        const SongNameResult r = BuildSongName(in);
        EXPECT_EQ(r, (SongNameResult{SongLineAction::Blank, "", -1, -1, 77}));
    }
}

// ---------------------------------------------------------------- scroll

constexpr int kLoopWidth = 500;
const std::string kLong = "#001  A very long title  <01:00>";

int LoopWidth(const std::string&) { return kLoopWidth; }

// Runs ticks and returns the X of each drawing tick (ticks without drawing give INT32_MIN).
std::vector<int> Ticks(TitleScroll& s, int n, bool keep, const TitleScroll::WidthFn& width = LoopWidth) {
    std::vector<int> xs;
    for (int i = 0; i < n; ++i) {
        const ScrollFrame f = s.Step(keep, width);
        xs.push_back(f.Draw ? f.X : INT32_MIN);
    }
    return xs;
}

TEST(TitleScroll, OnlyWiderThanTheLabelScrolls) {
    TitleScroll s;
    s.Show("fits", 320);
    ScrollView v = s.View();
    EXPECT_EQ(v.State, ScrollState::Still);
    EXPECT_EQ(v.Caption, "fits");
    EXPECT_EQ(v.SongTitle, "");
    EXPECT_FALSE(s.Step(true, LoopWidth).Draw);

    s.Show(kLong, 321);
    v = s.View();
    EXPECT_EQ(v.State, ScrollState::Scrolling);
    EXPECT_EQ(v.Caption, "");
    EXPECT_EQ(v.SongTitle, kLong);

    s.Blank();
    v = s.View();
    EXPECT_EQ(v.State, ScrollState::Still);
    EXPECT_EQ(v.Caption, " ");
    EXPECT_EQ(v.SongTitle, "");
}

TEST(TitleScroll, WaitsThenMovesOnePixelEverySecondTick) {
    TitleScroll s;
    s.Show(kLong, 400);
    const std::vector<int> xs = Ticks(s, 88, true);
    for (int t = 1; t <= 88; ++t) {
        const int x = xs[t - 1];
        if (t % 2) {
            EXPECT_EQ(x, INT32_MIN) << "tick " << t;
        } else if (t <= 80) {
            EXPECT_EQ(x, 0) << "tick " << t;  // still, but drawn
        } else {
            EXPECT_EQ(x, -(t - 80) / 2) << "tick " << t;  // -1 at tick 82, -2 at 84 ...
        }
    }
    EXPECT_EQ(s.ScrollWait(), 80);
}

// Runs the scroll until the first copy and the separator have left the label.
ScrollFrame RunToEnd(TitleScroll& s, bool keep, int loopWidth) {
    auto width = [&](const std::string&) { return loopWidth; };
    for (int i = 0; i < 10000; ++i) {
        ScrollFrame f = s.Step(keep, width);
        if (f.Draw && f.X + loopWidth < 0) return f;
    }
    ADD_FAILURE() << "never reached the end";
    return {};
}

TEST(TitleScroll, ContinuousRestartsWhereTheSecondCopyStood) {
    TitleScroll s;
    s.Show(kLong, 400);
    const ScrollFrame last = RunToEnd(s, true, 30);
    EXPECT_EQ(last.X, -31);  // the second copy stands at x = -1
    EXPECT_FALSE(last.Finished);
    EXPECT_EQ(s.ScrollPos(), 0);
    EXPECT_EQ(s.ScrollWait(), 0);
    EXPECT_EQ(s.View().State, ScrollState::Scrolling);
    // Still for the wait again, then on.
    const std::vector<int> xs = Ticks(s, 82, true, [](const std::string&) { return 30; });
    EXPECT_EQ(xs[79], 0);
    EXPECT_EQ(xs[81], -1);
}

TEST(TitleScroll, OnceModeStopsWithTheLineAsCaption) {
    TitleScroll s;
    s.Show(kLong, 400);
    const ScrollFrame last = RunToEnd(s, false, 30);
    EXPECT_TRUE(last.Finished);
    const ScrollView v = s.View();
    EXPECT_EQ(v.State, ScrollState::ScrolledOnce);
    EXPECT_EQ(v.Caption, kLong);
    EXPECT_EQ(v.SongTitle, kLong);
    EXPECT_FALSE(s.Scrolling());
    EXPECT_FALSE(s.Step(false, LoopWidth).Draw);
}

TEST(TitleScroll, ClickRescrollsOnlyAFinishedLineAndAtOnce) {
    TitleScroll s;
    s.Show("fits", 100);
    EXPECT_FALSE(s.Click());  // still
    s.Show(kLong, 400);
    EXPECT_FALSE(s.Click());  // scrolling (always so in continuous mode)
    RunToEnd(s, false, 30);
    ASSERT_EQ(s.View().State, ScrollState::ScrolledOnce);

    EXPECT_TRUE(s.Click());
    EXPECT_EQ(s.View().State, ScrollState::Scrolling);
    EXPECT_EQ(s.View().Caption, "");
    // No wait: the very next tick draws, already one pixel on.
    const ScrollFrame f = s.Step(false, LoopWidth);
    EXPECT_TRUE(f.Draw);
    EXPECT_EQ(f.X, -1);
}

TEST(TitleScroll, ANewLineDuringAStepIsNotEndedByIt) {
    // The GUI thread shows a new line while the timer thread measures the old one: the
    // old step's end must not stop the new line or make the old line its caption.
    TitleScroll s;
    s.Show(kLong, 400);
    for (int i = 0; i < 200; ++i) s.Step(false, [](const std::string&) { return 500; });
    const std::string next = "#002  Another long title  <02:00>";
    bool shown = false;
    ScrollFrame f;
    while (!shown)
        f = s.Step(false, [&](const std::string&) {
            s.Show(next, 400);
            shown = true;
            return 0;  // the old line "has left"
        });
    EXPECT_FALSE(f.Finished);
    const ScrollView v = s.View();
    EXPECT_EQ(v.State, ScrollState::Scrolling);
    EXPECT_EQ(v.SongTitle, next);
    EXPECT_EQ(s.ScrollPos(), 0);
    EXPECT_NE(f.Generation, v.Generation);
}

// ---------------------------------------------------------------- level meter

TEST(LevelMeter, LevelOfAPeak) {
    const std::pair<int, int> cases[] = {{0, 0},     {175, 0},    {176, 1},    {1000, 5},
                                         {16384, 36}, {32767, 48}, {32768, 49}};
    for (auto [peak, level] : cases) EXPECT_EQ(LevelFromPeak(peak), level) << peak;
}

// A block of frames from (left, right) sample pairs, 16-bit little-endian.
std::vector<unsigned char> Block(const std::vector<std::pair<int, int>>& samples) {
    std::vector<unsigned char> b;
    for (auto [l, r] : samples)
        for (int v : {l, r}) {
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
            b.push_back(u & 0xFF);
            b.push_back(u >> 8);
        }
    return b;
}

void Feed(MeterCore& m, const std::vector<std::pair<int, int>>& samples) {
    const auto b = Block(samples);
    m.LevelsFromBlock(b.data(), static_cast<int>(samples.size()));
}

void Silence(MeterCore& m, int blocks) {
    for (int i = 0; i < blocks; ++i) Feed(m, {{0, 0}});
}

TEST(LevelMeter, BlockLevelsArriveThirtyNineBlocksLater) {
    MeterCore m;
    // Largest absolute value per channel, signed: -32768 counts as 32768.
    Feed(m, {{100, 16384}, {-32768, -200}, {5, 1}});
    for (int i = 1; i <= 38; ++i) {
        Silence(m, 1);
        ASSERT_EQ(m.LevelL(), 0) << "after " << i << " more blocks";
    }
    Silence(m, 1);  // the 39th block after it
    EXPECT_EQ(m.LevelL(), 49);
    EXPECT_EQ(m.LevelR(), 36);
    Silence(m, 1);
    EXPECT_EQ(m.LevelL(), 0);
}

TEST(LevelMeter, EmptyBlocksAndClearedSlotsGiveZero) {
    MeterCore m;
    Feed(m, {{32767, 1000}});
    Silence(m, 38);
    m.LevelsFromBlock(nullptr, 0);  // a block of zero frames; the pending pair is next
    EXPECT_EQ(m.LevelL(), 48);
    EXPECT_EQ(m.LevelR(), 5);

    Feed(m, {{32767, 1000}});
    Silence(m, 38);
    m.ClearLevelDelay();
    Silence(m, 1);
    EXPECT_EQ(m.LevelL(), 0);
    EXPECT_EQ(m.LevelR(), 0);
}

// Records the copies; the lock answers from a script (true when the script is used up).
class FakeCanvas : public MeterCanvas {
public:
    std::vector<bool> lockScript;
    std::vector<StripCopy> copies;
    int changed = 0;
    int tries = 0;
    bool TryLock() override {
        ++tries;
        if (lockScript.empty()) return locked_ = true;
        const bool ok = lockScript.front();
        lockScript.erase(lockScript.begin());
        return locked_ = ok;
    }
    void Unlock() override { locked_ = false; }
    void Copy(const StripCopy& c) override {
        EXPECT_TRUE(locked_);
        copies.push_back(c);
    }
    void Changed() override { ++changed; }

private:
    bool locked_ = false;
};

// The delayed target becomes `level` of the left channel (and `right` of the right one).
void Target(MeterCore& m, int leftPeak, int rightPeak = 0) {
    Feed(m, {{leftPeak, rightPeak}});
    Silence(m, 39);
}

TEST(LevelMeter, BarCopyRectangles) {
    using C = StripCopy;
    const BarCopies zero = BarCopy(MeterChannel::Left, 0);
    EXPECT_EQ(zero.Unlit, (C{0, 0, 0, 0, 10, 146}));
    EXPECT_EQ(zero.Lit, (C{10, 145, 0, 145, 10, 1}));
    const BarCopies full = BarCopy(MeterChannel::Right, 48);
    EXPECT_EQ(full.Unlit, (C{30, 0, 13, 0, 10, 2}));
    EXPECT_EQ(full.Lit, (C{40, 1, 13, 1, 10, 145}));
    const BarCopies over = BarCopy(MeterChannel::Left, 49);  // cut at the box's top
    EXPECT_EQ(over.Unlit.Height, 0);
    EXPECT_EQ(over.Lit, (C{10, 0, 0, 0, 10, 146}));
    EXPECT_EQ(PeakCopy(MeterChannel::Left, 1), (C{20, 142, 0, 142, 10, 3}));
    EXPECT_EQ(PeakCopy(MeterChannel::Right, 49), (C{50, 0, 13, 0, 10, 1}));
}

TEST(LevelMeter, BarsRiseAtOnceAndFallTwoAStep) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 32767, 1000);  // 48 and 5
    MeterStepResult r = m.DrawLV(c, false, true);
    EXPECT_EQ(r.Picture.BarL, 48);
    EXPECT_EQ(r.Picture.BarR, 5);
    EXPECT_EQ(m.LevelL(), 0);  // a target serves one step
    const int wantL[] = {46, 44, 42}, wantR[] = {3, 1, 0};
    for (int i = 0; i < 3; ++i) {
        r = m.DrawLV(c, false, true);
        EXPECT_EQ(r.Picture.BarL, wantL[i]);
        EXPECT_EQ(r.Picture.BarR, wantR[i]);
    }
    // A higher target mid-fall lifts the bar at once.
    Target(m, 32768);
    EXPECT_EQ(m.DrawLV(c, false, true).Picture.BarL, 49);
}

// The pump fills the queue in bursts, one device buffer at a time. With a clock, the steps
// between two bursts walk on through the delay line as the blocks are heard (one each
// 128/44100 s), instead of showing one pair a burst.
std::int64_t fakeNs = 0;
std::int64_t FakeClock() { return fakeNs; }

TEST(LevelMeter, WithAClockStepsFollowTheBlocksHeardSinceTheLastBurst) {
    MeterCore m;
    FakeCanvas c;
    m.SetClock(&FakeClock);
    constexpr std::int64_t kBlockNs = 128 * 1'000'000'000LL / 44100;  // 2.9 ms
    // A burst: 40 blocks of rising level on the left (block k peaks at 800 k), then 32
    // silent ones, all at once.
    fakeNs = 1'000'000'000;
    for (int k = 0; k < 40; ++k) Feed(m, {{800 * k, 0}});
    Silence(m, 32);
    // The block heard at the burst is the 33rd (level of 800 * 32): the usual target.
    EXPECT_EQ(m.DrawLV(c, false, true).Picture.BarL, LevelFromPeak(800 * 32));
    // 20 ms later, 6 more blocks were heard; the loudest of them is the step's target.
    fakeNs += 20'000'000;
    EXPECT_EQ(m.DrawLV(c, false, true).Picture.BarL, LevelFromPeak(800 * 38));
    // The rest of the louder blocks, then only silence: the bar falls two a step.
    fakeNs += 2 * kBlockNs;
    const int top = m.DrawLV(c, false, true).Picture.BarL;
    EXPECT_EQ(top, LevelFromPeak(800 * 39));
    fakeNs += 20'000'000;
    EXPECT_EQ(m.DrawLV(c, false, true).Picture.BarL, top - 2);
    // However long nothing comes (a pause), a step never reads past the newest block.
    fakeNs += 3'600'000'000'000LL;
    EXPECT_EQ(m.DrawLV(c, false, true).Picture.BarL, top - 4);

    // Without a clock, steps between bursts show only what the last burst brought.
    MeterCore plain;
    for (int k = 0; k < 40; ++k) Feed(plain, {{800 * k, 0}});
    Silence(plain, 32);
    EXPECT_EQ(plain.DrawLV(c, false, true).Picture.BarL, LevelFromPeak(800 * 32));
    EXPECT_EQ(plain.DrawLV(c, false, true).Picture.BarL, LevelFromPeak(800 * 32) - 2);
}

TEST(LevelMeter, PeakHoldsTwentyStepsThenFallsFaster) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 32767);  // 48
    m.DrawLV(c, false, true);
    for (int step = 1; step <= 20; ++step) {
        m.DrawLV(c, false, true);
        ASSERT_DOUBLE_EQ(m.Motion().PeakL, 48.0) << "step " << step;
    }
    double peak = 48.0;
    for (double fall : {0.3, 0.6, 0.9, 1.2}) {
        const MeterStepResult r = m.DrawLV(c, false, true);
        peak -= fall;
        EXPECT_NEAR(m.Motion().PeakL, peak, 1e-9);
        EXPECT_EQ(r.Picture.MarkL, static_cast<int>(m.Motion().PeakL));
    }
    // The mark drops until the bar (now at 0) catches it; then it is at 0 and not drawn.
    MeterStepResult r;
    for (int i = 0; i < 40; ++i) r = m.DrawLV(c, false, true);
    EXPECT_EQ(m.Motion().PeakL, 0.0);
    EXPECT_EQ(r.Picture.MarkL, -1);
}

TEST(LevelMeter, ABarReachingTheMarkResetsItsHold) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 16384);  // 36
    m.DrawLV(c, false, true);
    for (int i = 0; i < 15; ++i) m.DrawLV(c, false, true);
    Target(m, 16384);  // back to the mark after 15 steps
    m.DrawLV(c, false, true);
    EXPECT_EQ(m.Motion().PeakHoldL, 0);
    for (int i = 0; i < 20; ++i) m.DrawLV(c, false, true);
    EXPECT_DOUBLE_EQ(m.Motion().PeakL, 36.0);  // a fresh hold of 20 steps
}

TEST(LevelMeter, DrawsBarsThenMarksAndOnlyWhatMoved) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 1000, 32768);  // 5 and 49
    m.DrawLV(c, false, true);
    const BarCopies l = BarCopy(MeterChannel::Left, 5), r = BarCopy(MeterChannel::Right, 49);
    // The right bar's unlit part is empty at 49.
    EXPECT_EQ(c.copies, (std::vector<StripCopy>{l.Unlit, l.Lit, r.Lit, PeakCopy(MeterChannel::Left, 5),
                                                 PeakCopy(MeterChannel::Right, 49)}));
    EXPECT_EQ(c.changed, 1);

    // Quiet: once everything has fallen and the marks are gone, a step draws nothing.
    for (int i = 0; i < 100; ++i) m.DrawLV(c, false, true);
    c.copies.clear();
    c.changed = 0;
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(m.DrawLV(c, false, true).Drawn);
    EXPECT_TRUE(c.copies.empty());
    EXPECT_EQ(c.changed, 0);

    // A new strip: everything is drawn again once.
    m.Invalidate();
    EXPECT_TRUE(m.DrawLV(c, false, true).Drawn);
    EXPECT_EQ(c.copies.size(), 4u);
}

TEST(LevelMeter, PeaksOffDrawsNoMarks) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 16384, 16384);
    const MeterStepResult r = m.DrawLV(c, false, false);
    EXPECT_EQ(r.Picture.MarkL, -1);
    EXPECT_EQ(r.Picture.MarkR, -1);
    EXPECT_EQ(c.copies.size(), 4u);  // the two bars only
    EXPECT_DOUBLE_EQ(m.Motion().PeakL, 36.0);  // marks still move in the state

    // Turning them on shows the marks at the next step.
    c.copies.clear();
    m.DrawLV(c, false, true);
    EXPECT_EQ(c.copies.size(), 6u);
}

TEST(LevelMeter, BusyCanvasKeepsTheTarget) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 16384);  // 36
    c.lockScript = {false};
    MeterStepResult r = m.DrawLV(c, false, true);
    EXPECT_TRUE(r.Busy);
    EXPECT_EQ(r.Picture.BarL, 36);  // the bar moved in the state
    EXPECT_TRUE(c.copies.empty());
    EXPECT_EQ(m.LevelL(), 36);  // still the target

    // Bars drawn, but the marks' lock is busy: the marks come with the next step.
    c.lockScript = {true, false};
    r = m.DrawLV(c, false, true);
    EXPECT_TRUE(r.Drawn);
    EXPECT_EQ(m.LevelL(), 0);
    EXPECT_EQ(c.copies.size(), 4u);
    c.copies.clear();
    m.DrawLV(c, false, true);
    EXPECT_EQ(c.copies.size(), 5u);  // left bar fell: both bars and the left mark
}

TEST(LevelMeter, ThemeLoadingMovesButNeverDraws) {
    MeterCore m;
    FakeCanvas c;
    Target(m, 16384);
    for (int i = 0; i < 3; ++i) {
        const MeterStepResult r = m.DrawLV(c, true, true);
        EXPECT_FALSE(r.Drawn);
        EXPECT_EQ(r.Picture.BarL, 36);  // the target stays, so the bar stays up
    }
    EXPECT_EQ(c.tries, 0);
    EXPECT_EQ(m.LevelL(), 36);
    EXPECT_DOUBLE_EQ(m.Motion().PeakL, 36.0);
    m.DrawLV(c, false, true);
    EXPECT_FALSE(c.copies.empty());
}

}  // namespace
}  // namespace tolvar
