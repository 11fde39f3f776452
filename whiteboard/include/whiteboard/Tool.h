// The object model of whiteboard pages: XTool (everything a page holds or a
// pointer tool that acts on a page) and XToolDraw (everything drawn). An
// object draws itself, answers hit tests, and writes and reads its board-file
// content (CArchive) and its packed whiteboard record (the body of
// network/session/WhiteBoardRecord.h, offsets 0..82 common to all objects).
//
// Local frame: stored points are local; a local point p lies on the page at
// R(rotation) * p + position, R turning clockwise on the screen.
//
// Everything runs on the pane's UI thread; objects are not locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdi/Plus.h"
#include "network/session/WhiteBoardRecord.h"
#include "os/Guid.h"

class CArchive;
class XTool;
class XToolDraw;
class CDrawList;
class IWBDrawText;

namespace whiteboard {

using gdi::plus::ARGB;
using gdi::plus::Graphics;
using gdi::plus::GraphicsPath;
using gdi::plus::Matrix;
using gdi::plus::PointF;
using gdi::plus::RectF;
using gdi::plus::Region;
using gdi::plus::SizeF;
using network::session::TOOL_TYPE;
using os::Guid;
namespace wb = network::session::wb;

// Draw modes.
inline constexpr int kModeCreating = 0;
inline constexpr int kModePlain = 1;
inline constexpr int kModeSelected = 2;
inline constexpr int kModeSelectedAlone = 3;

// Mouse flags.
inline constexpr unsigned kLeftButton = 1;
inline constexpr unsigned kShift = 4;
inline constexpr unsigned kControl = 8;

inline constexpr ARGB kHaloColor = 0xFFF5CCB9;
inline constexpr ARGB kHandleFill = 0xFF4570FF;
// Room of the record buffers of point lists.
inline constexpr int kMaxRecordPoints = 1000;
// The longest record body the host sends on.
inline constexpr size_t kMaxSentRecord = 4981;

// What objects and tools use of the page they act on. Implemented by the
// page view; every call comes on the UI thread.
class DrawPage {
 public:
  virtual ~DrawPage() = default;
  // The pane's offline flag, and the same flag asked through the canvas.
  virtual bool IsOffline() const = 0;
  virtual bool IsCanvasOffline() const { return IsOffline(); }
  virtual Guid PageGuid() const = 0;
  virtual Guid CanvasGuid() const = 0;
  // Hands a record to the pane's host; the bytes are copied before it returns.
  virtual void SendWBData(const void* record, int size, int op) = 0;
  // A record longer than the host accepts (kMaxSentRecord) was not sent: the
  // page tells the user, as for a failed send.
  virtual void RecordRefused(int /*op*/, size_t /*size*/) {}
  // The pane's current tool object (may be null) and tool type: they decide
  // whether the mouse creates an object or edits one.
  virtual XTool* CurrentTool() const = 0;
  virtual TOOL_TYPE CurrentToolType() const = 0;
  virtual void SetCapture() {}
  virtual void ReleaseCapture() {}
  // Keeps the mouse cursor inside the page window and hides it (true), or
  // shows and frees it again (false); a second call of the same kind does
  // nothing.
  virtual void ConfineCursor(bool /*confine*/) {}
  virtual void Invalidate(bool /*erase*/) {}
  // Ends the current stroke as a left-button release at this page point.
  virtual void PostLButtonUp(unsigned /*flags*/, PointF /*point*/) {}

