/*
 * Draws, edits, hit-tests and transmits four stroke objects: the straight line, the arrow built on
 * it, the polyline, and the soft band mark built on the polyline. Points are kept in local
 * coordinates, with position_ and rotation_ placing them on the page. HitTest() leaves the grabbed
 * handle in handle_, and later mouse moves read it to choose between dragging a point, turning the
 * object and shifting it whole. SendData() packs the state through FillPacket(), and ReadPacket()
 * takes the same layout back, checking the points before it stores them. Serialize() is a separate
 * archive form whose field order must match in both directions.
 */
#include "whiteboard/LineObjects.h"

#include <algorithm>
#include <cmath>

#include "StrokeForms.h"
#include "mfc/Archive.h"

using namespace whiteboard;
using gdi::plus::Color;
using gdi::plus::Pen;
using gdi::plus::SolidBrush;
using network::session::DRAW_ARROW;
using network::session::DRAW_LINE;
using network::session::DRAW_POLY;
using network::session::DRAW_SIGN;

namespace {

// Shifts without turning, so paths moved this way ignore rotation_. The polyline uses
// GetTransform() where its rotation has to count.
Matrix Translation(PointF p) {
  Matrix m;
  m.Translate(p.X, p.Y);
  return m;
}

// Only the width matters when testing an outline; the opaque black is never painted.
Pen HitPen(float width) { return Pen(Color(0xFF000000), width); }

}  // namespace

// ---- XToolLine

XToolLine::XToolLine() { type_ = network::session::TOOL_LINE; }

XToolLine::XToolLine(const Pen& pen, const Guid& owner) : XToolLine() {
  TakeStyle(pen);
  ownerId_ = owner;
}

// The path is in local coordinates, so callers that compare it with page points have to transform
// it first.
GraphicsPath XToolLine::SegmentPath() const {
  GraphicsPath path;
  path.AddLine(p1_, p2_);
  return path;
}

// Storing and loading must keep one order: the base fields, both ends, the position, the rotation,
// then the pen.
void XToolLine::Serialize(CArchive& ar) {
  XTool::Serialize(ar);
  if (ar.IsStoring()) {
    ar << p1_.X << p1_.Y << p2_.X << p2_.Y << position_.X << position_.Y << rotation_;
  } else {
    float v[7];
    for (float& f : v) ar >> f;
    // All seven values are checked before any is assigned, so a bad archive throws with the ends,
    // position and rotation not yet overwritten from these values.
    if (!AllDrawable({v[0], v[1], v[2], v[3], v[4], v[5], v[6]}))
      throw CArchiveException(CArchiveException::badSchema, "line not finite");
    p1_ = PointF(v[0], v[1]);
    p2_ = PointF(v[2], v[3]);
    position_ = PointF(v[4], v[5]);
    rotation_ = NormalizeDegrees(v[6]);
  }
  SerializePenTail(ar, pen_);
}

bool XToolLine::IsInArea(const RectF& rect) {
  GraphicsPath path = SegmentPath();
  path.Transform(Translation(position_));
  // The pen width goes into the test, so a thick line counts as inside when only the edge of its
  // stroke reaches the rectangle.
  return gdi::plus::StrokeIntersectsRect(path, pen_.GetWidth(), rect);
}

// Handles exist only on an object that is selected alone. Beyond its result, this leaves handle_
// at 0 or 1 for the end that was hit, or at -1 for none, and OnMouseMove() depends on that value.
bool XToolLine::HitEnds(PointF point, int mode) {
  if (mode == kModeSelectedAlone) {
    const Matrix moved = Translation(position_);
    for (int i = 0; i < 2; ++i)
      if (HitHandle(moved, GetPoint(i), handle_ == i, point)) {
        handle_ = i;
        return true;
      }
  }
  handle_ = -1;
  return false;
}

// The ends are tried before the stroke, because a press on an end should grab the end and not the
// whole line. The stroke is tested 4 units wider than drawn: a pen of width 2 is tested at 6,
// which reaches 3 units to each side of the centre line.
bool XToolLine::HitTest(PointF point, int mode) {
  if (HitEnds(point, mode)) return true;
  GraphicsPath path = SegmentPath();
  path.Transform(Translation(position_));
  return path.IsOutlineVisible(point, HitPen(pen_.GetWidth() + 4));
}

