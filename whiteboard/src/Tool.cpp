/*
 * Provides the shared base of the whiteboard tools and drawn objects, with helpers for checking
 * values, packing points and GUIDs, and testing handles. An object keeps its points in local
 * coordinates; position_ and rotation_ place them on the page through GetTransform, and its
 * inverse brings mouse points back. FillPacket and ReadPacket convert the common fields to and
 * from record bytes, Serialize does so for archives, and SendRecord completes the header and
 * passes the record to the page. Readers check their input before changing members.
 */
#include "whiteboard/Tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "StrokeForms.h"
#include "mfc/Archive.h"
#include "whiteboard/DrawList.h"

namespace whiteboard {

namespace {
// The byte-buffer GUID helpers copy the struct as a whole, so its size must equal the field in the
// record.
static_assert(sizeof(Guid) == wb::kGuidSize);
}  // namespace

bool IsCreating(const DrawPage* page) {
  if (!page) return true;
  // An existing tool object decides; the tool type is consulted only when there is none.
  if (XTool* tool = page->CurrentTool()) return tool->IsDrawingTool();
  const TOOL_TYPE type = page->CurrentToolType();
  return type != network::session::TOOL_SELECT && type != network::session::TOOL_HAND &&
         type != network::session::TOOL_DEL;
}

float NormalizeDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // Brings an angle into 0 up to but not including 360: -90 becomes 270 and 725 becomes 5. Values
  // that are not finite have already become 0.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  float f = static_cast<float>(d);
  // A tiny negative angle such as -1e-10 rounds to exactly 360 when narrowed to float, which would
  // break the range.
  if (f >= 360.0f) f = 0;
  return f;
}

// Besides NaN and infinity this refuses magnitudes above kMaxCoordinate.
bool AllDrawable(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
  return true;
}

bool ValidPenWidth(float width) {
  return std::isfinite(width) && width >= 0 && width <= kMaxPenWidth;
}

void StoreGuid(uint8_t* body, size_t offset, const Guid& guid) {
  std::memcpy(body + offset, &guid, sizeof guid);
}

Guid LoadGuid(const uint8_t* body, size_t offset) {
  Guid guid;
  std::memcpy(&guid, body + offset, sizeof guid);
  return guid;
}

void StoreGuid(CArchive& ar, const Guid& guid) {
  // Archives take the GUID field by field, with data4 as raw bytes; LoadGuid must read in the same
  // order.
  ar << guid.data1 << guid.data2 << guid.data3;
  ar.Write(guid.data4, sizeof guid.data4);
}

Guid LoadGuid(CArchive& ar) {
  Guid guid;
  ar >> guid.data1 >> guid.data2 >> guid.data3;
  ar.Read(guid.data4, sizeof guid.data4);
  return guid;
}

bool ReadPoints(std::span<const uint8_t> body, size_t countOffset, size_t pointsOffset,
                int32_t maxCount, std::vector<PointF>* points) {
  // Only pointsOffset is checked against the size, so the count field must lie wholly before it.
  if (body.size() < pointsOffset) return false;
  const int32_t n = wb::Load<int32_t>(body.data(), countOffset);
  if (n < 0 || n > maxCount) return false;
  // Dividing the bytes left avoids an overflow that multiplying the count could cause. With 21
  // bytes left and 8 per point, a count of 3 is refused.
  if ((body.size() - pointsOffset) / wb::kPointSize < static_cast<size_t>(n)) return false;
  std::vector<PointF> read(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    read[i].X = wb::Load<float>(body.data(), pointsOffset + i * wb::kPointSize);
    read[i].Y = wb::Load<float>(body.data(), pointsOffset + i * wb::kPointSize + 4);
    if (!AllDrawable({read[i].X, read[i].Y})) return false;
  }
  *points = std::move(read);
  return true;
}

void WritePoints(std::vector<uint8_t>& body, size_t offset, std::span<const PointF> points) {
  // Grows the body when needed but never shortens it, so later fields stay.
  if (body.size() < offset + points.size() * wb::kPointSize)
    body.resize(offset + points.size() * wb::kPointSize);
  for (size_t i = 0; i < points.size(); ++i) {
    wb::Store<float>(body.data(), offset + i * wb::kPointSize, points[i].X);
    wb::Store<float>(body.data(), offset + i * wb::kPointSize + 4, points[i].Y);
  }
}

