// Straight objects: the line (TOOL_LINE 8, DRAW_LINE), the arrow (TOOL_ARROW
// 11, DRAW_ARROW: a line of width 5 with a filled head and a drop shadow),
// the polyline (TOOL_POLY 6, DRAW_POLY, at most 201 vertices) and the mark
// (TOOL_SIGN 18, DRAW_SIGN: a translucent highlighter band of soft dots, at
// most 101 vertices).
#pragma once

#include <vector>

#include "gdi/PlusShapes.h"
#include "whiteboard/Tool.h"

// Holds two endpoints as its only own geometry; identity, pen and placement come from XToolDraw.
// XToolArrow below reuses these endpoints, while XToolPoly and XToolSign keep a vertex list
// instead. Nothing derived from the points is stored here, so changing them leaves no cached
// outline to rebuild, unlike the frame objects.
class XToolLine : public XToolDraw {
 public:
  XToolLine();
  // Made by the mouse: the current pen's colour, dash and width.
  XToolLine(const gdi::plus::Pen& pen, const whiteboard::Guid& owner);

  // A CArchive either loads or stores, so one method covers both directions and must handle the
  // values in the same order in each.
  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  bool HitTest(whiteboard::PointF point, int mode) override;
  void MoveNode(int handle, float x, float y, int inProgress) override;
  bool IsEmpty() const override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void DrawHandles(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  void GetBounds(whiteboard::RectF& rect, bool transformed) const override;
  // Every class here overrides this, so a copy made through an XToolDraw pointer keeps its actual
  // type. The caller owns the result.
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;
  void FillMoveNodeEx(std::vector<uint8_t>& record) const override;
  bool ReadMoveNodeEx(std::span<const uint8_t> record) override;
  // Does nothing: the direction of a line follows from its endpoints alone. The end handles rely
  // on this, since they are tested without a turn.
  void Rotate(double) override {}

  // Index 0 gives the first end and any other value the second; there is no range check.
  whiteboard::PointF GetPoint(int i) const { return i == 0 ? p1_ : p2_; }
  // Keeps the points in the given order, without sorting, so swapping the arguments reverses the
  // line.
  void SetPoints(whiteboard::PointF a, whiteboard::PointF b) {
    p1_ = a;
    p2_ = b;
  }

 protected:
  whiteboard::GraphicsPath SegmentPath() const;
  // Mode 3: the end handles (moved by the position, not turned).
  bool HitEnds(whiteboard::PointF point, int mode);
  bool HitBounds(whiteboard::RectF& local, bool& turns) const override;

  whiteboard::PointF p1_, p2_;
};

// Inherits the line's endpoints, node moves and archive form, and replaces drawing, hit testing,
// sending, packets and cloning. The hit margin grows with the pen: at width 5 it is 5 * 6 + 2 =
// 32.
class XToolArrow : public XToolLine {
 public:
  XToolArrow();
  XToolArrow(const gdi::plus::Pen& pen, const whiteboard::Guid& owner);

  bool HitTest(whiteboard::PointF point, int mode) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;

  // The head: fill polygon in pen-width units, base inset 5.6.
  static const gdi::plus::CustomLineCap& Head();

 private:
  void ArrowLook();
  // The head of the hit test is twice its drawn size: 3 widths each side.
  float HitMargin() const override { return pen_.GetWidth() * 6 + 2; }
};

class XToolPoly : public XToolDraw {
 public:
  // 201 vertices make at most 200 segments.
  static constexpr size_t kMaxVertices = 201;

  XToolPoly();
  XToolPoly(const gdi::plus::Pen& pen, const whiteboard::Guid& owner);

  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  bool HitTest(whiteboard::PointF point, int mode) override;
  void MoveNode(int handle, float x, float y, int inProgress) override;
  // One vertex has no segment, so it still counts as empty. Two vertices at the same place do not,
  // because only the count is tested.
  bool IsEmpty() const override { return points_.size() < 2; }
  void Draw(whiteboard::Graphics& g, int mode) override;
  void DrawHandles(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonDblClk(whiteboard::DrawPage* page, unsigned flags,
                       whiteboard::PointF point) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  void Normalize() override;
  void GetBounds(whiteboard::RectF& rect, bool transformed) const override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;
  void FillMoveNodeEx(std::vector<uint8_t>& record) const override;
  bool ReadMoveNodeEx(std::span<const uint8_t> record) override;

  // Refers to the live list, so copy it before changing the object's points if the old ones are
  // still needed.
  const std::vector<whiteboard::PointF>& GetPoints() const { return points_; }
  // Replaces the whole list without checking its length; the caller must keep to the vertex limit
  // of the object's class.
  void SetPoints(std::vector<whiteboard::PointF> points) { points_ = std::move(points); }

 protected:
  whiteboard::GraphicsPath PolylinePath() const;
  bool HitBounds(whiteboard::RectF& local, bool& turns) const override;

  // In drawing order: neighbours in the list are joined. XToolSign uses the same list with its
  // own, lower limit.
  std::vector<whiteboard::PointF> points_;
};

// Takes its vertices, emptiness test, node moves, handles, bounds and double-click handling from
// the polyline. Its colour is handled as a fill, and it refuses line colour and style.
class XToolSign : public XToolPoly {
 public:
  // The inherited kMaxVertices (201) stays visible in this class, so code for marks has to name
  // this constant to get the lower limit.
  static constexpr size_t kMaxSignVertices = 101;
  // The alpha byte 0x80 is 128 of 255, about half opaque, so the page shows through.
  static constexpr whiteboard::ARGB kBandColor = 0x80F5CCB9;
  static constexpr float kBandWidth = 30;

  XToolSign();
  // Made by the mouse: the current fill colour.
  XToolSign(whiteboard::ARGB fill, const whiteboard::Guid& owner);

  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  bool HitTest(whiteboard::PointF point, int mode) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;
  // False reports that nothing was changed; the colour is set through SetFillColor.
  bool SetLineColor(whiteboard::ARGB) override { return false; }
  bool SetLineStyle(int, float) override { return false; }
  bool SetFillColor(whiteboard::ARGB argb) override;
  bool GetFillColor(whiteboard::ARGB& argb) const override;
  // Unlike the polyline, which keeps the base behaviour, a mark ignores rotation.
  void Rotate(double) override {}

 private:
  void BandLook();
  whiteboard::GraphicsPath MovedPolyline() const;
  bool HitBounds(whiteboard::RectF& local, bool& turns) const override;
};
