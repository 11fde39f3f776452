/*
 * Draws, edits, stores and transmits whiteboard figures that are defined by two corners and two
 * shape parameters. The frame class turns the corners, shape number and parameters into a cached
 * outline, and drawing, hit testing and bounds work from that outline, so a change to these values
 * must be followed by a rebuild. Mouse handling picks a handle in the hit test, moves it in local
 * coordinates, and recentres the corners on the local origin at the end of a drag. The custom
 * class adds fill, font and text, places the text inside each shape, and converts itself to
 * network records and archives.
 */
#include "whiteboard/FrameObjects.h"

#include <algorithm>
#include <cmath>

#include "StrokeForms.h"
#include "gdi/PlusShapes.h"
#include "mfc/Archive.h"
#include "network/session/WhiteBoardRecordText.h"
#include "os/CodePage.h"
#include "whiteboard/Compression.h"

using namespace whiteboard;
using gdi::plus::Color;
using gdi::plus::Pen;
using gdi::plus::SolidBrush;

namespace {

constexpr double kPi = 3.141592653589793;

// The row index is the shape number, so rows must stay in step with the cases in BuildOutline and
// with kMaxShape. A row holds the default p and q, then the range of p, then the range of q. Equal
// limits pin a parameter: row 5 keeps q at 0, so its handle slides only sideways, and row 9 keeps
// p at 0.5.
const XToolFrame::ShapeLimits kLimits[] = {
    {0.5f, 0.5f, 0, 0.5f, 0, 0.5f},                  // 0
    {0.15f, 0.75f, 0, 1, 0.2f, 1},                   // 1
    {0.15f, 0.75f, 0, 1, 0.2f, 1},                   // 2
    {0.15f, 0.75f, 0, 1, 0.2f, 1},                   // 3
    {0.25f, 0, 0, 0.5f, 0, 0.499f},                  // 4
    {0.25f, 0, 0, 0.5f, 0, 0},                       // 5
    {0.25f, 0.25f, 0.001f, 0.5f, 0.001f, 0.5f},      // 6
    {0.25f, 0.25f, 0.005f, 0.495f, 0.005f, 0.495f},  // 7
    {0.25f, 0.25f, 0, 0.5f, 0, 0.5f},                // 8
    {0.5f, 0.25f, 0.5f, 0.5f, 0, 1},                 // 9
    {0.75f, 0.25f, 0, 1, 0, 0.95f},                  // 10
    {0.25f, 0.25f, 0, 1, 0, 1},                      // 11
    {0.75f, 0.25f, 0, 1, 0, 1},                      // 12
    {0.08f, 0.3f, 0.01f, 0.49f, 0.01f, 0.49f},       // 13
    {0.5f, 0.3f, 0, 0.5f, 0, 0.5f},                  // 14
    {0.5f, 0.5f, 0.05f, 1, 0, 1},                    // 15
    {0.25f, 0.5f, 0.01f, 0.5f, 0.01f, 0.5f},         // 16
    {0.25f, 0.5f, 0.01f, 0.5f, 0.01f, 0.5f},         // 17
    {0.5f, 0.375f, 0, 0.5f, 0, 0.5f},                // 18
};

float Clamp(float v, float lo, float hi) {
  // std::clamp would pass a NaN straight through, because its comparisons with NaN are false. NaN
  // and both infinities therefore end at the lower limit, and the outline is never built from
  // them.
  if (!std::isfinite(v)) return lo;
  return std::clamp(v, lo, hi);
}

// AngleTo of a local point seen from the local origin (0 up, clockwise).
double AngleFromOrigin(PointF p) {
  double angle;
  if (p.X == 0) {
    // A zero X would divide by zero below. Y grows downwards, so a point below the origin lies at
    // 180 and the origin itself also gives 180.
    angle = p.Y >= 0 ? 180 : 0;
  } else {
    angle = 90 - std::atan(-double(p.Y) / p.X) * 180 / 3.1415926;
    // The arctangent covers only the right half. The left half is reached by adding 180: (-1, 1)
    // gives 90 - 45 + 180 = 225, which is down and to the left.
    if (p.X < 0) angle += 180;
  }
  return NormalizeDegrees(angle);
}

void AddPie(GraphicsPath& path, const RectF& r, float start, float sweep) {
  path.StartFigure();
  // A line from the centre to itself puts the centre into the figure, so the arc is joined to it
  // by one radius and CloseFigure draws the other.
  path.AddLine(PointF(r.X + r.Width / 2, r.Y + r.Height / 2),
               PointF(r.X + r.Width / 2, r.Y + r.Height / 2));
  path.AddArc(r, start, sweep);
  path.CloseFigure();
}

}  // namespace

// ---- XToolFrame

const XToolFrame::ShapeLimits& XToolFrame::Limits(int shape) {
  // The clamp keeps a shape number outside the table from reading beyond it.
  return kLimits[std::clamp(shape, 0, kMaxShape)];
}

XToolFrame::XToolFrame() { BuildOutline(); }

