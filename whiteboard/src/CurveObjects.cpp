/*
 * Implements two strokes made of cubic Bezier segments: one built click by click, the other drawn
 * freehand. Both keep their points in points_, where every third point is an anchor on the curve
 * and the two between are its controls. The shared base class does hit testing, node moves, bounds
 * and packets. Mouse positions go in directly while a stroke is created; Normalize later centres
 * them and hands the shift to the origin. Code that changes points_ must end in PointsChanged,
 * since the freehand stroke keeps a ready-made path.
 */
#include "whiteboard/CurveObjects.h"

#include <algorithm>
#include <cmath>

#include "StrokeForms.h"
#include "gdi/PlusShapes.h"
#include "whiteboard/StrokeSimplify.h"

using namespace whiteboard;
using gdi::plus::Color;
using gdi::plus::Pen;

namespace {

double Distance(PointF a, PointF b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

}  // namespace

// ---- XToolSpline

void XToolSpline::SetPoints(std::vector<PointF> points) {
  points_ = std::move(points);
  PointsChanged();
}

GraphicsPath XToolSpline::CurvePath() const {
  GraphicsPath path;
  path.AddBeziers(points_);
  return path;
}

bool XToolSpline::HitBounds(RectF& local, bool& turns) const {
  if (points_.empty()) return false;
  local = PointBounds(points_);  // the control points hold the curve
  turns = true;
  return true;
}

// Fewer than four points make no segment. The path is turned into page coordinates to match the
// point, and the pen is widened by 4, so a click up to 2 units beside the stroke still hits.
bool XToolSpline::HitCurve(PointF point) const {
  if (points_.size() < 4) return false;
  GraphicsPath path = CurvePath();
  path.Transform(GetTransform());
  return path.IsOutlineVisible(point, Pen(Color(0xFF000000), pen_.GetWidth() + 4));
}

void XToolSpline::Serialize(CArchive& ar) {
  XTool::Serialize(ar);
  SerializeStroke(ar, points_, position_, rotation_, pen_, kMaxRecordPoints);
  if (ar.IsLoading()) PointsChanged();
}

bool XToolSpline::IsInArea(const RectF& rect) {
  if (points_.size() < 4) return false;
  GraphicsPath path = CurvePath();
  path.Transform(GetTransform());
  return gdi::plus::StrokeIntersectsRect(path, pen_.GetWidth(), rect);
}

// Handles 0 to n-1 are the points, and n, one past the last, is the rotation handle. Other values
// are ignored.
void XToolSpline::MoveNode(int handle, float x, float y, int inProgress) {
  const int n = static_cast<int>(points_.size());
  if (handle < 0 || handle > n) return;
  if (handle == n) {
    rotation_ = AngleTo(x, y);
    return;
  }
  const PointF p = PageToLocal(PointF(x, y));
  const PointF d(p.X - points_[handle].X, p.Y - points_[handle].Y);
  points_[handle] = p;
  // An anchor carries its controls along, which keeps the shape of the curve around it. With seven
  // points, moving 3 also shifts 2 and 4, moving 0 shifts only 1, and moving 2 shifts nothing
  // else.
  if (handle % 3 == 0) {
    for (int neighbour : {handle - 1, handle + 1})
      if (neighbour >= 0 && neighbour < n) {
        points_[neighbour].X += d.X;
        points_[neighbour].Y += d.Y;
      }
  }
  // Centring waits for the end of the drag, so the origin does not shift with every mouse step.
  // Normalize calls PointsChanged itself.
  if (!inProgress) {
    Normalize();
  } else {
    PointsChanged();
  }
}

void XToolSpline::FillPacket(std::vector<uint8_t>& body) const {
  body.assign(wb::kStrokePoints, 0);
  XTool::FillPacket(body);
  FillStrokeBody(body, pen_, points_);
}

// Reads into locals first, so a damaged packet leaves the pen and points as they were.
bool XToolSpline::ReadPacket(std::span<const uint8_t> body) {
  std::vector<PointF> points;
  Pen pen = pen_;
  if (!ReadStrokeBody(body, pen, points) || !XTool::ReadPacket(body)) return false;
  pen_ = pen;
  points_ = std::move(points);
  PointsChanged();
  return true;
}

// Moves the middle of the bounds to local (0, 0) and passes the same shift to MoveOrigin. Bounds
// from 10 to 30 have their middle at 20: a point at 12 becomes -8 and the origin gets 20.
void XToolSpline::Normalize() {
  if (points_.empty()) return;
  RectF bounds;
  GetBounds(bounds, false);
  const PointF c(bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2);
  if (c.X != 0 || c.Y != 0) {
    for (PointF& p : points_) {
      p.X -= c.X;
      p.Y -= c.Y;
    }
    MoveOrigin(c);
  }
  PointsChanged();
}

void XToolSpline::GetBounds(RectF& rect, bool transformed) const {
  GraphicsPath path = CurvePath();
  // Two or three points make no Bezier segment, so lines through them give the bounds. Without
  // points the result is an empty rectangle.
  if (path.IsEmpty()) {
    if (points_.empty()) {
      rect = RectF();
      return;
    }
    path.AddLines(points_);
  }
  const RectF local = path.GetBounds(nullptr, &pen_);
  rect = transformed ? TransformedBounds(local, GetTransform()) : local;
}

void XToolSpline::FillMoveNodeEx(std::vector<uint8_t>& record) const {
  XToolDraw::FillMoveNodeEx(record);
  FillNodePoints(record, points_);
}

// The points are replaced only after both the points and the base part could be read.
bool XToolSpline::ReadMoveNodeEx(std::span<const uint8_t> record) {
  std::vector<PointF> points = points_;
  if (!ReadNodePoints(record, points) || !XToolDraw::ReadMoveNodeEx(record)) return false;
  points_ = std::move(points);
  PointsChanged();
  return true;
}

// ---- XToolBezier

XToolBezier::XToolBezier() { type_ = network::session::TOOL_BEZIER; }

XToolBezier::XToolBezier(const Pen& pen, const Guid& owner) : XToolBezier() {
  TakeStyle(pen);
  ownerId_ = owner;
}

// Also records the hit in handle_, which dragging and drawing use afterwards; -1 means the curve
// itself or nothing. Handles can be hit only when the curve is selected alone.
bool XToolBezier::HitTest(PointF point, int mode) {
  const int n = static_cast<int>(points_.size());
  if (mode == kModeSelectedAlone) {
    const Matrix m = GetTransform();
    if (HitRotationHandle(m, handle_ == n, point)) {
      handle_ = n;
      return true;
    }
    // Controls are tried before anchors, so a control lying on top of its anchor can still be
    // pulled out.
    for (bool anchors : {false, true})
      for (int i = 0; i < n; ++i)
        if ((i % 3 == 0) == anchors && HitHandle(m, points_[i], handle_ == i, point)) {
          handle_ = i;
          return true;
        }
  }
  handle_ = -1;
  return HitCurve(point);
}

void XToolBezier::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone || points_.size() < 2) return;
  const auto container = BeginDraw(g);
  const GraphicsPath curve = CurvePath();
  // The halo goes first so that the stroke lies over it.
  if (mode != kModePlain) g.DrawPath(HaloPen(4), curve);
  g.DrawPath(pen_, curve);
  if (mode == kModeCreating || mode == kModeSelectedAlone) DrawHandles(g, mode);
  g.EndContainer(container);
}

