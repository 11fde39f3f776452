/*
 * Keeps drawing objects in one owning list whose order is the stacking order: index 0 lies at the
 * bottom, the last entry on top. Drawing walks the list forwards, while lookups and hit tests walk
 * it backwards so that the topmost match wins. Adding, removing, restyling, moving and loading all
 * call Changed(), because hit testing may rely on boxes cached by index. Adding and restacking
 * also finish with CalcToolRegion(), which tells every object what opaque area lies above it.
 */
#include "whiteboard/DrawList.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "mfc/Archive.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/PictureObjects.h"

using namespace whiteboard;

namespace whiteboard {

// The edges are all read before out is written, so out may be the same rectangle as a or b, as in
// GetBound. out is filled even when the result is false, which only says that the union has
// practically no width or height.
bool UnionRectF(const RectF& a, const RectF& b, RectF& out) {
  const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
  const float r = std::max(a.GetRight(), b.GetRight()),
              bottom = std::max(a.GetBottom(), b.GetBottom());
  out = RectF(l, t, r - l, bottom - t);
  return out.Width > 1.1920929e-7f && out.Height > 1.1920929e-7f;
}

}  // namespace whiteboard

bool CDrawList::AddTool(std::unique_ptr<XToolDraw> tool, bool onTop) {
  // The list took ownership with the argument, so a refused object is destroyed on return.
  if (!tool || tool->IsEmpty()) return false;
  if (onTop) {
    tools_.push_back(std::move(tool));
  } else {
    tools_.insert(tools_.begin(), std::move(tool));
  }
  Changed();
  CalcToolRegion();
  return true;
}

void CDrawList::DelTool(const XTool& object) { RemoveTool(object.GetId()); }

XToolDraw* CDrawList::FindTool(const Guid& id) const {
  for (auto it = tools_.rbegin(); it != tools_.rend(); ++it)
    if (std::memcmp(&(*it)->GetId(), &id, sizeof id) == 0) return it->get();
  return nullptr;
}

// Ownership passes to the caller; DelTool destroys the object by dropping the result. Occlusion
// regions are not recomputed here, and ShiftLayer does that once after all its moves.
std::unique_ptr<XToolDraw> CDrawList::RemoveTool(const Guid& id) {
  for (auto it = tools_.end(); it != tools_.begin();) {
    --it;
    if ((*it)->GetId() == id) {
      std::unique_ptr<XToolDraw> removed = std::move(*it);
      tools_.erase(it);
      Changed();
      return removed;
    }
  }
  return nullptr;
}

XToolDraw* CDrawList::ToolFromPoint(PointF point) const {
  if (!keepHitBoxes_) {
    for (auto it = tools_.rbegin(); it != tools_.rend(); ++it)
      if ((*it)->MayHit(point) && (*it)->HitTest(point, kModePlain)) return it->get();
    return nullptr;
  }
  // Each box shares its index with its tool, so after a change of order or count the whole array
  // has to be rebuilt before it is used again.
  if (!hitBoxesValid_) {
    hitBoxes_.resize(tools_.size());
    for (size_t i = 0; i < tools_.size(); ++i)
      hitBoxes_[i].known = tools_[i]->PageHitBox(hitBoxes_[i].box);
    hitBoxesValid_ = true;
  }
  for (size_t i = tools_.size(); i-- > 0;) {
    // A box can only rule an object out. An object without a known box goes straight to the exact
    // HitTest.
    const HitBox& hit = hitBoxes_[i];
    if (hit.known && !(point.X >= hit.box.X && point.X <= hit.box.X + hit.box.Width &&
                       point.Y >= hit.box.Y && point.Y <= hit.box.Y + hit.box.Height))
      continue;
    if (tools_[i]->HitTest(point, kModePlain)) return tools_[i].get();
  }
  return nullptr;
}

// The target receives clones, in the same stacking order, and a tool that yields no clone is
// skipped. They are pushed directly rather than through AddTool, so no occlusion regions are
// computed for them here.
void CDrawList::ToolsInArea(const RectF& rect, CDrawList& target) const {
  target.DeleteContents();
  for (const auto& tool : tools_)
    if (tool->IsInArea(rect))
      if (auto ghost = tool->Clone(false)) target.tools_.push_back(std::move(ghost));
  target.Changed();
}

void CDrawList::Draw(Graphics& g, int mode) const {
  for (const auto& tool : tools_) tool->Draw(g, mode);
}