// Rebuilds the cached outline and its bounds from the corners, shape and parameters. The corners
// may come in either order, so most cases use the sorted box x0..x1, y0..y1. The parameters are
// clamped only for the drawing; p_ and q_ themselves stay as they are.
void XToolFrame::BuildOutline() {
  outline_.Reset();
  // Alternate filling leaves the inner figure of shapes 16 and 17 as a hole. PageArea switches to
  // winding so that the hole still counts as part of the object.
  outline_.SetFillMode(gdi::plus::FillModeAlternate);
  const ShapeLimits& lim = Limits(shape_);
  const float p = Clamp(p_, lim.minP, lim.maxP), q = Clamp(q_, lim.minQ, lim.maxQ);
  const float x0 = std::min(c1_.X, c2_.X), x1 = std::max(c1_.X, c2_.X);
  const float y0 = std::min(c1_.Y, c2_.Y), y1 = std::max(c1_.Y, c2_.Y);
  const float w = x1 - x0, h = y1 - y0, wp = w * p, hq = h * q, hp = h * p;
  GraphicsPath& o = outline_;
  auto lines = [&](std::initializer_list<PointF> pts) {
    o.AddLines(std::span(pts.begin(), pts.size()));
  };
  auto polygon = [&](std::initializer_list<PointF> pts) {
    o.AddPolygon(std::span(pts.begin(), pts.size()));
  };
  switch (shape_) {
    case 0:
      polygon({c1_, {c2_.X, c1_.Y}, c2_, {c1_.X, c2_.Y}});
      break;
    case 1:
      // A box of height hq with a tail whose tip is at (x0 + wp, y1). The tail's root is 0.2w wide
      // and follows the tip at 0.7 of its travel, so it stays between 0.05w and 0.95w. With w =
      // 200 and p = 0.15 the tip is 30 from the left and the root spans 31 to 71.
      lines({{x0, y0},
             {x1, y0},
             {x1, y0 + hq},
             {x0 + 0.7f * wp + 0.25f * w, y0 + hq},
             {x0 + wp, y1},
             {x0 + 0.7f * wp + 0.05f * w, y0 + hq},
             {x0, y0 + hq},
             {x0, y0}});
      break;
    case 2:
      o.AddArc(RectF(x1 - w / 10, y0, w / 10, h / 10), 270, 90);
      o.AddArc(RectF(x1 - w / 10, y0 + hq - h / 10, w / 10, h / 10), 0, 90);
      lines({{x0 + 0.7f * wp + 0.25f * w, y0 + hq},
             {x0 + wp, y1},
             {x0 + 0.7f * wp + 0.05f * w, y0 + hq}});
      o.AddArc(RectF(x0, y0 + hq - h / 10, w / 10, h / 10), 90, 90);
      o.AddArc(RectF(x0, y0, w / 10, h / 10), 180, 90);
      o.CloseFigure();
      break;
    case 3: {
      const PointF tip(x0 + wp, y1);
      o.AddLine(tip, PointF(tip.X + 0.1f, tip.Y - 0.1f));
      // AngleFromOrigin counts from the top while arcs count from the right, a difference of 90
      // degrees. Subtracting only 80 starts the arc 10 degrees past the tip, and the 340 degree
      // sweep leaves a 20 degree gap around it. For a tip straight down, 180 becomes 100 and the
      // arc ends at 80, with the gap centred on 90.
      o.AddArc(RectF(x0, y0, w, hq), static_cast<float>(AngleFromOrigin(tip) - 80), 340);
      o.CloseFigure();
      break;
    }
    case 4:
      polygon({{x0 + wp, y0 + hq}, {x1, y0}, {x1 - wp, y1 - hq}, {x0, y1}});
      break;
    case 5:
      polygon({{x0 + wp, y0}, {x1 - wp, y0}, {x1, y1}, {x0, y1}});
      break;
    case 6:
      // The corner arcs have radii wp and hq. At p = q = 0.5 the four quarters meet and form a
      // full ellipse. A box with no width or height has no arcs to draw, so it falls back to a
      // plain polygon.
      if (wp > 0 && hq > 0) {
        o.AddArc(RectF(x1 - 2 * wp, y0, 2 * wp, 2 * hq), 270, 90);
        o.AddArc(RectF(x1 - 2 * wp, y1 - 2 * hq, 2 * wp, 2 * hq), 0, 90);
        o.AddArc(RectF(x0, y1 - 2 * hq, 2 * wp, 2 * hq), 90, 90);
        o.AddArc(RectF(x0, y0, 2 * wp, 2 * hq), 180, 90);
        o.CloseFigure();
      } else {
        polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
      }
      break;
    case 7:
      // The union of the two bars, traced as one outline.
      polygon({{x0 + wp, y0},
               {x1 - wp, y0},
               {x1 - wp, y0 + hq},
               {x1, y0 + hq},
               {x1, y1 - hq},
               {x1 - wp, y1 - hq},
               {x1 - wp, y1},
               {x0 + wp, y1},
               {x0 + wp, y1 - hq},
               {x0, y1 - hq},
               {x0, y0 + hq},
               {x0 + wp, y0 + hq}});
      break;
    case 8:
      // These arcs are centred on the corners of the box and sweep backwards, so they cut into the
      // shape where case 6 rounds it outwards.
      o.AddArc(RectF(x0 - wp, y0 - hq, 2 * wp, 2 * hq), 90, -90);
      o.AddLine(PointF(x1 - wp, y0), PointF(x1 - wp, y0));
      o.AddArc(RectF(x1 - wp, y0 - hq, 2 * wp, 2 * hq), 180, -90);
      o.AddLine(PointF(x1, y1 - hq), PointF(x1, y1 - hq));
      o.AddArc(RectF(x1 - wp, y1 - hq, 2 * wp, 2 * hq), 270, -90);
      o.AddLine(PointF(x0 + wp, y1), PointF(x0 + wp, y1));
      o.AddArc(RectF(x0 - wp, y1 - hq, 2 * wp, 2 * hq), 360, -90);
      o.AddLine(PointF(x0, y0 + hq), PointF(x0, y0 + hq));
      o.CloseFigure();
      break;
    case 9:
      // The body starts along the front edge of the top ellipse, so it does not overlap the
      // ellipse added after it. An overlap would be left unfilled by the alternate mode.
      o.AddArc(RectF(x0, y0, w, hq), 180, -180);
      o.AddArc(RectF(x0, y1 - hq / 2, w, hq), 0, 180);
      o.CloseFigure();
      o.AddEllipse(RectF(x0, y0, w, hq));
      break;
    case 10:
      // Front, top and side are separate figures, so the edges they share are drawn as lines.
      // GetTextRect uses the same three faces.
      o.AddRectangle(RectF(x0, y0 + hq, wp, h - hq));
      polygon({{x0, y0 + hq}, {x1 - wp, y0}, {x1, y0}, {x0 + wp, y0 + hq}});
      polygon({{x0 + wp, y0 + hq}, {x1, y0}, {x1, y1 - hq}, {x0 + wp, y1}});
      break;
    case 11:
      lines({{x0, y0}, {x0 + wp, y0 + hq}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
      o.StartFigure();
      polygon({{x0, y0}, {x0 + wp, y0 + hq}, {x1, y0}});
      break;
    case 12:
      polygon({{x0, y0}, {x0 + wp, y0}, {x0 + wp, y0 + hq}, {x1, y0 + hq}, {x1, y1}, {x0, y1}});
      polygon({{x0 + wp, y0}, {x0 + wp, y0 + hq}, {x1, y0 + hq}});
      break;
    case 13: {
      // The number of corners grows with p, and outer and inner corners alternate, so an odd count
      // is raised to the next even one. The default p = 0.08 gives 10.52, cut to 10, which is a
      // star with five points. The limits of p allow 4 to 50 corners.
      int n = static_cast<int>(97 - 94 * (1 - p));
      if (n % 2) ++n;
      const double cx = x0 + w / 2.0, cy = y0 + h / 2.0, rx = w / 2.0, ry = h / 2.0;
      // Subtracting a quarter turn puts corner 0 at the top.
      auto alpha = [&](int k) { return 2 * kPi * k / n - kPi / 2; };
      for (int i = 0; i < n; i += 2) {
        o.AddLine(PointF(float(cx + rx * std::cos(alpha(i))), float(cy + ry * std::sin(alpha(i)))),
                  PointF(float(cx + (1 - 2 * q) * rx * std::cos(alpha(i + 1))),
                         float(cy + (1 - 2 * q) * ry * std::sin(alpha(i + 1)))));
      }
      o.CloseFigure();
      break;
    }
    case 14: {
      o.StartFigure();
      // The curves run from the notch at (x0 + wp, y0 + hq) over the right lobe down to the tip at
      // (x0 + wp, y1), then back up over the left lobe to the notch. Moving p shifts notch and tip
      // together.
      o.AddBezier({x0 + wp, y0 + hq}, {x0 + wp, y0 + hq / 3}, {x1 - 0.75f * (w - wp), y0},
                  {x1 - 0.5f * (w - wp), y0});
      o.AddBezier({x1 - 0.5f * (w - wp), y0}, {x1 - 0.25f * (w - wp), y0}, {x1, y0 + hq / 3},
                  {x1, y0 + hq});
      o.AddBezier({x1, y0 + hq}, {x1, y1 - (h - hq) / 3}, {x0 + wp, y1 - 0.25f * (h - hq)},
                  {x0 + wp, y1});
      o.StartFigure();
      o.AddBezier({x0 + wp, y1}, {x0 + wp, y1 - 0.25f * (h - hq)}, {x0, y1 - (h - hq) / 3},
                  {x0, y0 + hq});
      o.AddBezier({x0, y0 + hq}, {x0, y0 + hq / 3}, {x0 + 0.25f * wp, y0}, {x0 + 0.5f * wp, y0});
      o.AddBezier({x0 + 0.5f * wp, y0}, {x0 + 0.75f * wp, y0}, {x0 + wp, y0 + hq / 3},
                  {x0 + wp, y0 + hq});
      break;
    }
    case 15:
      // Both arcs are left halves of ellipses centred on x = x1, so they meet at the top and
      // bottom right corners of the box. The second runs backwards to return to the start, and p
      // sets how thick the crescent is at its middle.
      o.AddArc(RectF(x0, y0, 2 * w, h), 90, 180);
      o.AddArc(RectF(x0 + wp, y0, 2 * (w - wp), h), 270, -180);
      break;
    case 16:
      o.AddEllipse(RectF(x0, y0, w, h));
      // The inset uses p in both directions, through wp and hp, so q has no effect on shapes 16
      // and 17.
      o.AddEllipse(RectF(x0 + wp, y0 + hp, w - 2 * wp, h - 2 * hp));
      break;
    case 17:
      o.AddRectangle(RectF(x0, y0, w, h));
      o.AddRectangle(RectF(x0 + wp, y0 + hp, w - 2 * wp, h - 2 * hp));
      break;
    case 18:
      // Both parameters run from 0 to 0.5, and 720 turns that into 0 to 360 degrees. The defaults
      // 0.5 and 0.375 give a start of 360 and a sweep of 270, three quarters of a pie.
      AddPie(o, RectF(x0, y0, w, h), 720 * p, 720 * q);
      break;
  }
  outlineBounds_ = PointBounds(o.GetPathPoints());
}

// Without reset the parameters keep their values, and BuildOutline clamps them to the new shape's
// limits. With reset the result tells whether the shape is other than 0, so false does not mean
// that shape 0 was refused.
bool XToolFrame::SetShapeType(int shape, bool reset) {
  if (reset) {
    skew_ = PointF();
    shearX_ = shearY_ = 0;
  }
  if (shape < 0 || shape > kMaxShape) return false;
  shape_ = shape;
  if (reset) {
    p_ = Limits(shape).defaultP;
    q_ = Limits(shape).defaultQ;
    BuildOutline();
    return shape != 0;
  }
  BuildOutline();
  return true;
}

// Gives handle positions in local coordinates. Handles 0 to 3 are the corners as stored, which
// need not be sorted, while handle 4 shows p and q as a fraction of the sorted box. A number not
// listed yields the skew point.
PointF XToolFrame::HandlePoint(int handle) const {
  const float x0 = std::min(c1_.X, c2_.X), y0 = std::min(c1_.Y, c2_.Y);
  switch (handle) {
    case 0:
      return c1_;
    case 1:
      return c2_;
    case 2:
      return PointF(c2_.X, c1_.Y);
    case 3:
      return PointF(c1_.X, c2_.Y);
    case 4:
      return PointF(x0 + std::fabs(c2_.X - c1_.X) * p_, y0 + std::fabs(c2_.Y - c1_.Y) * q_);
    case kRotationHandle:
      return PointF(0, -50);
    default:
      return skew_;
  }
}

bool XToolFrame::HitBounds(RectF& local, bool& turns) const {
  local = outlineBounds_;
  turns = true;
  return true;
}

GraphicsPath XToolFrame::PageArea() const {
  GraphicsPath area = outline_;
  area.SetFillMode(gdi::plus::FillModeWinding);
  area.Transform(GetTransform());
  return area;
}

bool XToolFrame::IsInArea(const RectF& rect) {
  return gdi::plus::FillIntersectsRect(PageArea(), rect);
}

// Besides answering, this sets handle_, which the mouse handlers use to choose between moving a
// handle and moving the whole object (-1). The first hit wins, so the order decides which of
// several overlapping handles is taken. Handle 4 is left out for shape 0, where DrawHandles does
// not show it.
bool XToolFrame::HitTest(PointF point, int mode) {
  const Matrix m = GetTransform();
  if (mode == kModeSelectedAlone) {
    std::vector<int> order{kRotationHandle};
    if (HasShear()) order.push_back(kSkewHandle);
    for (int i = shape_ != 0 ? 4 : 3; i >= 0; --i) order.push_back(i);
    for (int i : order)
      if (HitHandle(m, HandlePoint(i), handle_ == i, point)) {
        handle_ = i;
        return true;
      }
  }
  handle_ = -1;
  return PageArea().IsVisible(point);
}

void XToolFrame::MoveNode(int handle, float x, float y, int inProgress) {
  // Rotation is worked out from the page point, because converting to local coordinates would
  // already take the current rotation into account.
  if (handle == kRotationHandle) {
    rotation_ = AngleTo(x, y);
    BuildOutline();
    return;
  }
  const PointF p = PageToLocal(PointF(x, y));
  switch (handle) {
    case 0:
      c1_ = p;
      break;
    case 1:
      c2_ = p;
      break;
    case 2:
      c1_.Y = p.Y;
      c2_.X = p.X;
      break;
    case 3:
      c1_.X = p.X;
      c2_.Y = p.Y;
      break;
    case 4: {
      const float w = std::fabs(c2_.X - c1_.X), h = std::fabs(c2_.Y - c1_.Y);
      const ShapeLimits& lim = Limits(shape_);
      // A box without width or height has no fraction to compute, so the parameter keeps its last
      // value and a division by zero is avoided.
      if (w > 0) p_ = Clamp((p.X - std::min(c1_.X, c2_.X)) / w, lim.minP, lim.maxP);
      if (h > 0) q_ = Clamp((p.Y - std::min(c1_.Y, c2_.Y)) / h, lim.minQ, lim.maxQ);
      break;
    }
    case kSkewHandle:
      skew_ = p;
      // The shear comes from the handle's distance to the origin, with the axes crossed: a handle
      // at (40, 50) gives shearX_ 0.5 and shearY_ 0.2.
      shearX_ = p.Y / 100;
      shearY_ = p.X / 200;
      break;
    default:
      return;
  }
  // Recentring moves the origin that local coordinates are measured from, so it waits for the end
  // of the drag. Until then only the outline follows the pointer.
  if (handle <= 4 && !inProgress) {
    Normalize();
  } else {
    BuildOutline();
  }
}

void XToolFrame::DrawHandles(Graphics& g, int mode) {
  for (int i = 0; i < 4; ++i) DrawHandleSquare(g, HandlePoint(i), handle_ == i);
  const Pen black(Color(0xFF000000), 1);
  if (shape_ != 0) {
    const PointF a = HandlePoint(4);
    // The half diagonal of the diamond is 4, or 8.8 while the handle is the active one.
    const float s = (handle_ == 4 ? 11 : 5) * 0.8f;
    const PointF diamond[4] = {{a.X, a.Y - s}, {a.X + s, a.Y}, {a.X, a.Y + s}, {a.X - s, a.Y}};
    g.FillPolygon(SolidBrush(Color(0xFFFFFF00)), diamond);
    g.DrawPolygon(black, diamond);
    if (mode == kModeSelectedAlone) DrawRotationHandle(g, handle_ == kRotationHandle);
  }
  if (HasShear()) {
    g.DrawLine(black, PointF(0, 0), skew_);
    const float r = handle_ == kSkewHandle ? 6 : 4;
    const RectF circle(skew_.X - r, skew_.Y - r, 2 * r, 2 * r);
    g.FillEllipse(SolidBrush(Color(0xFFFC7C00)), circle);
    g.DrawEllipse(black, circle);
  }
}

void XToolFrame::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    c1_ = c2_ = point;
    BuildOutline();
  }
  XToolDraw::OnLButtonDown(page, flags, point);
}