// Anchors are all drawn, but controls only within first to last. While creating these are the
// newest segment's: with 7 points, 4 and 5. When selected they lie within two of the current
// handle: for 3 of 7, from 1 to 5. The initial 0 and -1 give an empty range.
void XToolBezier::DrawHandles(Graphics& g, int mode) {
  const int n = static_cast<int>(points_.size());
  int first = 0, last = -1;
  if (mode == kModeCreating) {
    first = last = 1;
    if (n != 2) {
      first = n - 3;
      last = n - 2;
    }
  } else if (mode == kModeSelectedAlone && handle_ != -1 && handle_ != n) {
    first = std::max(handle_ - 2, 0);
    last = std::min(handle_ + 2, n - 1);
  }
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  const Pen red(Color(0xFFFF0000), 1);
  for (int i = first; i <= last; ++i) {
    // A control with remainder 1 belongs to the anchor before it and one with remainder 2 to the
    // anchor after it.
    if (i % 3 == 1 && i >= 1) g.DrawLine(red, points_[i - 1], points_[i]);
    if (i % 3 == 2 && i + 1 < n) g.DrawLine(red, points_[i], points_[i + 1]);
  }
  const Pen black(Color(0xFF000000), 1);
  for (int i = 0; i < n; i += 3) DrawHandleSquare(g, points_[i], handle_ == i);
  for (int i = first; i <= last; ++i) {
    if (i % 3 == 0) continue;
    const bool current = handle_ == i;
    const PointF p = points_[i];
    const RectF r = current ? RectF(p.X - 6, p.Y - 6, 11, 11) : RectF(p.X - 3, p.Y - 3, 5, 5);
    g.FillEllipse(gdi::plus::SolidBrush(Color(0xFFFF7070)), r);
    g.DrawEllipse(black, r);
  }
  if (mode == kModeSelectedAlone) DrawRotationHandle(g, handle_ == n);
}

