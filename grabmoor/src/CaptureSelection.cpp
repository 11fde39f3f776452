/*
 * Freezes the screen, lists the window rectangles on it, and keeps the rectangle a user drags over
 * them. Press, DragTo and Release must come in that order: Press starts a new rectangle or, once
 * one is confirmed, grabs an edge or the inside; DragTo stretches or shifts it; Release puts its
 * corners in order and confirms it, taking the window under the pointer when nothing was dragged.
 * The two bar positions are then worked out from that rectangle and the screen size.
 */
#include "grabmoor/CaptureSelection.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

#include "gdi/DC.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace grabmoor {

// Corners are tried before single edges, because near a corner both an upright and a level edge
// are in reach. A lone edge counts only between its ends: the test on x alone also holds far above
// and below the rectangle.
int HitTestEdges(const gdi::RECT& r, int x, int y) {
  const bool left = std::abs(x - r.left) <= kEdgeReach, right = std::abs(x - r.right) <= kEdgeReach;
  const bool top = std::abs(y - r.top) <= kEdgeReach, bottom = std::abs(y - r.bottom) <= kEdgeReach;
  if (left && top) return kEdgeLeft | kEdgeTop;
  if (right && bottom) return kEdgeRight | kEdgeBottom;
  if (right && top) return kEdgeRight | kEdgeTop;
  if (left && bottom) return kEdgeLeft | kEdgeBottom;
  if (left) return r.top < y && y < r.bottom ? kEdgeLeft : 0;
  if (!right && top) return r.left < x && x < r.right ? kEdgeTop : 0;
  if (!right && bottom) return r.left < x && x < r.right ? kEdgeBottom : 0;
  if (right) return r.top < y && y < r.bottom ? kEdgeRight : 0;
  return 0;
}

gdi::Bitmap Dim(const gdi::Bitmap& snapshot) {
  gdi::Bitmap dimmed = snapshot.Clone();
  // Black at the constant alpha laid over the copy as one solid colour: a
  // black picture of the screen's size blended over it cost a second 8 MB
  // picture to fill and read per freeze.
  cairo_t* cr = cairo_create(dimmed.Surface());
  cairo_set_source_rgba(cr, 0, 0, 0, kDimAlpha / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  dimmed.MarkDirty();
  return dimmed;
}

FrozenScreen FreezeScreen() {
  FrozenScreen frozen;
  frozen.snapshot = ui::ReadDisplayScreen();
  frozen.dimmed = Dim(frozen.snapshot);
  return frozen;
}

namespace {

gdi::RECT Clamp(gdi::RECT r, gdi::SIZE screen) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, screen.cx);
  r.bottom = std::min(r.bottom, screen.cy);
  return r;
}

// Filters out just the windows whose four sides are all negative. One beyond the right border
// survives but comes out of Clamp reversed (2000..2400 on a 1920 screen gives 2000..1920), so
// FindWindowRect cannot hit it.
bool AllNegative(const gdi::RECT& r) {
  return r.left < 0 && r.top < 0 && r.right < 0 && r.bottom < 0;
}

// Children go in ahead of their parent, so that FindWindowRect, which takes the first hit, finds
// the innermost window. A hidden child is skipped with its whole subtree.
void AddDescendants(ui::HWND parent, gdi::SIZE screen, std::vector<gdi::RECT>& out) {
  for (ui::HWND child : ui::GetChildren(parent)) {
    gdi::RECT r{};
    if (!ui::IsWindowVisible(child) || !ui::GetWindowRect(child, &r) || AllNegative(r)) continue;
    AddDescendants(child, screen, out);
    out.push_back(Clamp(r, screen));
  }
}

}  // namespace

std::vector<gdi::RECT> CollectWindowRects(gdi::SIZE screen, ui::HWND exclude) {
  std::vector<gdi::RECT> rects;
  for (ui::HWND top : ui::GetTopLevelWindows()) {
    gdi::RECT r{};
    if (top == exclude || !ui::IsWindowVisible(top) || !ui::GetWindowRect(top, &r) ||
        AllNegative(r))
      continue;
    AddDescendants(top, screen, rects);
    rects.push_back(Clamp(r, screen));
  }
  // Other programs' windows (the X window tree) after our own.
  for (const gdi::RECT& r : ui::GetBackend().ForeignWindowRects())
    if (!AllNegative(r)) rects.push_back(Clamp(r, screen));
  return rects;
}