void XToolFrame::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    // While the object is being created the second corner follows the pointer. Afterwards handle_
    // from the last hit test decides between shifting the whole object and moving one handle.
    c2_ = point;
  } else if (handle_ == -1) {
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  } else {
    MoveNode(handle_, point.X, point.Y, 1);
  }
  BuildOutline();
  XTool::OnMouseMove(page, flags, point);
}

void XToolFrame::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    Normalize();
  } else if (handle_ >= 0) {
    MoveNode(handle_, point.X, point.Y, 0);
  }
  XToolDraw::OnLButtonUp(page, flags, point);
}

// Moves the middle of the box to the local origin and shifts the origin by the same amount.
// Corners (0, 0) and (200, 100) become (-100, -50) and (100, 50), and the origin moves by (100,
// 50).
void XToolFrame::Normalize() {
  const PointF c((c1_.X + c2_.X) / 2, (c1_.Y + c2_.Y) / 2);
  if (c.X != 0 || c.Y != 0) {
    c1_ = PointF(c1_.X - c.X, c1_.Y - c.Y);
    c2_ = PointF(c2_.X - c.X, c2_.Y - c.Y);
    MoveOrigin(c);
  }
  BuildOutline();
}

void XToolFrame::GetBounds(RectF& rect, bool transformed) const {
  const float xs[2] = {std::trunc(c1_.X), std::trunc(c2_.X)};
  const float ys[2] = {std::trunc(c1_.Y), std::trunc(c2_.Y)};
  rect = RectF(std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::fabs(xs[1] - xs[0]),
               std::fabs(ys[1] - ys[0]));
  if (transformed) rect = TransformedBounds(rect, GetTransform());
  if (HasShear()) {
    // Both growths are computed before the rectangle changes, so neither feeds into the other.
    // Half goes to each side: with shearX_ 0.5 a height of 100 adds 50 to the width and moves X
    // left by 25.
    const float growW = std::fabs(shearX_ * rect.Height), growH = std::fabs(shearY_ * rect.Width);
    rect.Width += growW;
    rect.Height += growH;
    rect.X -= growW / 2;
    rect.Y -= growH / 2;
  }
}

