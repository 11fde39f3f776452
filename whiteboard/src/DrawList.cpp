#include "whiteboard/DrawList.h"

#include <algorithm>

using namespace whiteboard;

bool CDrawList::AddTool(std::unique_ptr<XToolDraw> tool, bool atFront) {
  if (!tool || tool->IsEmpty()) return false;
  if (atFront) {
    tools_.insert(tools_.begin(), std::move(tool));
  } else {
    tools_.push_back(std::move(tool));
  }
  return true;
}

XToolDraw* CDrawList::FindTool(const Guid& id) const {
  for (const auto& tool : tools_)
    if (tool->GetId() == id) return tool.get();
  return nullptr;
}

std::unique_ptr<XToolDraw> CDrawList::RemoveTool(const Guid& id) {
  auto it = std::find_if(tools_.begin(), tools_.end(),
                         [&](const auto& tool) { return tool->GetId() == id; });
  if (it == tools_.end()) return nullptr;
  std::unique_ptr<XToolDraw> removed = std::move(*it);
  tools_.erase(it);
  return removed;
}

XToolDraw* CDrawList::ToolFromPoint(PointF point) const {
  for (auto it = tools_.rbegin(); it != tools_.rend(); ++it)
    if ((*it)->MayHit(point) && (*it)->HitTest(point, kModePlain)) return it->get();
  return nullptr;
}

void CDrawList::ToolsInArea(const RectF& rect, CDrawList& target) const {
  target.DeleteContents();
  for (const auto& tool : tools_)
    if (tool->IsInArea(rect))
      if (auto ghost = tool->Clone(false)) target.tools_.push_back(std::move(ghost));
}

std::vector<Guid> CDrawList::Ids() const {
  std::vector<Guid> ids;
  for (const auto& tool : tools_) ids.push_back(tool->GetId());
  return ids;
}
