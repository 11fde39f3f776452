// An ordered list of drawing objects, first drawn first: a page's objects,
// its selection of ghosts (same-id clones of selected objects), or a tool's
// remembered selection. The list owns its members.
#pragma once

#include <memory>
#include <vector>

#include "whiteboard/Tool.h"

class CDrawList {
 public:
  CDrawList() = default;
  CDrawList(const CDrawList&) = delete;
  CDrawList& operator=(const CDrawList&) = delete;

  size_t GetCount() const { return tools_.size(); }
  bool IsEmpty() const { return tools_.empty(); }
  XToolDraw* GetAt(size_t index) const { return tools_[index].get(); }

  // Refuses null and empty objects; false then.
  bool AddTool(std::unique_ptr<XToolDraw> tool, bool atFront = false);
  XToolDraw* FindTool(const whiteboard::Guid& id) const;
  // Removes and returns the member with this id (null when absent).
  std::unique_ptr<XToolDraw> RemoveTool(const whiteboard::Guid& id);
  void DeleteContents() { tools_.clear(); }
  // The top-most member whose HitTest (mode 1) accepts the point.
  XToolDraw* ToolFromPoint(whiteboard::PointF point) const;
  // Empties target, then appends a ghost of every member, in order, whose
  // IsInArea accepts the rectangle.
  void ToolsInArea(const whiteboard::RectF& rect, CDrawList& target) const;
  std::vector<whiteboard::Guid> Ids() const;

 private:
  std::vector<std::unique_ptr<XToolDraw>> tools_;
};