void XToolFrame::FillMoveNodeEx(std::vector<uint8_t>& record) const {
  XToolDraw::FillMoveNodeEx(record);
  // The order of these points is the record's layout and must match ReadMoveNodeEx. The parameters
  // travel as a point, and the shear is appended only when there is one.
  std::vector<PointF> points{c1_, c2_, PointF(p_, q_), spare_, skew_};
  if (HasShear()) points.emplace_back(shearX_, shearY_);
  FillNodePoints(record, points);
}

bool XToolFrame::ReadMoveNodeEx(std::span<const uint8_t> record) {
  std::vector<PointF> points{c1_, c2_, PointF(p_, q_), spare_, skew_};
  if (HasShear()) points.emplace_back(shearX_, shearY_);
  // The points are read into a local list, and the fields of this class are assigned only after
  // both parts were accepted. A refused record leaves corners, parameters and skew alone.
  if (!ReadNodePoints(record, points) || !XToolDraw::ReadMoveNodeEx(record)) return false;
  c1_ = points[0];
  c2_ = points[1];
  p_ = points[2].X;
  q_ = points[2].Y;
  spare_ = points[3];
  skew_ = points[4];
  if (HasShear()) {
    shearX_ = points[5].X;
    shearY_ = points[5].Y;
  }
  BuildOutline();
  return true;
}