void XToolBezier::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, network::session::DRAW_BEZIER);
}

// The first click adds an anchor and its control, the second a control and an anchor, and later
// ones three points each: 2, 4, 7, 10. From 4 on this is the count whole Bezier segments need.
void XToolBezier::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    if (points_.size() >= kStopAdding) return;
    if (!points_.empty() && points_.size() != 2) {
      const PointF l = points_.back(), p = points_[points_.size() - 2];
      // The new control mirrors the previous one through the last anchor, which makes the joint
      // smooth: control (7, 0) and anchor (10, 0) give (13, 0).
      points_.push_back((p.X == l.X && p.Y == l.Y) ? l : PointF(2 * l.X - p.X, 2 * l.Y - p.Y));
    }
    points_.push_back(point);
    points_.push_back(point);
  }
  XToolDraw::OnLButtonDown(page, flags, point);
}

void XToolBezier::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  // Ends a handle drag with inProgress 0, so the points are centred now.
  if (!IsCreating(page) && handle_ >= 0) MoveNode(handle_, point.X, point.Y, 0);
  XToolDraw::OnLButtonUp(page, flags, point);
}

void XToolBezier::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    if (points_.size() < 2 || points_.size() > 200) return;
    // Dragging after a click pulls the newest anchor's control, which is second to last. With only
    // two points that place holds the anchor, so index 1 is used.
    points_[points_.size() == 2 ? 1 : points_.size() - 2] = point;
  } else if (handle_ == -1) {
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  } else {
    MoveNode(handle_, point.X, point.Y, 1);
  }
  dragging_ = 1;
  lastPoint_ = point;
}

// Releasing the button does not centre a curve under creation, because more clicks may follow; the
// double click does.
void XToolBezier::OnLButtonDblClk(DrawPage*, unsigned, PointF) { Normalize(); }

std::unique_ptr<XToolDraw> XToolBezier::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}

// ---- XToolPen

XToolPen::XToolPen() { type_ = network::session::TOOL_PEN; }

XToolPen::XToolPen(const Pen& pen, const Guid& owner) : XToolPen() {
  TakeStyle(pen);
  ownerId_ = owner;
}

// Rebuilds the path that Draw uses in plain mode. Without this call the stroke would still appear
// in its old shape.
void XToolPen::PointsChanged() {
  stroke_.Reset();
  stroke_.AddBeziers(points_);
}

// Offers only the rotation handle, so a drag elsewhere on the stroke moves it whole.
bool XToolPen::HitTest(PointF point, int mode) {
  const int n = static_cast<int>(points_.size());
  if (mode == kModeSelectedAlone && HitRotationHandle(GetTransform(), handle_ == n, point)) {
    handle_ = n;
    return true;
  }
  handle_ = -1;
  return HitCurve(point);
}