  // The page's object list and selection (ghosts: same-id clones).
  virtual CDrawList& Objects() = 0;
  virtual CDrawList& Selection() = 0;
  virtual void SetCursor(int /*resource*/) {}
  // Moves the page objects with these ids and sends one move record; false
  // when the canvas refuses the operation.
  virtual bool MovePositions(const std::vector<Guid>& /*ids*/, PointF /*offset*/) { return false; }
  // Adds (replacing one with the same id), sends and scrolls into view.
  virtual void AddObject(std::unique_ptr<XToolDraw> /*object*/) {}
  // Deletes one object by id and sends the deletion.
  virtual void DeleteObject(const Guid& /*id*/) {}
  virtual void BeginTextEdit(XToolDraw* /*object*/) {}
  virtual void RecalcExtent() {}
  // A page background arrived: placed, or dropped because the page has one.
  virtual void BackgroundArrived(bool /*placed*/) {}

  // What received records need of the page and its pane.
  virtual Guid LocalUserId() const { return Guid{}; }
  // A member's display name (GBK) for the pointer of that member.
  virtual std::string UserNameById(const Guid&) const { return {}; }
  virtual const gdi::plus::Image* PointerPicture() const { return nullptr; }
  virtual int CanvasPageCount() const { return 1; }
  virtual IWBDrawText* TextDrawer() const { return nullptr; }
  // Scrolls page bounds (or a pointer's place) into view; the page is
  // shown and active.
  virtual void ScrollIntoView(const RectF& /*bounds*/) {}
  virtual void ScrollToPoint(PointF /*point*/) {}
};

// Whether the mouse handlers create an object (true) or edit a selected one.
bool IsCreating(const DrawPage* page);

// Angles in degrees kept in [0, 360); non-finite values become 0.
float NormalizeDegrees(double degrees);
// What a board file or a record may make a page draw: coordinates, sizes
// and moves are finite and within +-kMaxCoordinate, pen widths within
// 0..kMaxPenWidth. Larger values make the renderer's memory grow without
// bound (a round cap of a pen a billion units wide, the flattening of a
// curve a trillion units long), so objects carrying them are refused.
inline constexpr float kMaxCoordinate = 1e6f;
inline constexpr float kMaxPenWidth = 1000.0f;
bool AllDrawable(std::initializer_list<float> values);
bool ValidPenWidth(float width);

void StoreGuid(uint8_t* body, size_t offset, const Guid& guid);
Guid LoadGuid(const uint8_t* body, size_t offset);
void StoreGuid(CArchive& ar, const Guid& guid);
Guid LoadGuid(CArchive& ar);
// Point lists in records: checked against the bytes present and the cap.
bool ReadPoints(std::span<const uint8_t> body, size_t countOffset, size_t pointsOffset,
                int32_t maxCount, std::vector<PointF>* points);
void WritePoints(std::vector<uint8_t>& body, size_t offset, std::span<const PointF> points);
// Point lists in board files (CArray form).
void StorePointArray(CArchive& ar, std::span<const PointF> points);
std::vector<PointF> LoadPointArray(CArchive& ar, uint32_t maxCount);

// The bounds of points moved by an offset (empty rectangle for none).
RectF PointBounds(std::span<const PointF> points, PointF offset = PointF());

// A handle square around a local point, tested for a page point through the
// object's transform: (x-3, y-3, 7, 7), or (x-5, y-5, 11, 11) when current.
bool HitHandle(const Matrix& transform, PointF local, bool current, PointF page);
// Drawn handle square: (x-3, y-3, 5, 5) or (x-6, y-6, 11, 11).
void DrawHandleSquare(Graphics& g, PointF at, bool current);
// The rotation handle at local (0, -50): hit square and drawing (mode 3).
bool HitRotationHandle(const Matrix& transform, bool current, PointF page);
void DrawRotationHandle(Graphics& g, bool current);

}  // namespace whiteboard

class XTool {
 public:
  XTool();
  virtual ~XTool();
  XTool(const XTool&) = delete;
  XTool& operator=(const XTool&) = delete;