// Resizes about the middle of the box and ignores the first two arguments. The factor is adjusted
// so that the width ends between 100 and 1600, and the height follows the same factor. A 50 by 30
// box scaled by 1.2 would be 60 wide, so the factor becomes 2 and the box ends at 100 by 60.
void XToolFrame::Scale(float, float, float factor) {
  if (factor == 1 || !std::isfinite(factor)) return;
  const float W = std::fabs(c2_.X - c1_.X), H = std::fabs(c2_.Y - c1_.Y);
  // An empty box cannot be scaled, and a zero width would divide by zero below.
  if (W <= 0 || H <= 0) return;
  if (factor * W < 100) factor = 100 / W;
  if (factor * W > 1600) factor = 1600 / W;
  const float dW = factor * W - W, dH = factor * H - H;
  // References pick whichever corner lies on each side, so the corners grow outwards and keep
  // their stored order.
  PointF& right = c1_.X > c2_.X ? c1_ : c2_;
  PointF& left = c1_.X > c2_.X ? c2_ : c1_;
  right.X += dW / 2;
  left.X -= dW / 2;
  PointF& bottom = c1_.Y > c2_.Y ? c1_ : c2_;
  PointF& top = c1_.Y > c2_.Y ? c2_ : c1_;
  bottom.Y += dH / 2;
  top.Y -= dH / 2;
  Normalize();
}

// Stores the base part, the shape as a 32 bit integer and nine floats. Both directions must keep
// the same order. Skew and shear are not written here.
void XToolFrame::SerializeFrame(CArchive& ar) {
  XTool::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(shape_) << c1_.X << c1_.Y << c2_.X << c2_.Y << p_ << q_
       << position_.X << position_.Y << rotation_;
    return;
  }
  int32_t shape = 0;
  float v[9];
  ar >> shape;
  for (float& f : v) ar >> f;
  // The values are checked before the first one is assigned, so a refused frame does not leave
  // half of them behind.
  if (!AllDrawable({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]}))
    throw CArchiveException(CArchiveException::badSchema, "frame not finite");
  // An unknown shape number becomes 6 instead of failing the load.
  shape_ = (shape >= 0 && shape <= kMaxShape) ? shape : 6;
  c1_ = PointF(v[0], v[1]);
  c2_ = PointF(v[2], v[3]);
  p_ = v[4];
  q_ = v[5];
  position_ = PointF(v[6], v[7]);
  rotation_ = NormalizeDegrees(v[8]);
  BuildOutline();
}

void XToolFrame::Serialize(CArchive& ar) { SerializeFrame(ar); }

// Reads count consecutive floats, at most 12, which is the size of the local array. The caller
// must make sure that the buffer holds them and must rebuild the outline afterwards. With fewer
// than 12 the spare point, skew and shear keep their values. One value that is not finite refuses
// the whole set before a field changes.
bool XToolFrame::ReadFrameValues(const uint8_t* b, size_t offset, int count) {
  float v[12] = {};
  for (int i = 0; i < count; ++i) {
    v[i] = wb::Load<float>(b, offset + 4 * i);
    if (!std::isfinite(v[i])) return false;
  }
  c1_ = PointF(v[0], v[1]);
  c2_ = PointF(v[2], v[3]);
  p_ = v[4];
  q_ = v[5];
  if (count >= 12) {
    spare_ = PointF(v[6], v[7]);
    skew_ = PointF(v[8], v[9]);
    shearX_ = v[10];
    shearY_ = v[11];
  }
  return true;
}

// ---- XToolCustom

XToolCustom::XToolCustom() {
  type_ = network::session::TOOL_CUSTOM;
  SetShapeType(1, true);
}

XToolCustom::XToolCustom(int shape, const gdi::plus::Font& font, ARGB fill, ARGB text,
                         const Pen& pen, const Guid& owner, PointF point)
    : XToolCustom() {
  ownerId_ = owner;
  font_ = font;
  c1_ = c2_ = point;
  if (shape != 6) c2_ = PointF(point.X + 1, point.Y + 1);
  // The reset loads the default parameters of the shape, replacing those of shape 1 set by the
  // default constructor.
  SetShapeType(shape, true);
  fillBrush_.SetColor(Color(fill));
  textBrush_.SetColor(Color(text));
  TakeStyle(pen);
  BuildOutline();
}

std::unique_ptr<XToolCustom> XToolCustom::ForTool(int toolType, const gdi::plus::Font& font,
                                                  ARGB fill, ARGB text, const Pen& pen,
                                                  const Guid& owner, PointF point) {
  const int shape = toolType == network::session::TOOL_TEXT ? 0 : 6;
  auto object = std::make_unique<XToolCustom>(shape, font, fill, text, pen, owner, point);
  object->c2_ = point;  // no (1, 1) start for these tools
  // These tools share shape 6 and differ only in corner size. 0.001 is the lower limit and looks
  // square, 0.5 makes an ellipse, and 0.05 rounds the corners: 10 units on a box 200 wide.
  float k = 0.001f;
  if (toolType == network::session::TOOL_ELLIPSE) k = 0.5f;
  if (toolType == network::session::TOOL_ROUNDRECT) k = 0.05f;
  object->p_ = object->q_ = k;
  // A text box's frame is a thin line of the pen's colour and dash: a wide
  // pen chosen for strokes would cover the text.
  if (toolType == network::session::TOOL_TEXT)
    object->pen_.SetWidth(std::min(pen.GetWidth(), kTextFrameWidth));
  object->BuildOutline();
  return object;
}