void StorePointArray(CArchive& ar, std::span<const PointF> points) {
  ar.WriteCount(static_cast<uint32_t>(points.size()));
  for (const PointF& p : points) ar << p.X << p.Y;
}

std::vector<PointF> LoadPointArray(CArchive& ar, uint32_t maxCount) {
  const uint32_t n = ar.ReadCount();
  // Checked against the bytes left before allocating, so a damaged count cannot request a huge
  // list.
  if (n > maxCount || n > ar.Remaining() / wb::kPointSize)
    throw CArchiveException(CArchiveException::badIndex, "point count beyond the archive");
  std::vector<PointF> points(n);
  for (PointF& p : points) {
    ar >> p.X >> p.Y;
    if (!AllDrawable({p.X, p.Y}))
      throw CArchiveException(CArchiveException::badSchema, "point not finite");
  }
  return points;
}

RectF PointBounds(std::span<const PointF> points, PointF offset) {
  // An empty list gives an empty rectangle at zero, without the offset.
  if (points.empty()) return RectF();
  float l = points[0].X, t = points[0].Y, r = l, b = t;
  for (const PointF& p : points) {
    l = std::min(l, p.X);
    t = std::min(t, p.Y);
    r = std::max(r, p.X);
    b = std::max(b, p.Y);
  }
  // The offset moves the box but not its size: points (2, 3) and (5, 9) with offset (10, 10) give
  // (12, 13), 3 wide and 6 high.
  return RectF(l + offset.X, t + offset.Y, r - l, b - t);
}

bool HitHandle(const Matrix& transform, PointF local, bool current, PointF page) {
  // The page point is brought into local coordinates, so the square turns with the object. A
  // transform that can't be inverted gives no hit.
  Matrix inverse = transform;
  if (inverse.Invert() != gdi::plus::Ok) return false;
  const PointF p = inverse.Apply(page);
  const float r = current ? 5.0f : 3.0f;
  const float size = current ? 11.0f : 7.0f;
  // The lower edge belongs to the square and the upper does not: around 0 a normal handle covers
  // -3 up to but not including 4, a current one -5 up to 6.
  return p.X >= local.X - r && p.X < local.X - r + size && p.Y >= local.Y - r &&
         p.Y < local.Y - r + size;
}

void DrawHandleSquare(Graphics& g, PointF at, bool current) {
  const RectF r = current ? RectF(at.X - 6, at.Y - 6, 11, 11) : RectF(at.X - 3, at.Y - 3, 5, 5);
  g.FillRectangle(gdi::plus::SolidBrush(gdi::plus::Color(kHandleFill)), r);
  g.DrawRectangle(gdi::plus::Pen(gdi::plus::Color(0xFF000000), 1), r);
}

bool HitRotationHandle(const Matrix& transform, bool current, PointF page) {
  // The handle sits 50 units above the local origin. DrawRotationHandle uses the same point, so
  // change both together.
  return HitHandle(transform, PointF(0, -50), current, page);
}

void DrawRotationHandle(Graphics& g, bool current) {
  const gdi::plus::Pen red(gdi::plus::Color(0xFFFF0000), 1);
  g.DrawLine(red, PointF(0, 0), PointF(0, -50));
  // Both discs are centred on (0, -50). The graphics must already carry the object's transform.
  const RectF disc = current ? RectF(-6, -56, 12, 12) : RectF(-4, -54, 8, 8);
  g.FillEllipse(gdi::plus::SolidBrush(gdi::plus::Color(0xFF00FF00)), disc);
  g.DrawEllipse(red, disc);
}

}  // namespace whiteboard

using namespace whiteboard;

// ---- XTool

XTool::XTool() : id_(os::NewGuid()) {}
XTool::~XTool() = default;

void XTool::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreGuid(ar, id_);
    StoreGuid(ar, ownerId_);
  } else {
    id_ = LoadGuid(ar);
    ownerId_ = LoadGuid(ar);
  }
}

bool XTool::IsInArea(const RectF&) { return false; }
bool XTool::HitTest(PointF, int) { return false; }
void XTool::MoveNode(int, float, float, int) {}
void XTool::DrawHandles(Graphics&, int) {}
void XTool::SendData(DrawPage*) {}
void XTool::OnLButtonDblClk(DrawPage*, unsigned, PointF) {}

