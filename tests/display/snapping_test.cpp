// The snapping rules on plain rectangles: the move snapping, the free position of a move
// loop, and the edge snapping of sizing with the edges each drag takes over.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/snapping.h"

namespace tolvar::snap {

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// A 1024x768 screen and a 400x200 main window on it.
constexpr Rect kWorkArea{0, 0, 1024, 768};
constexpr Rect kMain{300, 200, 700, 400};

struct MoveCase {
    std::string name;
    Rect r;
    std::vector<Rect> others;
    Rect expected;
};

TEST(SnapMove, Table) {
    const Rect tall{300, 500, 700, 760};   // reaches down near the work area's bottom
    const Rect above{296, 0, 600, 150};    // above kMain, its left edge 4 pixels further left
    const MoveCase cases[] = {
        {"docks below, left edges flush", {304, 405, 654, 605}, {kMain}, {300, 400, 650, 600}},
        {"docks below, left edges 9 apart stay apart", {309, 405, 659, 605}, {kMain}, {309, 400, 659, 600}},
        {"left edges before right edges", {305, 403, 697, 603}, {kMain}, {300, 400, 692, 600}},
        {"right edges when the left ones are out of reach", {320, 403, 697, 603}, {kMain}, {323, 400, 700, 600}},
        {"docks to the right", {706, 250, 906, 350}, {kMain}, {700, 250, 900, 350}},
        {"docks to the left", {95, 250, 295, 350}, {kMain}, {100, 250, 300, 350}},
        {"docks above", {300, 50, 500, 196}, {kMain}, {300, 54, 500, 200}},
        // The work area takes the left edge (kMain's left edge was in reach of the right
        // one too); kMain still takes the top.
        {"work area left, window below", {5, 404, 305, 604}, {kMain}, {0, 400, 300, 600}},
        {"window left, work area bottom", {704, 560, 904, 765}, {tall}, {700, 563, 900, 768}},
        {"an edge already on the work area stays there", {0, 300, 298, 400}, {{306, 0, 500, 768}},
         {0, 300, 298, 400}},
        // Facing edges 9 apart: neither the horizontal test (no vertical overlap within
        // the margin) nor the vertical one (too far) applies. At 8, both do.
        {"9 pixels below the window's corner", {703, 409, 903, 509}, {kMain}, {703, 409, 903, 509}},
        {"8 pixels below the window's corner", {703, 408, 903, 508}, {kMain}, {700, 400, 900, 500}},
        // Both windows are in reach; the first one in the list takes each axis.
        {"first window wins (main first)", {304, 155, 504, 195}, {kMain, above}, {300, 160, 500, 200}},
        {"first window wins (other first)", {304, 155, 504, 195}, {above, kMain}, {296, 150, 496, 190}},
        {"nothing in reach", {500, 500, 600, 600}, {kMain}, {500, 500, 600, 600}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapMove(c.r, Targets{kWorkArea, c.others}), c.expected);
    }
}

TEST(SnapMove, WithoutAWorkAreaOnlyWindowsCount) {
    const Rect nearCorner{3, 5, 203, 105};
    EXPECT_EQ(SnapMove(nearCorner, Targets{kWorkArea, {kMain}}), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(SnapMove(nearCorner, Targets{std::nullopt, {kMain}}), nearCorner);
}

// A 200x100 window dragged sideways near the work area's left edge, one mouse movement at a
// time, as the drag loop feeds it: each proposal is the shown frame moved by the mouse.
TEST(MoveLoop, FreePositionHoldsASnapUpTo8PixelsAndLetsGoAt9) {
    const Targets targets{kWorkArea, {}};
    MoveLoop loop;
    loop.Start(100, 300);
    struct Step {
        int dx, freeLeft, shownLeft;
    } steps[] = {
        {-95, 5, 0},  // 5 pixels from the edge: jumps onto it
        {3, 8, 0},    // the mouse goes on, the window stays
        {1, 9, 9},    // 9: loose, back under the mouse
        {-1, 8, 0},   // and caught again
        {-8, 0, 0},
        {-8, -8, 0},  // past the edge, within reach
        {-1, -9, -9},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.freeLeft);
        const Rect shown{loop.ShownLeft(), loop.ShownTop(), loop.ShownLeft() + 200, loop.ShownTop() + 100};
        const Rect r = loop.Moving(shown.MovedTo(shown.left + s.dx, shown.top), targets);
        EXPECT_EQ(loop.FreeLeft(), s.freeLeft);
        EXPECT_EQ(r, (Rect{s.shownLeft, 300, s.shownLeft + 200, 400}));
        EXPECT_EQ(loop.ShownLeft(), s.shownLeft);
    }
    // The same holds on the other axis, near another window.
    loop.Start(100, 600);
    const Rect shown{100, 600, 300, 700};
    EXPECT_EQ(loop.Moving(shown.MovedTo(100, 406), Targets{kWorkArea, {kMain}}), (Rect{100, 400, 300, 500}));
    EXPECT_EQ(loop.FreeTop(), 406);
}

TEST(SnapSizing, OnlyTheDraggedEdgesAreTaken) {
    // Every edge is in reach of the work area's; the edge snapping alone would take the
    // whole of it.
    const Rect proposed{5, 4, 1019, 763};
    const Targets targets{kWorkArea, {}};
    EXPECT_EQ(SnapEdges(proposed, kWorkArea), kWorkArea);
    struct Case {
        SizingEdge edge;
        Rect expected;
    } cases[] = {
        {SizingEdge::Left, {0, 4, 1019, 763}},        {SizingEdge::Right, {5, 4, 1024, 763}},
        {SizingEdge::Top, {5, 0, 1019, 763}},         {SizingEdge::TopLeft, {0, 0, 1019, 763}},
        {SizingEdge::TopRight, {5, 0, 1024, 763}},    {SizingEdge::Bottom, {5, 4, 1019, 768}},
        {SizingEdge::BottomLeft, {0, 4, 1019, 768}},  {SizingEdge::BottomRight, {5, 4, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        EXPECT_EQ(SnapSizing(proposed, c.edge, targets), c.expected);
    }
}

TEST(SnapSizing, BottomRightCorner) {
    const Rect window{100, 100, 500, 300};  // its left and top edges near the proposal's
    const Rect below{50, 505, 400, 700};
    struct Case {
        std::string name;
        Rect proposed;
        std::vector<Rect> others;
        Rect expected;
    } cases[] = {
        {"both edges onto the work area", {100, 100, 1019, 763}, {}, {100, 100, 1024, 768}},
        {"9 pixels short: nothing", {100, 100, 1015, 759}, {}, {100, 100, 1015, 759}},
        // Every target is tried: the right edge goes to the work area, the bottom edge to
        // the window below.
        {"work area and a window", {100, 100, 1020, 503}, {below}, {100, 100, 1024, 505}},
        // The left and top edges sit near the other window's but are not dragged.
        {"left and top stay", {window.left + 3, window.top - 5, 1021, 766}, {window},
         {window.left + 3, window.top - 5, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapSizing(c.proposed, SizingEdge::BottomRight, Targets{kWorkArea, c.others}), c.expected);
    }
}

}  // namespace
}  // namespace tolvar::snap