// Returns the part of the shape meant for text, in local coordinates. Each case follows the
// geometry that BuildOutline uses for the same number, so the two must be changed together.
// Normalize also uses it to find the centre.
RectF XToolCustom::GetTextRect() const {
  const float L = std::min(c1_.X, c2_.X), R = std::max(c1_.X, c2_.X);
  const float T = std::min(c1_.Y, c2_.Y), B = std::max(c1_.Y, c2_.Y);
  const float W = R - L, H = B - T, a = p_ * W, b = q_ * H;
  switch (shape_) {
    case 1:
      return RectF(L, T, W, b);
    case 2:
      return RectF(L + W / 30, T + H / 30, W - W / 15, b - H / 15);
    case 3:
      return RectF(L + 0.15f * W, T + 0.15f * b, W - 0.3f * W, b - 0.2f * H);
    case 4:
      return RectF(L + a, T + b, W - 2 * a, H - 2 * b);
    case 5:
      return RectF(L + a, T, W - 2 * a, H);
    case 6:
      // A rounded corner leaves about 0.3 of its radius uncovered at 45 degrees (1 - 0.707), so
      // the text box moves in by that much.
      return RectF(L + 0.3f * a, T + 0.3f * b, W - 0.6f * a, H - 0.6f * b);
    case 7:
    case 13:
    case 15:
      // Two bands fit here, one across the full width and one over the full height, and the larger
      // is used. The wide one wins a tie: with W = 200, H = 100 and p = q = 0.25 both measure
      // 10000.
      if ((W - 2 * a) * H <= W * (H - 2 * b)) return RectF(L, T + b, W, H - 2 * b);
      return RectF(L + a, T, W - 2 * a, H);
    case 8:
      // The cut corner reaches 0.707 of its radius inwards at 45 degrees, so the corners of the
      // text box just touch the arcs.
      return RectF(L + 0.707f * a, T + 0.707f * b, W - 1.414f * a, H - 1.414f * b);
    case 9:
      // While the top ellipse is small the text goes on the body below it. From q = 0.5 on it goes
      // inside the ellipse.
      if (q_ < 0.5f) return RectF(L, T + b, W, H - 1.5f * b);
      return RectF(L + 0.12f * W, T + 0.18f * b, 0.75f * W, 0.64f * b);
    case 10: {
      // Picks the largest of the three faces, first top against front, then the side. With W =
      // 200, H = 100, p = 0.75 and q = 0.25 the front has 11250 and the others 2500 each, so the
      // text goes on the front.
      RectF first = a * (H - b) <= (2 * a - W) * b ? RectF(R - a, T, 2 * a - W, b)
                                                   : RectF(L, T + b, a, H - b);
      if ((H - 2 * b) * (W - a) > first.Width * first.Height)
        first = RectF(L + a, T + b, W - a, H - 2 * b);
      return first;
    }
    case 11:
      return RectF(L, T + b, W, H - b);
    case 12:
      return RectF(L, T, a, H);
    default:
      return RectF(L, T, W, H);
  }
}

// Only the position is added. The rotation is left out because Draw hands it to the text drawer
// separately.
RectF XToolCustom::GetPageTextRect() const {
  RectF r = GetTextRect();
  r.X += position_.X;
  r.Y += position_.Y;
  return r;
}

void XToolCustom::ResetCorners(float x, float y) {
  c1_ = c2_ = PointF(x, y);
  position_ = PointF();
  BuildOutline();
}

// The first corner is shifted and the second is placed from it by the size, so the earlier second
// corner is discarded.
void XToolCustom::MoveResize(SizeF size, float dx, float dy) {
  c1_.X += dx;
  c1_.Y += dy;
  c2_ = PointF(c1_.X + size.Width, c1_.Y + size.Height);
  Normalize();
}

bool XToolCustom::IsTiny() const {
  return std::fabs(c1_.X - c2_.X) <= 1 && std::fabs(c1_.Y - c2_.Y) <= 1;
}

bool XToolCustom::IsEmpty() const {
  // A text box counts as empty by its text and not its size, because even a plain click gives it
  // room for text. Other shapes are empty when the corners coincide.
  if (shape_ == 0) return text_.empty();
  return c1_.X == c2_.X && c1_.Y == c2_.Y;
}

// Measures how far the layout indents the first character, so that callers can take this padding
// back out. Empty text or a failed measurement gives 0.
float XToolCustom::FirstCharacterLead() const {
  if (text_.empty()) return 0;
  gdi::Bitmap scratch(1, 1);
  Graphics g(&scratch);
  gdi::plus::StringFormat format = FallbackTextFormat();
  const gdi::plus::CharacterRange first{0, 1};
  format.SetMeasurableCharacterRanges(1, &first);
  gdi::plus::Region cell;
  if (g.MeasureCharacterRanges(wb::RecordTextToUtf8(text_), font_, RectF(0, 0, 32000, 32000),
                               &format, 1, &cell) != gdi::plus::Ok)
    return 0;
  return cell.GetBounds().X;
}

gdi::plus::StringFormat XToolCustom::FallbackTextFormat() {
  gdi::plus::StringFormat format;
  format.SetFormatFlags(gdi::plus::StringFormatFlagsLineLimit);
  format.SetTrimming(gdi::plus::StringTrimmingEllipsisWord);
  format.SetTabStops(0, std::vector<float>(10, 20.0f));
  return format;
}

void XToolCustom::DrawTextFallback(Graphics& g) const {
  const gdi::plus::StringFormat format = FallbackTextFormat();
  const float lead = FirstCharacterLead();
  RectF r = GetTextRect();
  // Shifting left by the padding brings the first character to one unit inside the text box, and
  // the extra width makes up for the shift. A lead of 3 moves the box 2 to the left and widens it
  // by 7.
  r.X -= lead - 1;
  r.Width += 2 * lead + 1;
  g.DrawString(wb::RecordTextToUtf8(text_), font_, r, &format, textBrush_);
}

void XToolCustom::Draw(Graphics& g, int mode) {
  // This must come before BeginDraw, since the container it opens is closed only at the end.
  if (mode < kModeCreating || mode > kModeSelectedAlone) return;
  const auto container = BeginDraw(g);
  if (mode == kModePlain) {
    g.FillPath(fillBrush_, outline_);
    g.DrawPath(pen_, outline_);
    // Text under edit is not painted. The drawer gets page coordinates and the rotation, while the
    // fallback draws in the local coordinates of the container. The fallback runs when there is no
    // drawer or when the drawer reports failure.
    if (!editing_ && !text_.empty()) {
      const bool drawn = drawer_ && drawer_->DrawText(g, GetPageTextRect(), text_, font_,
                                                      textBrush_, rotation_, 0);
      if (!drawn) DrawTextFallback(g);
    }
  } else {
    if (dragging_) {
      // During a drag the fill is painted at 60 percent of its own alpha, so 255 becomes 153.
      const Color c = fillBrush_.GetColor();
      g.FillPath(
          SolidBrush(Color(static_cast<uint8_t>(c.GetA() * 0.6), c.GetR(), c.GetG(), c.GetB())),
          outline_);
    }
    g.DrawPath(HaloPen(4), outline_);
    g.DrawPath(pen_, outline_);
    if (mode == kModeSelectedAlone) DrawHandles(g, mode);
  }
  g.EndContainer(container);
}

