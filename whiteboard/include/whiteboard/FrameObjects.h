// Objects that occupy a rectangle of the page, outlined or clipped by one of
// 19 shapes: XToolFrame (the base, never made alone) and XToolCustom (TOOL_
// CUSTOM 9, DRAW_SHAPE: text boxes and filled shapes with text). Corners,
// the adjust ratios p and q, the skew handle and the shear are local.
#pragma once

#include <string>

#include "whiteboard/Tool.h"

// Draws the text of plain renderings; the page may offer one. False asks the
// object to draw the text itself. Called on the UI thread.
class IWBDrawText {
 public:
  virtual ~IWBDrawText() = default;
  virtual bool DrawText(whiteboard::Graphics& g, const whiteboard::RectF& rect,
                        const std::string& gbkText, const gdi::plus::Font& font,
                        const gdi::plus::Brush& brush, float rotation, float zoom) = 0;
};

class XToolFrame : public XToolDraw {
 public:
  static constexpr int kMaxShape = 18;
  static constexpr int kRotationHandle = 5;
  static constexpr int kSkewHandle = 6;

  struct ShapeLimits {
    float defaultP, defaultQ, minP, maxP, minQ, maxQ;
  };
  static const ShapeLimits& Limits(int shape);

  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  bool HitTest(whiteboard::PointF point, int mode) override;
  void MoveNode(int handle, float x, float y, int inProgress) override;
  bool IsEmpty() const override { return true; }
  void DrawHandles(whiteboard::Graphics& g, int mode) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void Normalize() override;
  void GetBounds(whiteboard::RectF& rect, bool transformed) const override;
  bool SetShapeType(int shape, bool reset) override;
  int GetShapeType() const override { return shape_; }
  void FillMoveNodeEx(std::vector<uint8_t>& record) const override;
  bool ReadMoveNodeEx(std::span<const uint8_t> record) override;
  void Scale(float cx, float cy, float factor) override;

  whiteboard::PointF GetCorner(int i) const { return i == 0 ? c1_ : c2_; }
  void SetCorners(whiteboard::PointF a, whiteboard::PointF b) {
    c1_ = a;
    c2_ = b;
    BuildOutline();
  }
  float GetP() const { return p_; }
  float GetQ() const { return q_; }
  void SetPQ(float p, float q) {
    p_ = p;
    q_ = q;
    BuildOutline();
  }
  float GetShearX() const { return shearX_; }
  float GetShearY() const { return shearY_; }
  const whiteboard::GraphicsPath& GetOutline() const { return outline_; }
  // Rebuilds the outline from the corners and p, q (clamped into the
  // shape's limits; the stored values stay).
  void BuildOutline();

 protected:
  XToolFrame();
  // The outline as a winding area, in the page (object transform applied).
  whiteboard::GraphicsPath PageArea() const;
  whiteboard::PointF HandlePoint(int handle) const;
  bool HitBounds(whiteboard::RectF& local, bool& turns) const override;
  bool HasShear() const { return type_ == network::session::TOOL_PICTURE; }
  void SerializeFrame(CArchive& ar);
  // Frame values of records: corners, p, q.
  bool ReadFrameValues(const uint8_t* b, size_t offset, int count);

  int shape_ = 0;
  whiteboard::PointF c1_, c2_;
  float p_ = 0.5f, q_ = 0.5f;
  whiteboard::PointF spare_;
  whiteboard::PointF skew_;
  float shearX_ = 0, shearY_ = 0;
  whiteboard::GraphicsPath outline_;
  whiteboard::RectF outlineBounds_;  // of the outline's points, local
};

// The widest frame a text box takes (the default pen's width).
inline constexpr float kTextFrameWidth = 2.0f;

class XToolCustom : public XToolFrame {
 public:
  XToolCustom();
  // Made by the mouse for a picker shape.
  XToolCustom(int shape, const gdi::plus::Font& font, whiteboard::ARGB fill, whiteboard::ARGB text,
              const gdi::plus::Pen& pen, const whiteboard::Guid& owner, whiteboard::PointF point);
  // Made by the text (0), rectangle (3), ellipse (4) or rounded-rectangle
  // (5) tool.
  static std::unique_ptr<XToolCustom> ForTool(int toolType, const gdi::plus::Font& font,
                                              whiteboard::ARGB fill, whiteboard::ARGB text,
                                              const gdi::plus::Pen& pen,
                                              const whiteboard::Guid& owner,
                                              whiteboard::PointF point);

  void Serialize(CArchive& ar) override;
  bool IsInArea(const whiteboard::RectF& rect) override;
  bool HitTest(whiteboard::PointF point, int mode) override;
  bool IsEmpty() const override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  void Normalize() override;
  void GetOpaqueRegion(whiteboard::Region& region, bool transformed) const override;
  bool HasTextFont() const override { return true; }
  bool SetFillColor(whiteboard::ARGB argb) override;
  bool GetFillColor(whiteboard::ARGB& argb) const override;
  bool SetTextColor(whiteboard::ARGB argb) override;
  bool GetTextColor(whiteboard::ARGB& argb) const override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;

  // The text as GBK bytes (record and board-file form).
  const std::string& GetText() const { return text_; }
  void SetText(std::string gbk) { text_ = std::move(gbk); }
  whiteboard::RectF GetTextRect() const;
  whiteboard::RectF GetPageTextRect() const;
  void SetFont(const gdi::plus::Font& font) { font_ = font; }
  const gdi::plus::Font& GetFont() const { return font_; }
  void ResetCorners(float x, float y);
  void MoveResize(whiteboard::SizeF size, float dx, float dy);
  bool IsTiny() const;
  void FitToText();
  void SetTextDrawer(IWBDrawText* drawer) { drawer_ = drawer; }
  void SetEditing(bool editing) { editing_ = editing ? 1 : 0; }

 private:
  // Line limit, word ellipsis and ten tab stops of 20.
  static gdi::plus::StringFormat FallbackTextFormat();
  void DrawTextFallback(whiteboard::Graphics& g) const;
  // Where the text's first character starts when the text is laid out in a
  // roomy box with the fallback format.
  float FirstCharacterLead() const;

  std::string text_;
  gdi::plus::Font font_{"Arial", 12};
  IWBDrawText* drawer_ = nullptr;
  int editing_ = 0;
};