// With an empty list, rect keeps what the caller put in it and is only clipped. Clipping cuts off
// the part at negative coordinates: X = -10 with Width 50 becomes X = 0 with Width 40. Bounds
// wholly on the negative side end with a negative size and give false.
bool CDrawList::GetBound(RectF& rect) const {
  if (!tools_.empty()) {
    tools_.front()->GetBounds(rect, true);
    for (size_t i = 1; i < tools_.size(); ++i) {
      RectF bounds;
      tools_[i]->GetBounds(bounds, true);
      UnionRectF(rect, bounds, rect);
    }
  }
  if (rect.X < 0) {
    rect.Width += rect.X;
    rect.X = 0;
  }
  if (rect.Y < 0) {
    rect.Height += rect.Y;
    rect.Y = 0;
  }
  return rect.Width > 1.1920929e-7f && rect.Height > 1.1920929e-7f;
}

std::vector<Guid> CDrawList::Ids() const {
  std::vector<Guid> ids;
  for (const auto& tool : tools_) ids.push_back(tool->GetId());
  return ids;
}

void CDrawList::SetLineColor(ARGB argb) {
  Changed();
  for (const auto& tool : tools_) tool->SetLineColor(argb);
}
void CDrawList::SetFillColor(ARGB argb) {
  Changed();
  for (const auto& tool : tools_) tool->SetFillColor(argb);
}
void CDrawList::SetTextColor(ARGB argb) {
  Changed();
  for (const auto& tool : tools_) tool->SetTextColor(argb);
}
void CDrawList::SetLineStyle(int dashStyle, float width) {
  Changed();
  for (const auto& tool : tools_) tool->SetLineStyle(dashStyle, width);
}
void CDrawList::SetTextFont(const gdi::plus::Font& font) {
  Changed();
  for (const auto& tool : tools_)
    if (tool->HasTextFont())
      if (auto* text = dynamic_cast<XToolCustom*>(tool.get())) text->SetFont(font);
}
void CDrawList::SetShapeType(int type) {
  Changed();
  for (const auto& tool : tools_)
    if (tool->GetShapeType() >= 0) tool->SetShapeType(type, false);
}
void CDrawList::Offset(float dx, float dy) {
  Changed();
  for (const auto& tool : tools_) tool->Offset(dx, dy);
}

// Walks from the top down, so above holds the opaque areas of the objects already passed. Each
// object gets that union before its own area is added; otherwise it would count as hidden by
// itself.
void CDrawList::CalcToolRegion() {
  Region above = Region::Empty();
  bool anyAbove = false;
  for (auto it = tools_.rbegin(); it != tools_.rend(); ++it) {
    (*it)->SetOcclusionRegion(anyAbove ? above : Region::Empty());
    Region own = Region::Empty();
    (*it)->GetOpaqueRegion(own, true);
    if (!own.IsEmpty()) {
      above.Combine(own, gdi::plus::CombineModeUnion);
      anyAbove = true;
    }
  }
}