bool XToolCustom::HitTest(PointF point, int mode) {
  if (mode == kModeSelectedAlone) {
    const Matrix m = GetTransform();
    std::vector<int> order;
    if (shape_ != 0) order = {kRotationHandle, 4};
    for (int i = 3; i >= 0; --i) order.push_back(i);
    for (int i : order)
      if (HitHandle(m, HandlePoint(i), handle_ == i, point)) {
        handle_ = i;
        return true;
      }
  }
  handle_ = -1;
  // A value above 0x00FFFFFF means that the alpha byte is not zero. A shape with a visible fill or
  // text, and a text box in any case, is hit anywhere inside; an unfilled one is hit only near its
  // line, with 4 units added to the pen width.
  if (fillBrush_.GetColor().GetValue() > 0x00FFFFFF || !text_.empty() || shape_ == 0)
    return PageArea().IsVisible(point);
  GraphicsPath path = outline_;
  path.Transform(GetTransform());
  return path.IsOutlineVisible(point, Pen(Color(0xFF000000), pen_.GetWidth() + 4));
}

bool XToolCustom::IsInArea(const RectF& rect) {
  // Follows the same rule as HitTest: an unfilled shape without text is selected only when its
  // line meets the rectangle.
  if (fillBrush_.GetColor().GetA() == 0 && text_.empty() && shape_ != 0) {
    GraphicsPath path = outline_;
    path.Transform(GetTransform());
    return gdi::plus::StrokeIntersectsRect(path, pen_.GetWidth(), rect);
  }
  return gdi::plus::FillIntersectsRect(PageArea(), rect);
}

void XToolCustom::GetOpaqueRegion(Region& region, bool transformed) const {
  region.MakeEmpty();
  // A fill that is even slightly transparent lets what lies behind show through, so it reports an
  // empty region.
  if (fillBrush_.GetColor().GetA() != 0xFF) return;
  GraphicsPath area = outline_;
  area.SetFillMode(gdi::plus::FillModeWinding);
  if (transformed) area.Transform(GetTransform());
  region = Region(area);
}

void XToolCustom::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  if (!IsCreating(page)) {
    XToolFrame::OnLButtonUp(page, flags, point);
    return;
  }
  auto normalizeCorners = [&] {
    c1_ = PointF(std::min(c1_.X, c2_.X), std::min(c1_.Y, c2_.Y));
    c2_ = PointF(std::max(c1_.X, c2_.X), std::max(c1_.Y, c2_.Y));
  };
  const PointF a = c1_, b = c2_;
  c1_ = PointF(std::min(a.X, b.X), std::min(a.Y, b.Y));
  c2_ = PointF(std::max(a.X, b.X), std::max(a.Y, b.Y));
  // A drag that was too small is raised to 100 by 60, so 40 by 20 ends at 100 by 60. A plain click
  // leaves the corners equal, which IsEmpty can then report. Shape 6 keeps the size that was
  // drawn.
  if (shape_ != 6 && (c1_.X != c2_.X || c1_.Y != c2_.Y)) {
    if (c2_.X - c1_.X < 100) c2_.X = c1_.X + 100;
    if (c2_.Y - c1_.Y < 60) c2_.Y = c1_.Y + 60;
  }
  if (shape_ == 0) {
    gdi::Bitmap scratch(1, 1);
    Graphics g(&scratch);
    // A text box gets at least the space of a short sample word in its font plus 5 units each way,
    // even after a plain click.
    const RectF m = g.MeasureString("HELLO", font_, RectF(0, 0, 500, 5000));
    c2_.X = std::max(c2_.X, c1_.X + m.Width + 5);
    c2_.Y = std::max(c2_.Y, c1_.Y + m.Height + 5);
    normalizeCorners();
  }
  Normalize();
  XToolDraw::OnLButtonUp(page, flags, point);
}

// Centres on the text box, where the frame's own version uses the whole box, so the object turns
// about the middle of its text. For shape 1 at 200 by 100 with q = 0.75 the text box is 200 by 75,
// and the origin lands 37.5 below the top instead of 50.
void XToolCustom::Normalize() {
  const RectF r = GetTextRect();
  const PointF c(r.X + r.Width / 2, r.Y + r.Height / 2);
  if (c.X != 0 || c.Y != 0) {
    c1_ = PointF(c1_.X - c.X, c1_.Y - c.Y);
    c2_ = PointF(c2_.X - c.X, c2_.Y - c.Y);
    MoveOrigin(c);
  }
  BuildOutline();
}

void XToolCustom::FitToText() {
  const PointF a = c1_, b = c2_;
  c1_ = PointF(std::min(a.X, b.X), std::min(a.Y, b.Y));
  c2_ = PointF(std::max(a.X, b.X), std::max(a.Y, b.Y));
  if (!text_.empty()) {
    gdi::Bitmap scratch(1, 1);
    Graphics g(&scratch);
    gdi::plus::StringFormat format;
    format.SetFormatFlags(gdi::plus::StringFormatFlagsLineLimit);
    const RectF box = g.MeasureString(wb::RecordTextToUtf8(text_), font_,
                                      RectF(c1_.X, c1_.Y, 500, 5000), &format);
    const float lead = FirstCharacterLead();
    const float needW = box.Width - 2 * lead + 10, needH = box.Height + 1 + 10;
    // The box only grows. The first corner stays fixed, so growth goes right and down until
    // Normalize recentres it.
    c2_.X = std::max(c2_.X, box.X + needW);
    c2_.Y = std::max(c2_.Y, box.Y + needH);
    const RectF text = GetTextRect();
    // Adds the margin between the shape and its text box, since many shapes offer the text less
    // room than their full size.
    const float shapeW = c2_.X - c1_.X, shapeH = c2_.Y - c1_.Y;
    if (shapeW > text.Width) c2_.X += shapeW - text.Width;
    if (shapeH > text.Height) c2_.Y += shapeH - text.Height;
  }
  Normalize();
}

