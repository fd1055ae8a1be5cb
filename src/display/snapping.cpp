// Thread contract: see snapping.h.
#include "display/snapping.h"

#include <cstdlib>

namespace tolvar::snap {

namespace {

bool Near(int a, int b) { return std::abs(a - b) <= kSnapDistance; }

// Whether a and b, as spans [aLow, aHigh) and [bLow, bHigh), overlap or lie within the
// snap distance of each other.
bool SpansMeet(int aLow, int aHigh, int bLow, int bHigh) {
    return !(aHigh + kSnapDistance < bLow || bHigh < aLow - kSnapDistance);
}

// One axis of the move test: low/high are r's edges on that axis, oLow/oHigh o's.
bool SnapSpan(int& low, int& high, int oLow, int oHigh) {
    int shift;
    if (Near(low, oLow))
        shift = oLow - low;
    else if (Near(high, oHigh))
        shift = oHigh - high;
    else if (Near(low, oHigh))
        shift = oHigh - low;
    else if (Near(high, oLow))
        shift = oLow - high;
    else
        return false;
    low += shift;
    high += shift;
    return true;
}

// One axis of the edge snapping: each edge on its own.
void SnapSpanEdges(int& low, int& high, int oLow, int oHigh) {
    if (Near(low, oLow))
        low = oLow;
    else if (Near(low, oHigh))
        low = oHigh;
    if (Near(high, oHigh))
        high = oHigh;
    else if (Near(high, oLow))
        high = oLow;
}

}  // namespace

bool SnapHorizontally(Rect& r, const Rect& o) {
    if (!SpansMeet(r.top, r.bottom, o.top, o.bottom)) return false;
    return SnapSpan(r.left, r.right, o.left, o.right);
}

bool SnapVertically(Rect& r, const Rect& o) {
    if (!SpansMeet(r.left, r.right, o.left, o.right)) return false;
    return SnapSpan(r.top, r.bottom, o.top, o.bottom);
}

Rect SnapMove(Rect r, const Targets& targets) {
    for (bool (*test)(Rect&, const Rect&) : {SnapHorizontally, SnapVertically}) {
        if (targets.workArea && test(r, *targets.workArea)) continue;
        for (const Rect& o : targets.others)
            if (test(r, o)) break;
    }
    return r;
}

void MoveLoop::Start(int left, int top) {
    freeLeft_ = shownLeft_ = left;
    freeTop_ = shownTop_ = top;
}

Rect MoveLoop::Moving(const Rect& proposed, const Targets& targets) {
    freeLeft_ += proposed.left - shownLeft_;
    freeTop_ += proposed.top - shownTop_;
    const Rect r = SnapMove(proposed.MovedTo(freeLeft_, freeTop_), targets);
    shownLeft_ = r.left;
    shownTop_ = r.top;
    return r;
}

Rect SnapEdges(Rect c, const Rect& o) {
    if (SpansMeet(c.top, c.bottom, o.top, o.bottom)) SnapSpanEdges(c.left, c.right, o.left, o.right);
    if (SpansMeet(c.left, c.right, o.left, o.right)) SnapSpanEdges(c.top, c.bottom, o.top, o.bottom);
    return c;
}

Rect SnapSizing(const Rect& proposed, SizingEdge edge, const Targets& targets) {
    Rect c = proposed;
    if (targets.workArea) c = SnapEdges(c, *targets.workArea);
    for (const Rect& o : targets.others) c = SnapEdges(c, o);

    using E = SizingEdge;
    Rect p = proposed;
    if (edge == E::Left || edge == E::TopLeft || edge == E::BottomLeft) p.left = c.left;
    if (edge == E::Right || edge == E::TopRight || edge == E::BottomRight) p.right = c.right;
    if (edge == E::Top || edge == E::TopLeft || edge == E::TopRight) p.top = c.top;
    if (edge == E::Bottom || edge == E::BottomLeft || edge == E::BottomRight) p.bottom = c.bottom;
    return p;
}

}  // namespace tolvar::snap