// Takes a page point and stores it relative to position_. With position_ at (10, 20), the page
// point (15, 26) is stored as (5, 6). Handles other than 0 and 1 change nothing.
void XToolLine::MoveNode(int handle, float x, float y, int) {
  const PointF p(x - position_.X, y - position_.Y);
  if (handle == 0) p1_ = p;
  if (handle == 1) p2_ = p;
}

bool XToolLine::HitBounds(RectF& local, bool& turns) const {
  const PointF ends[2] = {p1_, p2_};
  local = PointBounds(ends);
  // The hit tests here only translate the line, so its box is reported as one that does not turn.
  // The polyline reports true because its tests apply the rotation.
  turns = false;
  return true;
}

// A press without a drag leaves both ends on the same point, and this exact comparison catches it.
// PageContent::InsertTool() discards such an object.
bool XToolLine::IsEmpty() const { return p1_.X == p2_.X && p1_.Y == p2_.Y; }

// The mode check comes before BeginDraw() so that an early return leaves no container open. The
// halo goes under the stroke, which then covers its middle and leaves a rim showing.
void XToolLine::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone) return;
  const auto container = BeginDraw(g);
  if (mode != kModePlain) g.DrawLine(HaloPen(4), p1_, p2_);
  g.DrawLine(pen_, p1_, p2_);
  if (mode == kModeSelectedAlone) DrawHandles(g, mode);
  g.EndContainer(container);
}

void XToolLine::DrawHandles(Graphics& g, int) {
  for (int i = 0; i < 2; ++i) DrawHandleSquare(g, GetPoint(i), handle_ == i);
}

void XToolLine::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, DRAW_LINE);
}

void XToolLine::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  // Both ends start at the press point, so the line is empty until a mouse move pulls p2_ away.
  if (IsCreating(page)) p1_ = p2_ = point;
  XToolDraw::OnLButtonDown(page, flags, point);
}

void XToolLine::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    p2_ = point;
  } else if (handle_ == -1) {
    // With no handle held the whole line follows the mouse by the step since lastPoint_. From (10,
    // 10) to (13, 8) that is a shift of (3, -2).
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  } else if (handle_ == 0 || handle_ == 1) {
    MoveNode(handle_, point.X, point.Y, 1);
  } else if (handle_ == 2) {
    rotation_ = AngleTo(point.X, point.Y);
  }
  XTool::OnMouseMove(page, flags, point);
}

// The body gets its full size before anything is stored, because wb::Store() writes through a raw
// pointer at fixed offsets and cannot grow the vector.
void XToolLine::FillPacket(std::vector<uint8_t>& body) const {
  body.assign(wb::kLineSize, 0);
  XTool::FillPacket(body);
  WritePoints(body, wb::kLinePoints, std::initializer_list<PointF>{p1_, p2_});
  wb::Store<float>(body.data(), wb::kLineWidth, pen_.GetWidth());
  wb::Store<int32_t>(body.data(), wb::kLineStyle, pen_.GetDashStyle());
  wb::Store<uint32_t>(body.data(), wb::kLineArgb, pen_.GetColor().GetValue());
}

// The length check has to come first, since the loads below read at fixed offsets. The line's own
// values are checked next, then the base reads its part, and the ends and pen change only when all
// of that has succeeded.
bool XToolLine::ReadPacket(std::span<const uint8_t> body) {
  if (body.size() < wb::kLineSize) return false;
  const uint8_t* b = body.data();
  // The four coordinates are consecutive 4-byte floats in the order x1, y1, x2, y2, and the pen
  // width is the fifth value.
  const float v[5] = {wb::Load<float>(b, 83), wb::Load<float>(b, 87), wb::Load<float>(b, 91),
                      wb::Load<float>(b, 95), wb::Load<float>(b, wb::kLineWidth)};
  const int32_t dash = wb::Load<int32_t>(b, wb::kLineStyle);
  if (!AllDrawable({v[0], v[1], v[2], v[3]}) || !ValidPenWidth(v[4]) || !ValidDash(dash))
    return false;
  if (!XTool::ReadPacket(body)) return false;
  p1_ = PointF(v[0], v[1]);
  p2_ = PointF(v[2], v[3]);
  pen_.SetWidth(v[4]);
  pen_.SetDashStyle(static_cast<gdi::plus::DashStyle>(dash));
  pen_.SetColor(Color(wb::Load<uint32_t>(b, wb::kLineArgb)));
  return true;
}

