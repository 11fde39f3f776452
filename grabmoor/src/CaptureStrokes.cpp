/*
 * Keeps the drawing on a selection as a stack of full pictures, one per stroke, each the size of
 * the selection. Begin pushes a copy of the newest picture (or of the snapshot's region) and
 * drawing goes into that copy, so undo is just a pop. The brush draws during Continue; rectangles
 * and ellipses are shown by Preview on a throwaway copy and drawn for good in End.
 */
#include "grabmoor/CaptureStrokes.h"

#include <algorithm>
#include <cmath>

namespace grabmoor {

namespace {

bool Inside(const gdi::RECT& r, gdi::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

gdi::POINT Relative(const gdi::RECT& selection, gdi::POINT p) {
  return {p.x - selection.left, p.y - selection.top};
}

}  // namespace

// Draws the right half, then the left, row by row around the centre. For the box 10,10,50,30, a is
// 20, e is 10 and cx is 30, so the middle row reaches x 50 and x 10.
void DrawEllipseOutline(gdi::DC& dc, const gdi::RECT& box) {
  const int l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const int t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
  const int a = (r - l) / 2, cx = l + a, e = (b - t) / 2;
  if (e == 0) {
    // Too flat for the formula (it would divide by zero): a line.
    dc.MoveTo(l, t);
    dc.LineTo(r, t);
    return;
  }
  for (int side : {1, -1}) {
    dc.MoveTo(cx, t);
    for (int i = -e; i <= e; ++i) {
      const double f = 1.0 - static_cast<double>(i) * i / (static_cast<double>(e) * e);
      const int dx = static_cast<int>(a * std::sqrt(std::max(0.0, f)));
      dc.LineTo(cx + side * dx, t + e + i);
    }
  }
}

void CaptureStrokes::DrawFigure(gdi::DC& dc, int tool, gdi::POINT s, gdi::POINT p) const {
  dc.SelectPen(pen);
  if (tool == kRectangleTool) {
    dc.Polyline({s, {s.x, p.y}, p, {p.x, s.y}, s});
  } else if (tool == kEllipseTool) {
    DrawEllipseOutline(dc, {s.x, s.y, p.x, p.y});
  }
}

void CaptureStrokes::Begin(int tool, const gdi::Bitmap& snapshot, const gdi::RECT& selection,
                           gdi::POINT p) {
  gdi::Bitmap state = states_.empty() ? snapshot.CloneRect(selection) : states_.back().Clone();
  states_.push_back(std::move(state));
  stroking_ = false;
  start_ = kNoStart;
  if (tool == kRectangleTool || tool == kEllipseTool || tool == kBrushTool) start_ = p;
  if (tool == kBrushTool) brushAt_ = Relative(selection, p);
}

bool CaptureStrokes::Continue(int tool, const gdi::RECT& selection, gdi::POINT p) {
  // Points outside the selection are ignored and brushAt_ stays, so a brush that comes back in is
  // joined by a straight line to its last point inside.
  if (!Inside(selection, p) || (start_.x == kNoStart.x && start_.y == kNoStart.y) ||
      states_.empty())
    return false;
  stroking_ = true;
  if (tool == kBrushTool) {
    gdi::DC dc(&states_.back());
    dc.SelectPen(pen);
    dc.MoveTo(brushAt_.x, brushAt_.y);
    brushAt_ = Relative(selection, p);
    dc.LineTo(brushAt_.x, brushAt_.y);
  }
  return true;
}

gdi::Bitmap CaptureStrokes::Preview(int tool, const gdi::RECT& selection, gdi::POINT p) const {
  if (states_.empty()) return {};
  gdi::Bitmap copy = states_.back().Clone();
  gdi::DC dc(&copy);
  DrawFigure(dc, tool, Relative(selection, start_), Relative(selection, p));
  return copy;
}

void CaptureStrokes::End(int tool, const gdi::RECT& selection, gdi::POINT p) {
  if (start_.x == kNoStart.x && start_.y == kNoStart.y) return;
  if ((tool == kRectangleTool || tool == kEllipseTool) && !states_.empty()) {
    gdi::DC dc(&states_.back());
    DrawFigure(dc, tool, Relative(selection, start_), Relative(selection, p));
  }
  stroking_ = false;
  // A stroke ending where it began is dropped, a closed brush line included. The comparison needs
  // start_, so it must come before the reset below.
  if (p.x == start_.x && p.y == start_.y && !states_.empty()) states_.pop_back();
  start_ = kNoStart;
}

bool CaptureStrokes::Undo() {
  if (states_.empty()) return false;
  states_.pop_back();
  return true;
}

void CaptureStrokes::Clear() {
  states_.clear();
  stroking_ = false;
  start_ = kNoStart;
}

}  // namespace grabmoor
