/*
 * Computes where the videos stand in the strip, speaker view, grid and enlarged view, and how they
 * travel between two such arrangements. The functions keep no state: sizes go in and pixel
 * rectangles come out. ToRegion then turns a rectangle into fractions of the window, the form in
 * which the media classes take it. For an animation, PlanMotion pairs the old and new rectangles
 * once and MotionAt gives the region for each step. An all-zero rectangle means a place without a
 * video.
 */
#include "meetingui/video/VideoGridLayout.h"

#include <algorithm>
#include <cmath>

namespace videogrid {
namespace {

constexpr double kAspect = 1.3;
// Width to height of the block that holds the main video and its thumbnails. The next two are
// shares of that block's height; together they take about 0.908, and the rest separates main video
// and thumbnails.
constexpr double kSpeakerArea = 1.1015625;
constexpr double kThumbnail = 0.244140625;
constexpr double kLarge = 0.6640625;

int Trunc(double v) { return static_cast<int>(v); }

gdi::RECT At(int left, int top, int width, int height) {
  return gdi::RECT{left, top, left + width, top + height};
}

bool IsEmpty(const gdi::RECT& r) {
  return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// The point an entering or leaving video grows from or shrinks to: the
// centre of its rectangle moved to the nearest outer edge of the thumbnails.
void EdgePoint(const gdi::RECT& r, int minLeft, int maxRight, int cx, int cy, double& x,
               double& y) {
  // A zero bound means that there are no thumbnails. The leftmost one moves to x = 0 and the
  // rightmost to x = cx; a middle one, or a single one that is both, moves to the bottom edge y =
  // cy.
  x = (r.left + r.right) / 2.0;
  y = (r.top + r.bottom) / 2.0;
  if (minLeft != 0 && r.left <= minLeft && r.right != maxRight)
    x = 0;
  else if (maxRight != 0 && r.right >= maxRight && r.left != minLeft)
    x = cx;
  else
    y = cy;
}

}  // namespace

// Height comes first here, unlike the other functions. The 25 covers five gaps of at least 5. For
// height 200 and width 800, four cells of 234 do not fit; (800 - 25) / 4 = 193 gives a height of
// 148, so 168 is returned.
int StripHeightFor(int height, int width) {
  if (4 * Trunc((height - 20) * kAspect) + 25 <= width) return height;
  return Trunc(((width - 25) / 4) / kAspect) + 20;
}

Positions StripCells(int cx, int cy) {
  int h = cy - 20;
  int w = Trunc(h * kAspect);
  if (4 * w + 25 > cx) {
    w = (cx - 25) / 4;
    h = Trunc(w / kAspect);
  }
  // Spare width is shared among five gaps. In 800 by 168 the cells are 192 by 148, the gap is 32 /
  // 5 = 6, and the cells start at 6, 204, 402 and 600.
  const int gap = (cx - 4 * w) / 5;
  const int top = (cy - h) / 2;
  Positions p;
  for (int i = 0; i < 4; ++i) p[i] = At(gap * (i + 1) + w * i, top, w, h);
  return p;
}

// An eighth of the shorter side, but at least 135: 1080 gives 135 and 1440 gives 180. Multiplying
// before dividing keeps the integer result from falling to 0.
int BigMargin(int cx, int cy) { return std::max(135, std::min(cx, cy) * 135 / 1080); }

// Slot 0 is the main video and slots 1 to 3 follow occupied. Free slots keep their zero rectangle,
// which PlanMotion relies on to spot videos that enter or leave.
SpeakerView SpeakerCells(int cx, int cy, const std::array<bool, 3>& occupied) {
  const int s = BigMargin(cx, cy);
  const int n = static_cast<int>(std::count(occupied.begin(), occupied.end(), true));
  SpeakerView v{};
  if (n == 0) {
    int h = cy - 2 * s;
    int w = Trunc(h * kAspect);
    if (w > cx) {
      w = cx - 2 * s;
      h = Trunc(w / kAspect);
    }
    v.cells[0] = At((cx - w) / 2, (cy - h) / 2, w, h);
    v.videoBottom = v.cells[0].bottom;
    return v;
  }
  int w = cx - 2 * s;
  int h = Trunc(w / kSpeakerArea);
  if (h > cy - 2 * s) {
    h = cy - 2 * s;
    w = Trunc(h * kSpeakerArea);
  }
  const int x0 = (cx - w) / 2, y0 = (cy - h) / 2;
  const int th = Trunc(h * kThumbnail), tw = Trunc(th * kAspect);
  const int gap = (w - 3 * tw) / 2;
  // Centres the occupied thumbnails as a group. In 1920 by 1080 the block is 892 wide, a thumbnail
  // 256 and the gap 62; two thumbnails start 159 from the block's left edge, at 673 and 991.
  const int start = (w - (n - 1) * gap - n * tw) / 2;
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    if (!occupied[i]) continue;
    v.cells[i + 1] = At(x0 + start + k * (gap + tw), y0 + h - th, tw, th);
    ++k;
  }
  const int mh = Trunc(h * kLarge), mw = Trunc(mh * kAspect);
  v.cells[0] = At(x0 + (w - mw) / 2, y0, mw, mh);
  v.videoBottom = y0 + h;
  return v;
}

Positions GridCells(int cx, int cy) {
  // The 18 is made of 5 at either edge and 8 between the cells, hence the offsets 5 and 13 below.
  int ch = (cy - 18) / 2;
  int cw = Trunc(ch * kAspect);
  if (2 * cw + 18 > cx) {
    cw = (cx - 18) / 2;
    ch = Trunc(cw / kAspect);
  }
  const int x0 = (cx - 2 * cw - 18) / 2, y0 = (cy - 2 * ch - 18) / 2;
  return Positions{At(x0 + 5, y0 + 5, cw, ch), At(x0 + cw + 13, y0 + 5, cw, ch),
                   At(x0 + 5, y0 + ch + 13, cw, ch), At(x0 + cw + 13, y0 + ch + 13, cw, ch)};
}

// Fills the whole window and lets the excess hang over. In 1920 by 1080 the height becomes 1476
// and the top -198, so coordinates may be negative.
gdi::RECT EnlargedCell(int cx, int cy) {
  if (cx < kAspect * cy) {
    const int w = Trunc(kAspect * cy);
    return At((cx - w) / 2, 0, w, cy);
  }
  const int h = Trunc(cx / kAspect);
  return At(0, (cy - h) / 2, cx, h);
}

meeting::VideoRegion ToRegion(const gdi::RECT& cell, int cx, int cy, int layer) {
  meeting::VideoRegion r;
  r.flag = layer;
  // A window without size would mean dividing by zero; the region then carries only its layer.
  if (cx <= 0 || cy <= 0) return r;
  r.left = static_cast<float>(cell.left) / static_cast<float>(cx);
  r.right = static_cast<float>(cell.right) / static_cast<float>(cx);
  r.top = static_cast<float>(cell.top) / static_cast<float>(cy);
  r.bottom = static_cast<float>(cell.bottom) / static_cast<float>(cy);
  return r;
}

int LabelSize(int cellWidth) { return std::clamp(cellWidth / 20, 12, 70); }

std::array<Motion, 4> PlanMotion(const Positions& from, const Positions& to, bool speakerView,
                                 int cx, int cy) {
  int minLeft = 0, maxRight = 0;
  for (int i = 1; i < 4; ++i) {
    if (to[i].left != 0 && (minLeft == 0 || to[i].left < minLeft)) minLeft = to[i].left;
    if (to[i].right != 0 && to[i].right > maxRight) maxRight = to[i].right;
  }
  std::array<Motion, 4> motions{};
  for (int i = 0; i < 4; ++i) {
    Motion& m = motions[i];
    const gdi::RECT& a = from[i];
    const gdi::RECT& b = to[i];
    m = Motion{(a.left + a.right) / 2.0, (a.top + a.bottom) / 2.0, a.Width() / 2.0,
               a.Height() / 2.0,         (b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0,
               b.Width() / 2.0,          b.Height() / 2.0};
    // Growing from or shrinking to an edge is for the speaker view only; elsewhere the plain
    // centres and half sizes are used.
    if (!speakerView) continue;
    if (IsEmpty(a) && !IsEmpty(b)) {
      EdgePoint(b, minLeft, maxRight, cx, cy, m.fromX, m.fromY);
      m.fromHalfW = m.fromHalfH = 0;
    } else if (IsEmpty(b) && !IsEmpty(a)) {
      EdgePoint(a, minLeft, maxRight, cx, cy, m.toX, m.toY);
      m.toHalfW = m.toHalfH = 0;
    }
  }
  return motions;
}

meeting::VideoRegion MotionAt(const Motion& m, int step, int cx, int cy, int layer) {
  // The step is an angle in degrees: 0 gives the start, 90 the end. At 30 the sine is 0.5, so a
  // centre going from 100 to 300 is at 200; the motion slows towards its end.
  const double t = std::sin(step * 3.1415927 / 180.0);
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  const double x = mix(m.fromX, m.toX), y = mix(m.fromY, m.toY);
  const double hw = mix(m.fromHalfW, m.toHalfW), hh = mix(m.fromHalfH, m.toHalfH);
  meeting::VideoRegion r;
  r.flag = layer;
  if (cx <= 0 || cy <= 0) return r;
  r.left = static_cast<float>((x - hw) / cx);
  r.right = static_cast<float>((x + hw) / cx);
  r.top = static_cast<float>((y - hh) / cy);
  r.bottom = static_cast<float>((y + hh) / cy);
  return r;
}

}  // namespace videogrid