void XTool::OnLButtonDown(DrawPage*, unsigned, PointF point) {
  lastPoint_ = point;
  dragging_ = 0;
}

void XTool::OnLButtonUp(DrawPage*, unsigned, PointF) { dragging_ = 0; }

void XTool::OnMouseMove(DrawPage*, unsigned flags, PointF point) {
  dragging_ = (flags & kLeftButton) ? 1 : 0;
  lastPoint_ = point;
}

void XTool::FillPacket(std::vector<uint8_t>& body) const {
  // Bytes past the common part are kept, so a longer body may be passed in.
  if (body.size() < wb::kToolOnlySize) body.resize(wb::kToolOnlySize);
  // The owner goes into the canvas field here; SendRecord later overwrites that field with the
  // page's canvas GUID.
  StoreGuid(body.data(), wb::kCanvasGuid, ownerId_);
  wb::Store<int32_t>(body.data(), wb::kToolType, type_);
  StoreGuid(body.data(), wb::kToolGuid, id_);
  wb::Store<float>(body.data(), wb::kToolPosX, position_.X);
  wb::Store<float>(body.data(), wb::kToolPosY, position_.Y);
  wb::Store<float>(body.data(), wb::kToolRotation, rotation_);
}

bool XTool::ReadPacket(std::span<const uint8_t> body) {
  if (body.size() < wb::kToolOnlySize) return false;
  const float x = wb::Load<float>(body.data(), wb::kToolPosX);
  const float y = wb::Load<float>(body.data(), wb::kToolPosY);
  const float r = wb::Load<float>(body.data(), wb::kToolRotation);
  if (!AllDrawable({x, y, r})) return false;
  ownerId_ = LoadGuid(body.data(), wb::kCanvasGuid);
  id_ = LoadGuid(body.data(), wb::kToolGuid);
  position_ = PointF(x, y);
  rotation_ = NormalizeDegrees(r);
  return true;
}

// Completes the header in the caller's buffer and sends it. The body must already be long enough
// for the header fields, as this is not checked here.
void XTool::SendRecord(DrawPage* page, std::vector<uint8_t>& body, int op) const {
  if (!page || page->IsOffline()) return;
  // An oversized record is reported to the page and not sent.
  if (body.size() > kMaxSentRecord) {
    page->RecordRefused(op, body.size());
    return;
  }
  StoreGuid(body.data(), wb::kViewGuid, page->PageGuid());
  if (page->IsCanvasOffline()) return;
  body[wb::kVersion] = 2;
  // Each record sent gets a new packet id, even if its content is repeated.
  StoreGuid(body.data(), wb::kPacketGuid, os::NewGuid());
  StoreGuid(body.data(), wb::kCanvasGuid, page->CanvasGuid());
  body[wb::kIsHistory] = 0;
  body[wb::kOperation] = static_cast<uint8_t>(op);
  page->SendWBData(body.data(), static_cast<int>(body.size()), op);
}

void XTool::SendMoveNode(DrawPage* page, std::vector<uint8_t>& record) {
  if (!page || page->IsOffline()) return;
  if (record.size() < wb::kNodePoints) record.resize(wb::kNodePoints);
  // The count in the record sets its final length: 2 points give 83 + 16 = 99 bytes, and anything
  // beyond is cut. A record that had to grow has a count of 0.
  const size_t count = wb::Load<uint16_t>(record.data(), wb::kNodeCount);
  record.resize(wb::kNodePoints + count * wb::kPointSize);
  StoreGuid(record.data(), wb::kNodeGuid, id_);
  SendRecord(page, record, network::session::DRAW_MOVENODE);
}

// ---- XToolDraw

XToolDraw::XToolDraw()
    : pen_(gdi::plus::Color(0xFF000000), 1),
      fillBrush_(gdi::plus::Color(0x8000FF00)),
      textBrush_(gdi::plus::Color(0xFF000000)) {
  pen_.SetLineJoin(gdi::plus::LineJoinRound);
  pen_.SetLineCap(gdi::plus::LineCapRound, gdi::plus::LineCapRound, gdi::plus::LineCapRound);
}

XToolDraw::~XToolDraw() = default;

void XToolDraw::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  if (page) page->SetCapture();
  XTool::OnLButtonDown(page, flags, point);
}