// The two answers differ in more than the transform: the page box is that of the bare segment,
// while the local box also counts the pen's width.
void XToolLine::GetBounds(RectF& rect, bool transformed) const {
  const GraphicsPath path = SegmentPath();
  if (transformed) {
    const Matrix m = GetTransform();
    rect = path.GetBounds(&m);
  } else {
    rect = path.GetBounds(nullptr, &pen_);
  }
}

std::unique_ptr<XToolDraw> XToolLine::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}

void XToolLine::FillMoveNodeEx(std::vector<uint8_t>& record) const {
  XToolDraw::FillMoveNodeEx(record);
  FillNodePoints(record, std::initializer_list<PointF>{p1_, p2_});
}

// Both readers must accept the record before either end changes. The array starts out with the
// current ends.
bool XToolLine::ReadMoveNodeEx(std::span<const uint8_t> record) {
  PointF points[2] = {p1_, p2_};
  if (!ReadNodePoints(record, points) || !XToolDraw::ReadMoveNodeEx(record)) return false;
  p1_ = points[0];
  p2_ = points[1];
  return true;
}

// ---- XToolArrow

const gdi::plus::CustomLineCap& XToolArrow::Head() {
  // The outline has its tip at the origin and its barbs 10 units back, with a notch 5.6 units
  // back; the same 5.6 is passed as the second argument. Being a function static, the cap is built
  // on the first call and then shared by all arrows.
  static const gdi::plus::CustomLineCap head{
      {{-3, -10}, {0, 0}, {3, -10}, {0.5f, -5.6f}, {-0.5f, -5.6f}}, 5.6f};
  return head;
}

// Width and dash are the same for every arrow, so colour is the only pen property that varies.
// That is why FillPacket() stores no width or dash, and why ReadPacket() calls this again.
void XToolArrow::ArrowLook() {
  type_ = network::session::TOOL_ARROW;
  pen_.SetWidth(5);
  pen_.SetDashStyle(gdi::plus::DashStyleSolid);
  pen_.SetLineCap(gdi::plus::LineCapRound, gdi::plus::LineCapRound, gdi::plus::LineCapFlat);
}

XToolArrow::XToolArrow() {
  ArrowLook();
  pen_.SetColor(Color(0xFFFF0000));
}

XToolArrow::XToolArrow(const Pen& pen, const Guid& owner) : XToolArrow() {
  // Only the colour is taken from the caller's pen; its width and dash would break the fixed arrow
  // look.
  pen_.SetColor(pen.GetColor());
  ownerId_ = owner;
}

// Tries the ends, then the widened shaft, then the outline of the head, and stops at the first
// hit.
bool XToolArrow::HitTest(PointF point, int mode) {
  if (HitEnds(point, mode)) return true;
  // Twice the arrow's width covers the line and its head.
  const PointF a(p1_.X + position_.X, p1_.Y + position_.Y);
  const PointF b(p2_.X + position_.X, p2_.Y + position_.Y);
  GraphicsPath path;
  path.AddLine(a, b);
  Pen wide = pen_;
  wide.SetWidth(pen_.GetWidth() * 2);
  if (path.IsOutlineVisible(point, wide)) return true;
  const auto head = gdi::plus::PlaceEndCap(a, b, wide.GetWidth(), Head());
  // Fewer than three points enclose no area, so there is no head to hit.
  if (head.size() < 3) return false;
  GraphicsPath headPath(gdi::plus::FillModeWinding);
  headPath.AddPolygon(head);
  return headPath.IsVisible(point);
}

// A plain arrow gets a half-transparent black shadow 10 units right and down in local coordinates;
// in the other modes a halo takes its place. The halo pen is twice as wide, so 10 under 5 leaves
// 2.5 units showing on each side. Either one is drawn before the arrow so that the arrow lies on
// top.
void XToolArrow::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone) return;
  const auto container = BeginDraw(g);
  if (mode == kModePlain) {
    Pen shadow = pen_;
    shadow.SetColor(Color(0x80000000));
    gdi::plus::DrawLineWithEndCap(g, shadow, PointF(p1_.X + 10, p1_.Y + 10),
                                  PointF(p2_.X + 10, p2_.Y + 10), Head());
  } else {
    Pen halo = pen_;
    halo.SetColor(Color(kHaloColor));
    halo.SetWidth(pen_.GetWidth() * 2);
    gdi::plus::DrawLineWithEndCap(g, halo, p1_, p2_, Head());
  }
  gdi::plus::DrawLineWithEndCap(g, pen_, p1_, p2_, Head());
  if (mode == kModeSelectedAlone) DrawHandles(g, mode);
  g.EndContainer(container);
}