void CDrawList::ShiftLayer(std::span<const uint8_t> body) {
  Changed();
  // The body must reach the start of the id list before the fixed fields are read.
  if (body.size() < wb::kShiftGuids) return;
  const char orientation =
      static_cast<char>(std::toupper(static_cast<unsigned char>(body[wb::kShiftValue])));
  const int32_t count = wb::Load<int32_t>(body.data(), wb::kShiftCount);
  // Comparing with a quotient avoids a product that could overflow, and it keeps every LoadGuid
  // below inside the body.
  if (count <= 0 || static_cast<size_t>(count) > (body.size() - wb::kShiftGuids) / wb::kGuidSize)
    return;
  std::vector<Guid> ids(static_cast<size_t>(count));
  for (size_t i = 0; i < ids.size(); ++i)
    ids[i] = LoadGuid(body.data(), wb::kShiftGuids + i * wb::kGuidSize);
  auto listed = [&](const XToolDraw* tool) {
    return std::find(ids.begin(), ids.end(), tool->GetId()) != ids.end();
  };
  auto indexOf = [&](const XToolDraw* tool) {
    for (size_t i = 0; i < tools_.size(); ++i)
      if (tools_[i].get() == tool) return i;
    return tools_.size();
  };
  int moved = 0;
  std::vector<std::unique_ptr<XToolDraw>> taken;
  switch (orientation) {
    case 'T':
      // Ids decide the order here: each object goes to the front of taken, so the first id listed
      // ends topmost. Unknown or repeated ids find nothing and are skipped.
      for (const Guid& id : ids) {
        if (moved == count) break;
        if (auto tool = RemoveTool(id)) {
          taken.insert(taken.begin(), std::move(tool));
          ++moved;
        }
      }
      for (auto& tool : taken) tools_.push_back(std::move(tool));
      break;
    case 'B':
      // Stacking order decides here, not the id order. With a, b, c, d from bottom to top and b
      // and d listed, taken is d, b and the list becomes d, b, a, c.
      for (size_t c = tools_.size(); c-- > 0 && moved < count;) {
        if (!listed(tools_[c].get())) continue;
        taken.push_back(std::move(tools_[c]));
        tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(c));
        ++moved;
      }
      tools_.insert(tools_.begin(), std::make_move_iterator(taken.begin()),
                    std::make_move_iterator(taken.end()));
      break;
    case 'U': {
      const XToolDraw* anchor = nullptr;
      // The first object moved goes just above its upper neighbour, and each later one just above
      // the object handled before it. With a, b, c, d and b and c listed, the steps give a, b, d,
      // c and then a, d, c, b.
      for (size_t c = tools_.size(); c-- > 0 && moved < count;) {
        XToolDraw* tool = tools_[c].get();
        if (!listed(tool)) continue;
        ++moved;
        if (c + 1 == tools_.size()) {
          anchor = tool;
          continue;
        }
        if (!anchor) anchor = tools_[c + 1].get();
        std::unique_ptr<XToolDraw> owned = std::move(tools_[c]);
        tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(c));
        // The anchor's index is looked up after the erase, which has shifted it down by one.
        tools_.insert(tools_.begin() + static_cast<std::ptrdiff_t>(indexOf(anchor) + 1),
                      std::move(owned));
        anchor = tool;
      }
      break;
    }
    case 'D': {
      const XToolDraw* anchor = nullptr;
      // Mirrors 'U' from the bottom: with a, b, c, d and b and c listed, the steps give b, a, c, d
      // and then c, b, a, d.
      for (size_t c = 0; c < tools_.size() && moved < count; ++c) {
        XToolDraw* tool = tools_[c].get();
        if (!listed(tool)) continue;
        ++moved;
        if (c == 0) {
          anchor = tool;
          continue;
        }
        if (!anchor) anchor = tools_[c - 1].get();
        std::unique_ptr<XToolDraw> owned = std::move(tools_[c]);
        tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(c));
        tools_.insert(tools_.begin() + static_cast<std::ptrdiff_t>(indexOf(anchor)),
                      std::move(owned));
        anchor = tool;
      }
      break;
    }
    default:
      return;
  }
  CalcToolRegion();
}

void CDrawList::Serialize(CArchive& ar, IWBDrawText* drawer) {
  Changed();
  if (ar.IsStoring()) {
    ar << static_cast<uint32_t>(tools_.size());
    for (const auto& tool : tools_) {
      ar << static_cast<int32_t>(tool->GetType());
      tool->Serialize(ar);
    }
    return;
  }
  uint32_t count = 0;
  ar >> count;
  // Every object takes at least its type and two ids.
  if (count > ar.Remaining() / 36)
    throw CArchiveException(CArchiveException::badIndex, "object count beyond the archive");
  // Loaded objects are appended to whatever the list holds, and those read before an exception
  // stay in it.
  for (uint32_t i = 0; i < count; ++i) {
    int32_t type = 0;
    ar >> type;
    std::unique_ptr<XToolDraw> tool;
    switch (type) {
      case network::session::TOOL_BEZIER:
        tool = std::make_unique<XToolBezier>();
        break;
      case network::session::TOOL_PEN:
        tool = std::make_unique<XToolPen>();
        break;
      case network::session::TOOL_POLY:
        tool = std::make_unique<XToolPoly>();
        break;
      case network::session::TOOL_LINE:
        tool = std::make_unique<XToolLine>();
        break;
      case network::session::TOOL_CUSTOM: {
        auto custom = std::make_unique<XToolCustom>();
        custom->SetTextDrawer(drawer);
        tool = std::move(custom);
        break;
      }
      case network::session::TOOL_PICTURE:
        tool = std::make_unique<XToolPicture>();
        break;
      case network::session::TOOL_ARROW:
        tool = std::make_unique<XToolArrow>();
        break;
      case network::session::TOOL_SIGN:
        tool = std::make_unique<XToolSign>();
        break;
      default:
        // An object is stored as its type followed by its own data, with no length, so an unknown
        // type cannot be skipped.
        throw CArchiveException(CArchiveException::badClass, "unknown object type");
    }
    tool->Serialize(ar);
    tools_.push_back(std::move(tool));
  }
}