  // Board-file content: id and owner id (32 bytes); classes add theirs.
  virtual void Serialize(CArchive& ar);
  virtual bool IsInArea(const whiteboard::RectF& rect);
  // Mode 3: handles first, the hit handle index goes to the handle field.
  virtual bool HitTest(whiteboard::PointF point, int mode);
  virtual void MoveNode(int handle, float x, float y, int inProgress);
  virtual bool IsDrawingTool() const { return false; }
  virtual bool IsEmpty() const { return true; }
  virtual void Draw(whiteboard::Graphics& g, int mode) = 0;
  virtual void DrawHandles(whiteboard::Graphics& g, int mode);
  // Completes and sends a DRAW_MOVENODE record (83 + 8n bytes) whose handle
  // index and FillMoveNodeEx part the caller wrote.
  virtual void SendMoveNode(whiteboard::DrawPage* page, std::vector<uint8_t>& record);
  virtual void SendData(whiteboard::DrawPage* page);
  virtual void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point);
  virtual void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point);
  virtual void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point);
  virtual void OnLButtonDblClk(whiteboard::DrawPage* page, unsigned flags,
                               whiteboard::PointF point);
  // Writes the record (resizing it to the object's record size): owner id at
  // 35, type, id, position and rotation; classes add their body.
  virtual void FillPacket(std::vector<uint8_t>& body) const;
  // Reads what FillPacket wrote. False (object unusable) when the record is
  // short, holds non-finite values or counts beyond its bytes.
  virtual bool ReadPacket(std::span<const uint8_t> body);

  const whiteboard::Guid& GetId() const { return id_; }
  void SetId(const whiteboard::Guid& id) { id_ = id; }
  const whiteboard::Guid& GetOwnerId() const { return ownerId_; }
  void SetOwnerId(const whiteboard::Guid& id) { ownerId_ = id; }
  whiteboard::TOOL_TYPE GetType() const { return type_; }
  int GetHandle() const { return handle_; }
  void SetHandle(int handle) { handle_ = handle; }
  whiteboard::PointF GetPosition() const { return position_; }
  void SetPosition(whiteboard::PointF p) { position_ = p; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float degrees) { rotation_ = whiteboard::NormalizeDegrees(degrees); }
  int IsDragging() const { return dragging_; }
  whiteboard::PointF GetLastPoint() const { return lastPoint_; }
  void SetOcclusionRegion(const whiteboard::Region& region) { occlusion_ = region; }
  const whiteboard::Region& GetOcclusionRegion() const { return occlusion_; }

 protected:
  // Common sending steps: the record is complete but for the header the
  // page writes (version, packet GUID, op, isHistory, view and canvas GUID).
  void SendRecord(whiteboard::DrawPage* page, std::vector<uint8_t>& body, int op) const;

  whiteboard::Guid id_;
  whiteboard::Guid ownerId_{};
  whiteboard::TOOL_TYPE type_ = network::session::TOOL_TEXT;
  int handle_ = -1;
  whiteboard::PointF lastPoint_;
  float rotation_ = 0;
  whiteboard::PointF position_;
  int dragging_ = 0;
  whiteboard::Region occlusion_ = whiteboard::Region::Empty();
};

class XToolDraw : public XTool {
 public:
  XToolDraw();
  ~XToolDraw() override;

  bool IsDrawingTool() const override { return true; }
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;

