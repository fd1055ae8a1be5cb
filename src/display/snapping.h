// Window snapping rules: where a window lands when, while it is moved or sized, one of its
// edges comes within kSnapDistance pixels of an edge of the screen's work area or of
// another visible window of the program. Qt-free, so that every rule is tested on plain
// rectangles; the Qt side (magnet.h) only gathers the rectangles and moves the window.
// Thread contract: pure functions and small value types; any thread, no shared state.
#pragma once

#include <optional>
#include <vector>

namespace tolvar::snap {

// Two edges snap when they are this many pixels apart or less.
inline constexpr int kSnapDistance = 8;

// A window's frame in screen pixels as left, top, right, bottom, the right and bottom
// edges being one past the last pixel (so Width() is right - left, and a window docked to
// the right of another has left == the other's right). QRect's right() is one less.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The same size with its top-left corner at (x, y).
    Rect MovedTo(int x, int y) const { return {x, y, x + Width(), y + Height()}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What a window snaps to: the work area first, when there is one, then the other visible
// windows in the order the program made them.
struct Targets {
    std::optional<Rect> workArea;
    std::vector<Rect> others;
};

// The horizontal test of r against o: when the two overlap vertically (within the snap
// distance), the first rule that holds shifts r sideways: left onto left, right onto
// right, left onto o's right, right onto o's left. Returns whether a rule held (an edge
// already in place counts). The vertical test is the same turned by a quarter.
bool SnapHorizontally(Rect& r, const Rect& o);
bool SnapVertically(Rect& r, const Rect& o);

// Shifts r, never sizing it: horizontally to the work area or else to the first other
// window that takes it; then vertically the same way, the work area first again.
Rect SnapMove(Rect r, const Targets& targets);

// One move loop. The free position is where the window's top-left corner would be if it
// only followed the mouse; each proposal adds the mouse's movement since the last one to
// it, and the snapped result is what the window shows. So a snapped window stays put until
// the mouse has gone more than kSnapDistance past the edge, then jumps back under it.
class MoveLoop {
public:
    // The loop starts with the window's frame at (left, top).
    void Start(int left, int top);
    // `proposed` is the last shown frame moved by the mouse's movement since then. Returns
    // the frame to show.
    Rect Moving(const Rect& proposed, const Targets& targets);

    int FreeLeft() const { return freeLeft_; }
    int FreeTop() const { return freeTop_; }
    int ShownLeft() const { return shownLeft_; }
    int ShownTop() const { return shownTop_; }

private:
    int freeLeft_ = 0, freeTop_ = 0, shownLeft_ = 0, shownTop_ = 0;
};

// The edge or corner being dragged while a window is sized; the values are the window
// system's codes for them.
enum class SizingEdge { Left = 1, Right = 2, Top = 3, TopLeft = 4, TopRight = 5, Bottom = 6, BottomLeft = 7,
                        BottomRight = 8 };

// Edge snapping of c against o: each edge moves on its own, so c's size changes. Left and
// right first (when the two overlap vertically), then top and bottom with the new left
// and right.
Rect SnapEdges(Rect c, const Rect& o);

// Sizing: the edge snapping against the work area and then against every other window
// (each one is tried), of which only the dragged edges are taken over into `proposed`.
Rect SnapSizing(const Rect& proposed, SizingEdge edge, const Targets& targets);

}  // namespace tolvar::snap