// Repeats the base's reset of dragging_ instead of calling it, and also keeps the release point.
void XToolDraw::OnLButtonUp(DrawPage* page, unsigned, PointF point) {
  if (page) page->ReleaseCapture();
  lastPoint_ = point;
  dragging_ = 0;
}

void XToolDraw::GetOpaqueRegion(Region& region, bool) const { region.MakeEmpty(); }

bool XToolDraw::SetLineColor(ARGB argb) {
  pen_.SetColor(gdi::plus::Color(argb));
  return true;
}
bool XToolDraw::GetLineColor(ARGB& argb) const {
  argb = pen_.GetColor().GetValue();
  return true;
}
bool XToolDraw::SetLineStyle(int dashStyle, float width) {
  // Both values are checked before either is applied, so a refusal leaves the pen unchanged.
  if (dashStyle < gdi::plus::DashStyleSolid || dashStyle > gdi::plus::DashStyleDashDotDot ||
      !ValidPenWidth(width))
    return false;
  pen_.SetDashStyle(static_cast<gdi::plus::DashStyle>(dashStyle));
  pen_.SetWidth(width);
  return true;
}
bool XToolDraw::GetLineStyle(int& dashStyle, float& width) const {
  dashStyle = pen_.GetDashStyle();
  width = pen_.GetWidth();
  return true;
}

// Writes only position and rotation; the node index and points in the record are left alone.
void XToolDraw::FillMoveNodeEx(std::vector<uint8_t>& record) const {
  if (record.size() < wb::kNodePoints) record.resize(wb::kNodePoints);
  wb::Store<float>(record.data(), wb::kNodePos, position_.X);
  wb::Store<float>(record.data(), wb::kNodePos + 4, position_.Y);
  wb::Store<float>(record.data(), wb::kNodeRotation, rotation_);
}

bool XToolDraw::ReadMoveNodeEx(std::span<const uint8_t> record) {
  if (record.size() < wb::kNodePoints) return false;
  const float x = wb::Load<float>(record.data(), wb::kNodePos);
  const float y = wb::Load<float>(record.data(), wb::kNodePos + 4);
  const float r = wb::Load<float>(record.data(), wb::kNodeRotation);
  if (!AllDrawable({x, y, r})) return false;
  position_ = PointF(x, y);
  rotation_ = NormalizeDegrees(r);
  return true;
}

void XToolDraw::Offset(float dx, float dy) {
  position_.X += dx;
  position_.Y += dy;
}

void XToolDraw::Rotate(double radians) {
  // A quarter turn of pi/2 added to 300 degrees gives 390, stored as 30.
  rotation_ = NormalizeDegrees(rotation_ + radians * 180.0 / 3.141592653589793);
}

Matrix XToolDraw::GetTransform() const {
  Matrix m;
  m.Translate(position_.X, position_.Y, gdi::plus::MatrixOrderAppend);
  if (rotation_ != 0) {
    // Moving to the origin and back makes the object turn about its own position. At position
    // (100, 50) with 90 degrees, local (10, 0) lands on page (100, 60).
    m.Translate(-position_.X, -position_.Y, gdi::plus::MatrixOrderAppend);
    m.Rotate(rotation_, gdi::plus::MatrixOrderAppend);
    m.Translate(position_.X, position_.Y, gdi::plus::MatrixOrderAppend);
  }
  return m;
}

PointF XToolDraw::PageToLocal(PointF page) const {
  Matrix inverse = GetTransform();
  // Without an inverse the rotation is ignored and just the position is subtracted.
  if (inverse.Invert() != gdi::plus::Ok) return PointF(page.X - position_.X, page.Y - position_.Y);
  return inverse.Apply(page);
}

PointF XToolDraw::LocalToPage(PointF local) const { return GetTransform().Apply(local); }

// Gives the direction from the position to a page point, clockwise from straight up with y growing
// downwards: right is 90, below 180, left 270. The position itself gives 180.
float XToolDraw::AngleTo(float x, float y) const {
  const double dx = double(x) - position_.X, dy = double(y) - position_.Y;
  double angle;
  if (dx == 0) {
    angle = dy >= 0 ? 180 : 0;
  } else {
    // atan covers only half a circle, so points to the left get 180 added. For an offset of (10,
    // 10), atan gives -45 and the result is 135.
    angle = 90 - std::atan(-dy / dx) * 180 / 3.1415926;
    if (dx < 0) angle += 180;
  }
  return NormalizeDegrees(angle);
}