void XToolArrow::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, DRAW_ARROW);
}

void XToolArrow::FillPacket(std::vector<uint8_t>& body) const {
  body.assign(wb::kArrowSize, 0);
  XTool::FillPacket(body);
  WritePoints(body, wb::kArrowPoints, std::initializer_list<PointF>{p1_, p2_});
  wb::Store<uint32_t>(body.data(), wb::kArrowArgb, pen_.GetColor().GetValue());
}

bool XToolArrow::ReadPacket(std::span<const uint8_t> body) {
  if (body.size() < wb::kArrowSize) return false;
  const uint8_t* b = body.data();
  const float v[4] = {wb::Load<float>(b, 83), wb::Load<float>(b, 87), wb::Load<float>(b, 91),
                      wb::Load<float>(b, 95)};
  if (!AllDrawable({v[0], v[1], v[2], v[3]})) return false;
  if (!XTool::ReadPacket(body)) return false;
  p1_ = PointF(v[0], v[1]);
  p2_ = PointF(v[2], v[3]);
  // The record carries no width or dash, so the fixed look is applied here and only the colour
  // comes from the body.
  ArrowLook();
  pen_.SetColor(Color(wb::Load<uint32_t>(b, wb::kArrowArgb)));
  return true;
}

std::unique_ptr<XToolDraw> XToolArrow::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}

// ---- XToolPoly

XToolPoly::XToolPoly() { type_ = network::session::TOOL_POLY; }

XToolPoly::XToolPoly(const Pen& pen, const Guid& owner) : XToolPoly() {
  TakeStyle(pen);
  ownerId_ = owner;
}

// A single point becomes a zero-length segment, because AddLines() needs at least two points.
// Callers deal with an empty list themselves before they ask for the path.
GraphicsPath XToolPoly::PolylinePath() const {
  GraphicsPath path;
  if (points_.size() == 1) {
    path.AddLine(points_[0], points_[0]);
  } else {
    path.AddLines(points_);
  }
  return path;
}

bool XToolPoly::HitBounds(RectF& local, bool& turns) const {
  if (points_.empty()) return false;
  local = PointBounds(points_);
  turns = true;
  return true;
}

void XToolPoly::Serialize(CArchive& ar) {
  XTool::Serialize(ar);
  SerializeStroke(ar, points_, position_, rotation_, pen_, kMaxRecordPoints);
}

bool XToolPoly::IsInArea(const RectF& rect) {
  if (points_.empty()) return false;
  GraphicsPath path = PolylinePath();
  path.Transform(GetTransform());
  return gdi::plus::StrokeIntersectsRect(path, pen_.GetWidth(), rect);
}

// Handles 0 to n - 1 are the vertices and n is the rotation handle, so with four vertices handle 4
// turns the shape. The rotation handle is tried first and wins where it overlaps a vertex.
bool XToolPoly::HitTest(PointF point, int mode) {
  const Matrix m = GetTransform();
  const int n = static_cast<int>(points_.size());
  if (mode == kModeSelectedAlone) {
    if (HitRotationHandle(m, handle_ == n, point)) {
      handle_ = n;
      return true;
    }
    for (int i = 0; i < n; ++i)
      if (HitHandle(m, points_[i], handle_ == i, point)) {
        handle_ = i;
        return true;
      }
  }
  // From here on no handle is held, so a hit on the stroke leads to a drag of the whole shape.
  handle_ = -1;
  if (points_.empty()) return false;
  GraphicsPath path = PolylinePath();
  path.Transform(m);
  return path.IsOutlineVisible(point, HitPen(pen_.GetWidth() + 4));
}

