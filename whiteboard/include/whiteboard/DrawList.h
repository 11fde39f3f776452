// An ordered, owning list of drawing objects: a page's objects, its
// selection of ghosts (same-id clones of selected objects), or a tool's
// remembered selection. The head is the bottom of the page and the tail the
// top: objects are drawn head to tail and hit-tested tail to head.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "whiteboard/Tool.h"

class CArchive;
class IWBDrawText;

namespace whiteboard {
// The smallest rectangle holding both; true when it has positive width and
// height (above the single-precision epsilon).
bool UnionRectF(const RectF& a, const RectF& b, RectF& out);
}  // namespace whiteboard

class CDrawList {
 public:
  CDrawList() = default;
  CDrawList(const CDrawList&) = delete;
  CDrawList& operator=(const CDrawList&) = delete;

  size_t GetCount() const { return tools_.size(); }
  bool IsEmpty() const { return tools_.empty(); }
  XToolDraw* GetAt(size_t index) const { return tools_[index].get(); }

  // Appends at the top (onTop) or inserts at the bottom, then recomputes the
  // cover regions. Null and empty objects are refused (false) and deleted.
  bool AddTool(std::unique_ptr<XToolDraw> tool, bool onTop = true);
  // Removes and deletes the member with the object's id (the object may be
  // a clone). Cover regions are not recomputed.
  void DelTool(const XTool& object);
  // The first member with this id, searching from the top.
  XToolDraw* FindTool(const whiteboard::Guid& id) const;
  // Removes and returns the member with this id (null when absent).
  std::unique_ptr<XToolDraw> RemoveTool(const whiteboard::Guid& id);
  void DeleteContents() {
    tools_.clear();
    Changed();
  }
  // The top-most member whose HitTest (mode 1) accepts the point.
  XToolDraw* ToolFromPoint(whiteboard::PointF point) const;
  // A page's object list keeps its members' hit boxes between probes. The
  // list forgets them whenever it changes; whoever changes a member in
  // place calls InvalidateBounds (the page does on every repaint request).
  void KeepHitBoxes() { keepHitBoxes_ = true; }
  void InvalidateBounds() const { hitBoxesValid_ = false; }
  // Empties target, then appends a ghost of every member, bottom first,
  // whose IsInArea accepts the rectangle.
  void ToolsInArea(const whiteboard::RectF& rect, CDrawList& target) const;
  void Draw(whiteboard::Graphics& g, int mode) const;
  // The joint bounds (pens included) with negative x and y cut to 0; true
  // when they have an area. An empty list leaves rect as it was.
  bool GetBound(whiteboard::RectF& rect) const;
  std::vector<whiteboard::Guid> Ids() const;

  // One style value for every member that takes it.
  void SetLineColor(whiteboard::ARGB argb);
  void SetFillColor(whiteboard::ARGB argb);
  void SetTextColor(whiteboard::ARGB argb);
  void SetLineStyle(int dashStyle, float width);
  void SetTextFont(const gdi::plus::Font& font);
  void SetShapeType(int type);
  void Offset(float dx, float dy);

  // Every member's cover region becomes the union of the opaque regions of
  // the members above it.
  void CalcToolRegion();
  // Reorders members by a DRAW_SHIFT record body ('T' top, 'B' bottom, 'U'
  // up one step, 'D' down one step; ids from 56). A body shorter than its
  // count of ids changes nothing.
  void ShiftLayer(std::span<const uint8_t> body);

  // Board-file and clipboard form: a 32-bit count, then each member's type
  // and content, bottom first. Loading appends; text objects get drawer.
  void Serialize(CArchive& ar, IWBDrawText* drawer);

 private:
  void Changed() { hitBoxesValid_ = false; }

  struct HitBox {
    whiteboard::RectF box;
    bool known;
  };
  std::vector<std::unique_ptr<XToolDraw>> tools_;
  bool keepHitBoxes_ = false;
  mutable bool hitBoxesValid_ = false;
  mutable std::vector<HitBox> hitBoxes_;
};