  virtual void Normalize() {}
  virtual bool HasTextFont() const { return false; }
  virtual void GetBounds(whiteboard::RectF& rect, bool transformed) const = 0;
  virtual void GetOpaqueRegion(whiteboard::Region& region, bool transformed) const;
  virtual bool SetLineColor(whiteboard::ARGB argb);
  virtual bool GetLineColor(whiteboard::ARGB& argb) const;
  virtual bool SetLineStyle(int dashStyle, float width);
  virtual bool GetLineStyle(int& dashStyle, float& width) const;
  virtual bool SetFillColor(whiteboard::ARGB) { return false; }
  virtual bool GetFillColor(whiteboard::ARGB&) const { return false; }
  virtual bool SetTextColor(whiteboard::ARGB) { return false; }
  virtual bool GetTextColor(whiteboard::ARGB&) const { return false; }
  virtual bool SetShapeType(int, bool) { return false; }
  virtual int GetShapeType() const { return -1; }
  // A copy through the object's record (same id unless newId); null when the
  // object cannot be copied.
  virtual std::unique_ptr<XToolDraw> Clone(bool newId) const = 0;
  // Writes position and rotation of a DRAW_MOVENODE record (sized at least
  // 83 bytes); classes with points add them and their count.
  virtual void FillMoveNodeEx(std::vector<uint8_t>& record) const;
  // False (nothing changed) for a short record or non-finite values.
  virtual bool ReadMoveNodeEx(std::span<const uint8_t> record);
  virtual void Scale(float, float, float) {}
  virtual void Offset(float dx, float dy);
  virtual void Rotate(double radians);

  // The object transform of the local frame.
  whiteboard::Matrix GetTransform() const;
  whiteboard::PointF PageToLocal(whiteboard::PointF page) const;
  whiteboard::PointF LocalToPage(whiteboard::PointF local) const;
  // Direction of a page point seen from the position: 0 up, 90 right.
  float AngleTo(float x, float y) const;

  const gdi::plus::Pen& GetPen() const { return pen_; }

  // Touch contacts: one on a handle of a selected object drags that handle;
  // any other drives the manipulation (translation in hundredths of a pixel,
  // scale about the origin, rotation in radians).
  void AddTouchContact(uint32_t contact, int handle);
  bool IsTouchContact(uint32_t contact) const { return manipulated_.contains(contact); }
  // The handle a contact drags, or -1.
  int GetTouchHandle(uint32_t contact) const;
  void EndTouchContact(uint32_t contact);
  void OnManipulationDelta(float originX, float originY, float translationX, float translationY,
                           float scale, float rotation);

  // A quick test that rules out points far from the object: false when the
  // point lies outside the bounds of the object's hull (page), widened by
  // the hit tolerance. True when it may hit (HitTest in mode 1 decides).
  bool MayHit(whiteboard::PointF page) const;
  // The page rectangle outside which no point hits the object (its hit
  // margin included); false when the object cannot tell.
  bool PageHitBox(whiteboard::RectF& box) const;

 protected:
  // Every Draw starts with BeginDraw and ends with EndContainer.
  gdi::plus::GraphicsContainer BeginDraw(whiteboard::Graphics& g) const;
  // Moves the local origin by c (local) without moving the object.
  void MoveOrigin(whiteboard::PointF c);
  gdi::plus::Pen HaloPen(float extraWidth) const;
  // Copies colour, dash and width of a pen; owner id.
  void TakeStyle(const gdi::plus::Pen& pen);
  // Local bounds that hold everything HitTest (mode 1) accepts once widened
  // by HitMargin, and whether the hit test turns them with the rotation
  // (else they only move with the position); false when the class cannot
  // tell.
  virtual bool HitBounds(whiteboard::RectF&, bool&) const { return false; }
  virtual float HitMargin() const { return pen_.GetWidth() / 2 + 4; }

  gdi::plus::Pen pen_;
  gdi::plus::SolidBrush fillBrush_;
  gdi::plus::SolidBrush textBrush_;
  std::map<uint32_t, uint32_t> manipulated_;
  std::map<uint32_t, int> handleContacts_;
};

// The most common clone: the class's record, a fresh id when asked, a new
// object of the same class read from it.
template <typename T>
std::unique_ptr<XToolDraw> CloneThroughRecord(const T& object, bool newId) {
  std::vector<uint8_t> body;
  object.FillPacket(body);
  if (newId) whiteboard::StoreGuid(body.data(), whiteboard::wb::kToolGuid, os::NewGuid());
  auto copy = std::make_unique<T>();
  if (!copy->ReadPacket(body)) return nullptr;
  return copy;
}