void XToolPen::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone || points_.size() < 2) return;
  const auto container = BeginDraw(g);
  if (mode == kModePlain) {
    g.DrawPath(pen_, stroke_);
  } else if (mode == kModeCreating) {
    // While drawing, points_ holds mouse positions rather than Bezier controls, so a curve is laid
    // through them. OnLButtonUp does the conversion.
    g.DrawCurve(HaloPen(4), points_);
    g.DrawCurve(pen_, points_);
  } else {
    const GraphicsPath curve = CurvePath();
    g.DrawPath(HaloPen(4), curve);
    g.DrawPath(pen_, curve);
    if (mode == kModeSelectedAlone) DrawHandles(g, mode);
  }
  g.EndContainer(container);
}

void XToolPen::DrawHandles(Graphics& g, int mode) {
  if (mode != kModeSelectedAlone) return;
  const int n = static_cast<int>(points_.size());
  if (handle_ != -1 && handle_ != n) {
    const Pen red(Color(0xFFFF0000), 1);
    for (int i = std::max(0, handle_ - 2); i <= std::min(handle_ + 2, n - 1); ++i) {
      if (i % 3 == 1) g.DrawLine(red, points_[i], points_[i - 1]);
      if (i % 3 == 2 && i + 1 < n) g.DrawLine(red, points_[i + 1], points_[i]);
    }
  }
  DrawRotationHandle(g, handle_ == n);
}

void XToolPen::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, network::session::DRAW_PEN);
}

// Simplifies the points from segmentStart_ on and lets the last one kept start the next segment,
// so neighbours share a point. With 13 points and a start of 5, eight are taken; if 3 remain, the
// total is 8 and the next start is 7.
void XToolPen::ThinSegment() {
  std::vector<PointF> work(points_.begin() + static_cast<std::ptrdiff_t>(segmentStart_),
                           points_.end());
  points_.resize(segmentStart_);
  const std::vector<PointF> kept = SimplifyStroke(work, 2.0);
  points_.insert(points_.end(), kept.begin(), kept.end());
  // The length restarts from the last remaining piece, not from zero.
  segmentLength_ = points_.size() >= 2 ? Distance(points_[points_.size() - 2], points_.back()) : 0;
  segmentStart_ = points_.empty() ? 0 : points_.size() - 1;
}

void XToolPen::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    points_.assign(1, point);
    stroke_.Reset();
    segmentStart_ = 0;
    segmentLength_ = 0;
  }
  XToolDraw::OnLButtonDown(page, flags, point);
}

void XToolPen::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    if (points_.empty() || points_.size() >= kMaxMousePoints) return;
    points_.push_back(point);
    segmentLength_ += Distance(points_[points_.size() - 2], points_.back());
    // Thinning as the stroke grows keeps the list short: a segment ends when longer than 50 or at
    // 8 points.
    if (segmentLength_ > 50 || points_.size() - segmentStart_ >= 8) ThinSegment();
    dragging_ = 1;
    lastPoint_ = point;
    // At the limit no more points are taken, so a button release is posted to finish the stroke.
    if (points_.size() >= kMaxMousePoints && page) page->PostLButtonUp(flags, point);
    return;
  }
  if (handle_ == -1) {
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  } else {
    MoveNode(handle_, point.X, point.Y, 1);
  }
  dragging_ = 1;
  lastPoint_ = point;
}

void XToolPen::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    if (points_.size() >= 2) {
      segmentLength_ += Distance(points_[points_.size() - 2], points_.back());
      // The tail is thinned from two points on. A count of one means the last move has just done
      // it and nothing new has come.
      if (segmentLength_ > 50 || points_.size() - segmentStart_ >= 2) ThinSegment();
    }
    GraphicsPath spline;
    spline.AddCurve(points_, 0.5f);
    // Replaces the mouse points by the spline's Bezier points: 3 positions become 7. Normalize
    // must follow, because its bounds read points_ as Bezier points.
    points_ = spline.GetPathPoints();
    Normalize();
  } else if (handle_ >= 0) {
    MoveNode(handle_, point.X, point.Y, 0);
  }
  XToolDraw::OnLButtonUp(page, flags, point);
}

std::unique_ptr<XToolDraw> XToolPen::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}