// Handle n turns the shape and lower ones move a vertex; the range check keeps the index below
// valid. While inProgress is non-zero the origin stays put, so the shape is re-centred once at the
// end of a drag and not on every mouse move.
void XToolPoly::MoveNode(int handle, float x, float y, int inProgress) {
  const int n = static_cast<int>(points_.size());
  if (handle < 0 || handle > n) return;
  if (handle == n) {
    rotation_ = AngleTo(x, y);
    return;
  }
  // The mouse gives page coordinates, but vertices are stored before position and rotation are
  // applied.
  points_[handle] = PageToLocal(PointF(x, y));
  if (!inProgress) Normalize();
}

void XToolPoly::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone || points_.empty()) return;
  const auto container = BeginDraw(g);
  if (mode != kModePlain) g.DrawLines(HaloPen(4), points_);
  g.DrawLines(pen_, points_);
  if (mode == kModeCreating || mode == kModeSelectedAlone) DrawHandles(g, mode);
  g.EndContainer(container);
}

void XToolPoly::DrawHandles(Graphics& g, int mode) {
  const int n = static_cast<int>(points_.size());
  for (int i = 0; i < n; ++i) {
    // Handle squares sit on whole units, cut towards zero: 12.7 becomes 12 and -3.4 becomes -3.
    // The stored vertex keeps its fraction.
    const PointF at(std::trunc(points_[i].X), std::trunc(points_[i].Y));
    // While the shape is being created, its last vertex is shown as active because that is the one
    // the mouse is dragging.
    DrawHandleSquare(g, at, handle_ == i || (mode == kModeCreating && i == n - 1));
  }
  if (mode == kModeSelectedAlone) DrawRotationHandle(g, handle_ == n);
}

void XToolPoly::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, DRAW_POLY);
}

void XToolPoly::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page)) {
    // At the vertex limit the press is dropped entirely, before the base handler sees it.
    if (points_.size() >= kMaxVertices) return;
    points_.push_back(PointF(point.X - position_.X, point.Y - position_.Y));
  }
  XToolDraw::OnLButtonDown(page, flags, point);
}

void XToolPoly::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  // Repeats the last move with inProgress at 0, which is what re-centres the shape after a vertex
  // drag.
  if (!IsCreating(page) && handle_ >= 0) MoveNode(handle_, point.X, point.Y, 0);
  XToolDraw::OnLButtonUp(page, flags, point);
}

void XToolPoly::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    if (points_.size() >= kMaxVertices || points_.empty()) return;
    // Dragging during creation moves the newest vertex; new ones are added only by a press.
    points_.back() = PointF(point.X - position_.X, point.Y - position_.Y);
  } else if (handle_ == -1) {
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  } else {
    MoveNode(handle_, point.X, point.Y, 1);
  }
  XTool::OnMouseMove(page, flags, point);
}

void XToolPoly::OnLButtonDblClk(DrawPage*, unsigned, PointF) { Normalize(); }

void XToolPoly::FillPacket(std::vector<uint8_t>& body) const {
  body.assign(wb::kStrokePoints, 0);
  XTool::FillPacket(body);
  FillStrokeBody(body, pen_, points_);
}

// The body is read into copies, and those replace the members only after both readers succeed. The
// pen copy starts from pen_, so properties the reader does not set keep their present values.
bool XToolPoly::ReadPacket(std::span<const uint8_t> body) {
  std::vector<PointF> points;
  Pen pen = pen_;
  if (!ReadStrokeBody(body, pen, points) || !XTool::ReadPacket(body)) return false;
  pen_ = pen;
  points_ = std::move(points);
  return true;
}

// Moves the local origin to the centre of the shape's box, so that a rotation turns it about its
// middle. A box at (10, 20) sized 100 by 40 has its centre at (60, 40), so a vertex at (10, 20)
// becomes (-50, -20). MoveOrigin() is then given the same offset, to make up on the page for what
// the vertices lost.
void XToolPoly::Normalize() {
  if (points_.empty()) return;
  RectF bounds;
  GetBounds(bounds, false);
  const PointF c(bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2);
  if (c.X == 0 && c.Y == 0) return;
  for (PointF& p : points_) {
    p.X -= c.X;
    p.Y -= c.Y;
  }
  MoveOrigin(c);
}

