// The tools that act on a page without being drawings of it: the pointer
// (TOOL_HAND 15, DRAW_POINT: a member's picture and name that the others
// see), the object eraser (TOOL_DEL 16) and the selection tool (TOOL_SELECT
// 12).
#pragma once

#include <memory>
#include <string>

#include "whiteboard/DrawList.h"
#include "whiteboard/Tool.h"

class XToolPoint : public XTool {
 public:
  XToolPoint();
  // The member's user GUID, the pointer picture (not owned, may be null) and
  // the display name (GBK).
  XToolPoint(const whiteboard::Guid& user, const gdi::plus::Image* picture, std::string name);

  void Serialize(CArchive& ar) override;
  void MoveNode(int handle, float x, float y, int inProgress) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;

  // A DRAW_POINT body that hides the member's pointer.
  static std::vector<uint8_t> HideRecord(const whiteboard::Guid& user);
  const whiteboard::Guid& GetUser() const { return ownerId_; }
  // Hidden at (0, 0): what a member sends when the pointer goes away.
  void Hide() {
    shown_ = false;
    position_ = whiteboard::PointF();
  }
  bool IsShown() const { return shown_; }

 private:
  void Follow(whiteboard::PointF mouse);

  const gdi::plus::Image* picture_ = nullptr;
  std::string name_;
  bool shown_ = true;
};

class XToolDel : public XTool {
 public:
  XToolDel();
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void Draw(whiteboard::Graphics& g, int mode) override;
  const XToolDraw* GetPreview() const { return preview_.get(); }

 private:
  std::unique_ptr<XToolDraw> preview_;
};

class XToolSelect : public XTool {
 public:
  static constexpr int kMoveCursor = 30987;
  static constexpr int kHandleCursor = 159;

  XToolSelect();
  void OnLButtonDown(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnMouseMove(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonUp(whiteboard::DrawPage* page, unsigned flags, whiteboard::PointF point) override;
  void OnLButtonDblClk(whiteboard::DrawPage* page, unsigned flags,
                       whiteboard::PointF point) override;
  void Draw(whiteboard::Graphics& g, int mode) override;

  // The rubber band spanned by the start and current points.
  whiteboard::RectF Band() const;

 private:
  whiteboard::PointF start_, current_;
  bool toggle_ = false;
  CDrawList remembered_;
  // The ghost the last press hit, by id: received records may drop it from
  // the selection while the mouse is down.
  XToolDraw* HitGhost(whiteboard::DrawPage* page) const;
  bool pressed_ = false;
  whiteboard::Guid hitId_{};
};
