// Curved objects: the Bezier curve (TOOL_BEZIER 1, DRAW_BEZIER), built click
// by click with smooth joints, and the free-hand stroke (TOOL_PEN 2,
// DRAW_PEN), thinned while drawn and kept as Bezier segments. Both hold a
// cubic Bezier spline: anchors at 0, 3, 6, ... with two control points
// between anchors.
#pragma once

#include <vector>

#include "whiteboard/Tool.h"

// The Bezier handles and geometry both classes share.
class XToolSpline : public XToolDraw {
 public:
  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  void MoveNode(int handle, float x, float y, int inProgress) override;
  bool IsEmpty() const override { return points_.empty(); }
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  void Normalize() override;
  void GetBounds(whiteboard::RectF& rect, bool transformed) const override;
  void FillMoveNodeEx(std::vector<uint8_t>& record) const override;
  bool ReadMoveNodeEx(std::span<const uint8_t> record) override;

  const std::vector<whiteboard::PointF>& GetPoints() const { return points_; }
  void SetPoints(std::vector<whiteboard::PointF> points);

 protected:
  // The spline's Bezier path (whole segments only), local.
  whiteboard::GraphicsPath CurvePath() const;
  bool HitCurve(whiteboard::PointF point) const;
  bool HitBounds(whiteboard::RectF& local, bool& turns) const override;
  virtual void PointsChanged() {}

  std::vector<whiteboard::PointF> points_;
};

class XToolBezier : public XToolSpline {
 public:
  static constexpr size_t kStopAdding = 201;

  XToolBezier();
  XToolBezier(const gdi::plus::Pen& pen, const whiteboard::Guid& owner);

  bool HitTest(whiteboard::PointF point, int mode) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void DrawHandles(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonDblClk(whiteboard::DrawPage* page, unsigned flags,
                       whiteboard::PointF point) override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;
};

class XToolPen : public XToolSpline {
 public:
  static constexpr size_t kMaxMousePoints = 200;

  XToolPen();
  XToolPen(const gdi::plus::Pen& pen, const whiteboard::Guid& owner);

  bool HitTest(whiteboard::PointF point, int mode) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void DrawHandles(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;

  // The stroke path (the Bezier curve once the stroke has ended).
  const whiteboard::GraphicsPath& GetStrokePath() const { return stroke_; }

 private:
  void PointsChanged() override;
  void ThinSegment();

  whiteboard::GraphicsPath stroke_;
  size_t segmentStart_ = 0;
  double segmentLength_ = 0;
};