// The pen's width is counted in both cases. For a turned shape the page box is derived from the
// local box, not from the vertices, so it can be larger than the tightest fit.
void XToolPoly::GetBounds(RectF& rect, bool transformed) const {
  if (points_.empty()) {
    rect = RectF();
    return;
  }
  const RectF local = PolylinePath().GetBounds(nullptr, &pen_);
  rect = transformed ? TransformedBounds(local, GetTransform()) : local;
}

std::unique_ptr<XToolDraw> XToolPoly::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}

void XToolPoly::FillMoveNodeEx(std::vector<uint8_t>& record) const {
  XToolDraw::FillMoveNodeEx(record);
  FillNodePoints(record, points_);
}

// Starts from a copy of the present vertices and keeps it only if both readers accept the record.
bool XToolPoly::ReadMoveNodeEx(std::span<const uint8_t> record) {
  std::vector<PointF> points = points_;
  if (!ReadNodePoints(record, points) || !XToolDraw::ReadMoveNodeEx(record)) return false;
  points_ = std::move(points);
  return true;
}

// ---- XToolSign

void XToolSign::BandLook() {
  // The pen serves only as the selection band and the hit area; the visible colour of a mark is in
  // fillBrush_. Both loading paths call this again so that the band stays the same for every mark.
  type_ = network::session::TOOL_SIGN;
  pen_.SetWidth(kBandWidth);
  pen_.SetColor(Color(kBandColor));
  pen_.SetDashStyle(gdi::plus::DashStyleSolid);
}

XToolSign::XToolSign() {
  BandLook();
  fillBrush_.SetColor(Color(0xFF000000));
}

XToolSign::XToolSign(ARGB fill, const Guid& owner) : XToolSign() {
  fillBrush_.SetColor(Color(fill));
  ownerId_ = owner;
}

void XToolSign::Serialize(CArchive& ar) {
  XToolPoly::Serialize(ar);
  if (ar.IsStoring()) {
    ar << fillBrush_.GetColor().GetValue();
  } else {
    uint32_t argb = 0;
    ar >> argb;
    fillBrush_.SetColor(Color(argb));
    // The polyline loader applied its own limit on points; a mark has a separate one, checked once
    // the points are in.
    if (points_.size() > kMaxSignVertices)
      throw CArchiveException(CArchiveException::badIndex, "too many mark vertices");
    BandLook();
  }
}

// Leaves rotation_ out, in line with HitBounds(), which reports a box that does not turn.
GraphicsPath XToolSign::MovedPolyline() const {
  GraphicsPath path = PolylinePath();
  path.Transform(Translation(position_));
  return path;
}

bool XToolSign::HitBounds(RectF& local, bool& turns) const {
  if (points_.empty()) return false;
  local = PointBounds(points_);
  turns = false;
  return true;
}

bool XToolSign::IsInArea(const RectF& rect) {
  if (points_.empty()) return false;
  return gdi::plus::StrokeIntersectsRect(MovedPolyline(), kBandWidth, rect);
}

// A mark offers no handles, so handle_ is always cleared. The band pen itself is the hit area,
// with no extra margin.
bool XToolSign::HitTest(PointF point, int) {
  handle_ = -1;
  if (points_.empty()) return false;
  return MovedPolyline().IsOutlineVisible(point, pen_);
}

void XToolSign::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone || points_.empty()) return;
  const auto container = BeginDraw(g);
  if (mode != kModePlain) g.DrawLines(pen_, points_);
  const Color fill = fillBrush_.GetColor();
  // Each dot is a 40 by 40 disc that fades from alpha 0x3C, 60 of 255, at its centre to nothing at
  // its rim. Neighbouring dots overlap and blend into a soft band.
  auto dot = [&](PointF p) {
    const RectF r(p.X - 19.5f, p.Y - 19.5f, 40, 40);
    GraphicsPath ellipse;
    ellipse.AddEllipse(r);
    gdi::plus::PathGradientBrush brush(ellipse);
    brush.SetCenterColor(Color(0x3C, fill.GetR(), fill.GetG(), fill.GetB()));
    brush.SetSurroundColor(Color(0, fill.GetR(), fill.GetG(), fill.GetB()));
    g.FillEllipse(brush, r);
  };
  // The first point gets its own dot, so a mark with a single point is still visible, and each
  // segment below can start one step in.
  dot(points_[0]);
  for (size_t i = 1; i < points_.size(); ++i) {
    const PointF a = points_[i - 1], b = points_[i];
    // A dot every 8 units; a segment longer than any page (points may lie
    // anywhere a float reaches) gets no more than kMaxDots of them.
    constexpr double kMaxDots = 4096;
    // The differences are taken in double because two distant floats could overflow when
    // subtracted as floats.
    const double steps = std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y) / 8;
    if (!std::isfinite(steps)) continue;
    // A segment from (0, 0) to (20, 0) gives 2.5 steps, cut to 2, with dots at x = 10 and 20. At
    // the cap of 4096 dots, segments beyond 32768 units simply get wider gaps.
    const int k = static_cast<int>(std::min(steps, kMaxDots));
    // Under 8 units there is no whole step, so one dot marks the end and the division by k is
    // avoided.
    if (k == 0) {
      dot(b);
      continue;
    }
    for (int j = 1; j <= k; ++j) dot(PointF(a.X + j * (b.X - a.X) / k, a.Y + j * (b.Y - a.Y) / k));
  }
  g.EndContainer(container);
}