gdi::plus::GraphicsContainer XToolDraw::BeginDraw(Graphics& g) const {
  const gdi::plus::GraphicsContainer container = g.BeginContainer();
  // Clipping comes before MultiplyTransform, so occlusion_ is taken in page coordinates. The
  // caller must end the returned container to restore the graphics state.
  if (!occlusion_.IsEmpty()) g.SetClip(occlusion_, gdi::plus::CombineModeExclude);
  if (type_ == network::session::TOOL_PICTURE)
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQuality);
  g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
  g.MultiplyTransform(GetTransform());
  return container;
}

// Moves position_ to where local point c lies on the page. To keep the shape in place the caller
// must subtract c from its local points. With 90 degrees, c (10, 0) adds (0, 10).
void XToolDraw::MoveOrigin(PointF c) {
  if (c.X == 0 && c.Y == 0) return;
  Matrix r;
  r.Rotate(rotation_);
  const PointF moved = r.Apply(c);
  position_.X += moved.X;
  position_.Y += moved.Y;
}

gdi::plus::Pen XToolDraw::HaloPen(float extraWidth) const {
  // Starting from a copy keeps the joins and caps, so the halo follows the outline of the line.
  gdi::plus::Pen halo = pen_;
  halo.SetColor(gdi::plus::Color(kHaloColor));
  halo.SetWidth(pen_.GetWidth() + extraWidth);
  halo.SetDashStyle(gdi::plus::DashStyleSolid);
  return halo;
}

void XToolDraw::AddTouchContact(uint32_t contact, int handle) {
  // A contact on a handle is kept with its handle number; others go to the map of contacts that
  // manipulate the whole object.
  if (handle >= 0) {
    handleContacts_[contact] = handle;
  } else {
    manipulated_[contact] = contact;
  }
}

int XToolDraw::GetTouchHandle(uint32_t contact) const {
  const auto it = handleContacts_.find(contact);
  return it == handleContacts_.end() ? -1 : it->second;
}

void XToolDraw::EndTouchContact(uint32_t contact) {
  // Both maps are cleared, so the caller need not know which one held the contact; erasing an
  // absent key does nothing.
  manipulated_.erase(contact);
  handleContacts_.erase(contact);
}

void XToolDraw::OnManipulationDelta(float originX, float originY, float translationX,
                                    float translationY, float scale, float rotation) {
  // One bad value drops the whole step, so an object is not moved without its scale or rotation.
  if (!AllDrawable({originX, originY, translationX, translationY, scale, rotation})) return;
  dragging_ = 1;
  // Each component on its own, so that a purely horizontal or vertical drag
  // moves the object too.
  Offset(translationX / 100, translationY / 100);
  if (scale != 1) Scale(originX, originY, scale);
  if (rotation != 0) Rotate(rotation);
}

bool XToolDraw::PageHitBox(RectF& box) const {
  bool turns = false;
  if (!HitBounds(box, turns)) return false;
  // Only a box that turns with the object goes through the transform; otherwise a shift by the
  // position is enough.
  if (turns && rotation_ != 0) {
    box = TransformedBounds(box, GetTransform());
  } else {
    box.X += position_.X;
    box.Y += position_.Y;
  }
  // The margin widens all sides: with a HitMargin of 2, a 10 by 10 box at (20, 20) becomes 16 by
  // 16 at (17, 17).
  const float m = HitMargin() + 1;
  box = RectF(box.X - m, box.Y - m, box.Width + 2 * m, box.Height + 2 * m);
  return true;
}

bool XToolDraw::MayHit(PointF page) const {
  RectF box;
  // Without a box nothing can be ruled out, so the answer is true and an exact test has to decide.
  if (!PageHitBox(box)) return true;
  return page.X >= box.X && page.X <= box.GetRight() && page.Y >= box.Y && page.Y <= box.GetBottom();
}

// Copies colour, dash and width one by one, so pen_ keeps its own joins and caps.
void XToolDraw::TakeStyle(const gdi::plus::Pen& pen) {
  pen_.SetColor(pen.GetColor());
  pen_.SetDashStyle(pen.GetDashStyle());
  pen_.SetWidth(pen.GetWidth());
}