// The result points into the vector, so it holds only while that is left unchanged. Right and
// bottom are exclusive.
const gdi::RECT* FindWindowRect(const std::vector<gdi::RECT>& rects, gdi::POINT p) {
  for (const auto& r : rects) {
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return &r;
  }
  return nullptr;
}

bool CaptureSelection::Inside(gdi::POINT p) const {
  const int x0 = std::min(rect_.left, rect_.right), x1 = std::max(rect_.left, rect_.right);
  const int y0 = std::min(rect_.top, rect_.bottom), y1 = std::max(rect_.top, rect_.bottom);
  return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

void CaptureSelection::Press(gdi::POINT p) {
  last_ = p;
  if (confirmed_) {
    edges_ = HitTestEdges(rect_, p.x, p.y);
    moving_ = edges_ == 0 && Inside(p);
  } else {
    rect_ = {p.x, p.y, p.x, p.y};
  }
}

void CaptureSelection::DragTo(gdi::POINT p) {
  if (!confirmed_) {
    rect_.right = p.x;
    rect_.bottom = p.y;
    return;
  }
  if (edges_ != 0) {
    if (edges_ & kEdgeLeft) rect_.left = p.x;
    if (edges_ & kEdgeRight) rect_.right = p.x;
    if (edges_ & kEdgeTop) rect_.top = p.y;
    if (edges_ & kEdgeBottom) rect_.bottom = p.y;
    return;
  }
  if (!Inside(last_)) return;
  const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
  int left = rect_.left + p.x - last_.x, top = rect_.top + p.y - last_.y;
  // A 200 wide selection on a 1000 wide screen stops at left 800. The inner max keeps the upper
  // bound at 0 when the selection is wider than the screen, since std::clamp needs its bounds in
  // order.
  left = std::clamp(left, 0, std::max(0, screen_.cx - w));
  top = std::clamp(top, 0, std::max(0, screen_.cy - h));
  rect_ = {left, top, left + w, top + h};
  last_ = p;
}

void CaptureSelection::Release(gdi::POINT p, const std::vector<gdi::RECT>& windows) {
  moving_ = false;
  if (rect_.right != rect_.left && rect_.bottom != rect_.top) {
    rect_ = {std::min(rect_.left, rect_.right), std::min(rect_.top, rect_.bottom),
             std::max(rect_.left, rect_.right), std::max(rect_.top, rect_.bottom)};
    confirmed_ = true;
  }
  if (!confirmed_) {
    if (const gdi::RECT* found = FindWindowRect(windows, p)) {
      rect_ = *found;
      confirmed_ = true;
    }
  }
}

gdi::POINT CaptureSelection::ToolBarPosition(gdi::SIZE tb) const {
  const int x1 = std::max(rect_.left, rect_.right);
  const int y0 = std::min(rect_.top, rect_.bottom), y1 = std::max(rect_.top, rect_.bottom);
  int top;
  // Below the selection if it fits, else above, else inside at the bottom. With bottom 220 and a
  // bar 30 high on a 1000 high screen, 255 fits and top is 225.
  if (y1 + 5 + tb.cy < screen_.cy) {
    top = y1 + 5;
  } else if (y0 - tb.cy - 5 >= 0) {
    top = y0 - tb.cy - 5;
  } else {
    top = y1 - tb.cy - 5;
  }
  const int left = x1 - tb.cx > 0 ? x1 - tb.cx : 0;
  return {left, top};
}

gdi::POINT CaptureSelection::PenBarPosition(gdi::POINT at, gdi::SIZE tb, gdi::SIZE pen) const {
  int left = at.x;
  // With at.x 660, a 365 wide pen bar would pass the edge of a 1000 wide screen, so left becomes
  // 635.
  if (left + pen.cx > screen_.cx) left = screen_.cx - pen.cx;
  const int st = rect_.top;
  int top;
  if (at.y < st) {
    // The tool bar above the selection: the pen bar above the tool bar.
    top = at.y - pen.cy - 5;
    if (top <= 0) top = st + 5;
  } else if (at.y + tb.cy + pen.cy + 5 < screen_.cy) {
    top = at.y + tb.cy + 5;
  } else {
    top = st - pen.cy - 5;
    if (top <= 0) top = st + 5;
  }
  return {left, top};
}

}  // namespace grabmoor