void XToolSign::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, DRAW_SIGN);
}

void XToolSign::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (IsCreating(page) && points_.size() < 100) points_.push_back(point);
  XToolDraw::OnLButtonDown(page, flags, point);
}

// Goes straight to XToolDraw and so passes over the polyline's handler, which would move a held
// vertex and re-centre the points.
void XToolSign::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  XToolDraw::OnLButtonUp(page, flags, point);
}

void XToolSign::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!(flags & kLeftButton)) return;
  if (IsCreating(page)) {
    if (points_.size() > 100) return;
    // A repeated point would add nothing to the stroke.
    if (!points_.empty() && points_.back().X == point.X && points_.back().Y == point.Y) return;
    points_.push_back(point);
    if (points_.size() >= 3) {
      const PointF a = points_[points_.size() - 3], b = points_[points_.size() - 2],
                   c = points_.back();
      const float bx = b.X - a.X, cx = c.X - a.X;
      const bool vertical = bx == 0 && cx == 0;
      // Both slopes are measured from a, and when they match exactly the middle point is dropped.
      // For (0, 0), (2, 1), (4, 2) both are 0.5, so (2, 1) goes. Vertical runs have no slope to
      // divide out and are caught separately above.
      const bool sameSlope = bx != 0 && cx != 0 && (b.Y - a.Y) / bx == (c.Y - a.Y) / cx;
      if (vertical || sameSlope) points_.erase(points_.end() - 2);
    }
  } else {
    Offset(point.X - lastPoint_.X, point.Y - lastPoint_.Y);
  }
  XTool::OnMouseMove(page, flags, point);
}

void XToolSign::FillPacket(std::vector<uint8_t>& body) const {
  // Unlike the fixed-size line record, this one grows with the mark, and the stored count must
  // match the points that follow because the reader relies on it.
  body.assign(wb::kSignPoints + points_.size() * wb::kPointSize, 0);
  XTool::FillPacket(body);
  wb::Store<uint32_t>(body.data(), wb::kSignArgb, fillBrush_.GetColor().GetValue());
  wb::Store<int32_t>(body.data(), wb::kSignCount, static_cast<int32_t>(points_.size()));
  WritePoints(body, wb::kSignPoints, points_);
}

// The points and the base part must both be accepted before the mark changes. The pen is not taken
// from the record but reset to the band look.
bool XToolSign::ReadPacket(std::span<const uint8_t> body) {
  std::vector<PointF> points;
  if (!ReadPoints(body, wb::kSignCount, wb::kSignPoints, kMaxRecordPoints, &points) ||
      !XTool::ReadPacket(body))
    return false;
  points_ = std::move(points);
  fillBrush_.SetColor(Color(wb::Load<uint32_t>(body.data(), wb::kSignArgb)));
  BandLook();
  return true;
}

std::unique_ptr<XToolDraw> XToolSign::Clone(bool newId) const {
  return CloneThroughRecord(*this, newId);
}

// Any colour is accepted, but Draw() uses only its red, green and blue; the alpha is kept and sent
// without affecting the dots.
bool XToolSign::SetFillColor(ARGB argb) {
  fillBrush_.SetColor(Color(argb));
  return true;
}

bool XToolSign::GetFillColor(ARGB& argb) const {
  argb = fillBrush_.GetColor().GetValue();
  return true;
}