void XToolCustom::FillPacket(std::vector<uint8_t>& body) const {
  // The fixed part is zeroed first, so unused bytes such as the rest of the font name are zero.
  // Fields written before this line would be lost.
  body.assign(wb::kShapeText, 0);
  XTool::FillPacket(body);
  uint8_t* b = body.data();
  wb::Store<int32_t>(b, wb::kShapeKind, shape_);
  wb::Store<float>(b, wb::kShapeWidth, pen_.GetWidth());
  wb::Store<int32_t>(b, wb::kShapeDash, pen_.GetDashStyle());
  wb::Store<int32_t>(b, wb::kShapeFontStyle, font_.GetStyle());
  wb::Store<uint32_t>(b, wb::kShapeFillArgb, fillBrush_.GetColor().GetValue());
  wb::Store<uint32_t>(b, wb::kShapeLineArgb, pen_.GetColor().GetValue());
  wb::Store<uint32_t>(b, wb::kShapeTextArgb, textBrush_.GetColor().GetValue());
  const std::u16string family = os::Utf8ToUtf16Lossy(font_.GetFamily());
  // A longer family name is cut to the field. A name that fills it has no zero behind it, so
  // ReadPacket also stops at the field's end.
  const size_t units = std::min<size_t>(family.size(), wb::kFamilySize / 2);
  for (size_t i = 0; i < units; ++i)
    wb::Store<uint16_t>(b, wb::kShapeFamily + 2 * i, static_cast<uint16_t>(family[i]));
  wb::Store<float>(b, wb::kShapeFontSize, font_.GetSize());
  const float values[6] = {c1_.X, c1_.Y, c2_.X, c2_.Y, p_, q_};
  for (int i = 0; i < 6; ++i) wb::Store<float>(b, wb::kShapePoints + 4 * i, values[i]);
  uint8_t compressed[kTextBufferSize];
  int n = 0;
  // Text that cannot be compressed is sent as empty, and the rest of the shape still goes out.
  if (!CompressText(text_, &n, compressed)) n = 0;
  wb::Store<int32_t>(body.data(), wb::kShapeTextLength, n);
  // The text and two zero bytes behind it.
  body.resize(wb::kShapeText + static_cast<size_t>(n) + 2, 0);
  std::copy(compressed, compressed + n, body.begin() + wb::kShapeText);
}

bool XToolCustom::ReadPacket(std::span<const uint8_t> body) {
  // The fixed part must be complete, because the loads below do not check the size themselves.
  if (body.size() < wb::kShapeText) return false;
  const uint8_t* b = body.data();
  const int32_t shape = wb::Load<int32_t>(b, wb::kShapeKind);
  const float width = wb::Load<float>(b, wb::kShapeWidth);
  const int32_t dash = wb::Load<int32_t>(b, wb::kShapeDash);
  const float size = wb::Load<float>(b, wb::kShapeFontSize);
  if (!ValidPenWidth(width) || !ValidDash(dash) || !std::isfinite(size)) return false;
  const int32_t n = wb::Load<int32_t>(b, wb::kShapeTextLength);
  if (!XTool::ReadPacket(body) || !ReadFrameValues(b, wb::kShapePoints, 6)) return false;
  shape_ = (shape >= 0 && shape <= kMaxShape) ? shape : 6;
  std::u16string family;
  for (size_t i = 0; i < wb::kFamilySize / 2; ++i) {
    const char16_t unit = wb::Load<uint16_t>(b, wb::kShapeFamily + 2 * i);
    if (unit == 0) break;
    family.push_back(unit);
  }
  std::string familyUtf8 = os::Utf16ToUtf8Lossy(family);
  if (familyUtf8.empty()) familyUtf8 = "Arial";
  // A finite size outside 0 to 1000 is replaced by 12, whereas one that is not finite has already
  // refused the record.
  const float points = (size > 0 && size < 1000) ? size : 12;
  font_ = gdi::plus::Font(familyUtf8, points, wb::Load<int32_t>(b, wb::kShapeFontStyle) & 0xF);
  pen_.SetColor(Color(wb::Load<uint32_t>(b, wb::kShapeLineArgb)));
  pen_.SetWidth(width);
  pen_.SetDashStyle(static_cast<gdi::plus::DashStyle>(dash));
  fillBrush_.SetColor(Color(wb::Load<uint32_t>(b, wb::kShapeFillArgb)));
  textBrush_.SetColor(Color(wb::Load<uint32_t>(b, wb::kShapeTextArgb)));
  text_.clear();
  // A length that is out of range or larger than the bytes present leaves the text empty, but the
  // record is still accepted.
  if (n > 0 && n < kMaxCompressedText && body.size() - wb::kShapeText >= static_cast<size_t>(n))
    DecompressText(n, &text_, b + wb::kShapeText);
  BuildOutline();
  return true;
}

void XToolCustom::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, network::session::DRAW_SHAPE);
}

void XToolCustom::Serialize(CArchive& ar) {
  // The loading half below must read in exactly the order written here: frame, text, pen, fill and
  // text colours, then font.
  SerializeFrame(ar);
  if (ar.IsStoring()) {
    ar.WriteString(text_);
    ar << pen_.GetColor().GetValue() << pen_.GetWidth() << static_cast<int32_t>(pen_.GetDashStyle())
       << fillBrush_.GetColor().GetValue() << textBrush_.GetColor().GetValue();
    ar.WriteString(os::Utf8ToGbkLossy(font_.GetFamily()));
    ar << font_.GetSize() << static_cast<int32_t>(font_.GetStyle());
    return;
  }
  // Archive strings may be wide or narrow. Wide ones are converted to GBK, the encoding in which
  // the family name is stored, so that both kinds continue in the same form.
  auto narrow = [](const CArchiveString& s) {
    return s.wide ? os::Utf8ToGbkLossy(os::Utf16ToUtf8Lossy(s.units)) : s.narrow;
  };
  std::string text = narrow(ar.ReadString());
  SerializePenTail(ar, pen_);
  uint32_t fill = 0, textColor = 0;
  ar >> fill >> textColor;
  std::string family = wb::RecordTextToUtf8(narrow(ar.ReadString()));
  float size = 0;
  int32_t style = 0;
  ar >> size >> style;
  if (!std::isfinite(size) || size <= 0 || size >= 1000) size = 12;
  // Without a family name the stored style is dropped too, and the text falls back to plain Arial.
  if (family.empty()) {
    family = "Arial";
    style = 0;
  }
  text_ = std::move(text);
  fillBrush_.SetColor(Color(fill));
  textBrush_.SetColor(Color(textColor));
  font_ = gdi::plus::Font(family, size, style & 0xF);
  BuildOutline();
}

bool XToolCustom::SetFillColor(ARGB argb) {
  fillBrush_.SetColor(Color(argb));
  return true;
}
bool XToolCustom::GetFillColor(ARGB& argb) const {
  argb = fillBrush_.GetColor().GetValue();
  return true;
}
bool XToolCustom::SetTextColor(ARGB argb) {
  textBrush_.SetColor(Color(argb));
  return true;
}
bool XToolCustom::GetTextColor(ARGB& argb) const {
  argb = textBrush_.GetColor().GetValue();
  return true;
}

std::unique_ptr<XToolDraw> XToolCustom::Clone(bool newId) const {
  auto copy = CloneThroughRecord(*this, newId);
  // The copy is made through the record, which does not carry the text drawer, so it is handed
  // over here. Without it the copy would use the fallback text drawing.
  if (copy) static_cast<XToolCustom*>(copy.get())->drawer_ = drawer_;
  return copy;
}
