/*
 * Implements three tools that act on a whiteboard page: a named pointer mark, a deleter and a
 * selector. Mouse events arrive with the page, which may be null. The selector works on clones,
 * called ghosts, held in the page's selection list and matched to the page's objects by equal ids:
 * a press records what was hit, moves go to the ghosts, and the release applies the result to the
 * objects themselves. The deleter clones the object under the mouse as a highlight, and the
 * pointer sends its record on button release.
 */
#include "whiteboard/PointerTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mfc/Archive.h"
#include "network/session/WhiteBoardRecordText.h"

using namespace whiteboard;
using gdi::plus::Color;
using network::session::DRAW_MOVENODE;
using network::session::DRAW_POINT;

// ---- XToolPoint

XToolPoint::XToolPoint() { type_ = network::session::TOOL_HAND; }

XToolPoint::XToolPoint(const Guid& user, const gdi::plus::Image* picture, std::string name)
    : XToolPoint() {
  ownerId_ = user;
  // The image is not copied, so it must stay alive for as long as this tool may draw.
  picture_ = picture;
  name_ = std::move(name);
}

void XToolPoint::Serialize(CArchive& ar) {
  XTool::Serialize(ar);
  if (ar.IsStoring()) {
    ar << position_.X << position_.Y << ownerId_.data1 << ownerId_.data2 << ownerId_.data3;
    const auto* d4 = reinterpret_cast<const char*>(ownerId_.data4);
    ar.WriteString(std::string_view(d4, strnlen(d4, sizeof ownerId_.data4)));
    return;
  }
  float x = 0, y = 0;
  uint32_t d1 = 0;
  uint16_t d2 = 0, d3 = 0;
  // The GUID parts are read to keep the archive in step with the storing branch; the owner itself
  // was already loaded by XTool::Serialize.
  ar >> x >> y >> d1 >> d2 >> d3;
  const CArchiveString d4 = ar.ReadString();
  if (!AllDrawable({x, y}))
    throw CArchiveException(CArchiveException::badSchema, "pointer position not finite");
  position_ = PointF(x, y);
}

void XToolPoint::MoveNode(int, float x, float y, int) { position_ = PointF(x, y); }

void XToolPoint::Follow(PointF mouse) {
  // Keeps the mark up and left of the mouse but not past the page's zero edges: mouse (200, 100)
  // gives (140, 82), mouse (40, 10) gives (0, 0).
  position_ = PointF(std::max(0.0f, mouse.X - 60), std::max(0.0f, mouse.Y - 18));
}

void XToolPoint::Draw(Graphics& g, int) {
  if (picture_) g.DrawImage(*picture_, position_.X, position_.Y + 5);
  g.DrawString(wb::RecordTextToUtf8(name_), gdi::plus::Font("Arial", 10), position_,
               gdi::plus::SolidBrush(Color(0xFFFF00FF)));
}

void XToolPoint::FillPacket(std::vector<uint8_t>& body) const {
  // Starts from an all-zero body of the fixed size, dropping whatever the caller had in it. The
  // tool layout of XTool::FillPacket is not used for this record.
  body.assign(wb::kPointBodySize, 0);
  wb::Store<int32_t>(body.data(), wb::kPointShow, shown_ ? 1 : 0);
  wb::Store<float>(body.data(), wb::kPointPos, position_.X);
  wb::Store<float>(body.data(), wb::kPointPos + 4, position_.Y);
  StoreGuid(body.data(), wb::kPointCreatorGuid, ownerId_);
}

bool XToolPoint::ReadPacket(std::span<const uint8_t> body) {
  // Size and coordinates are checked before the first member changes, so a refused record leaves
  // the pointer as it was. Extra bytes at the end are accepted.
  if (body.size() < wb::kPointBodySize) return false;
  const float x = wb::Load<float>(body.data(), wb::kPointPos);
  const float y = wb::Load<float>(body.data(), wb::kPointPos + 4);
  if (!AllDrawable({x, y})) return false;
  shown_ = wb::Load<int32_t>(body.data(), wb::kPointShow) != 0;
  position_ = PointF(x, y);
  ownerId_ = LoadGuid(body.data(), wb::kPointCreatorGuid);
  return true;
}

// Builds the body from a temporary pointer with shown_ off, so both kinds of record share one
// layout. It does not pass through SendRecord; header fields and sending are left to the caller.
std::vector<uint8_t> XToolPoint::HideRecord(const Guid& user) {
  XToolPoint hidden;
  hidden.ownerId_ = user;
  hidden.shown_ = false;
  std::vector<uint8_t> body;
  hidden.FillPacket(body);
  return body;
}

void XToolPoint::SendData(DrawPage* page) {
  std::vector<uint8_t> body;
  FillPacket(body);
  SendRecord(page, body, DRAW_POINT);
}

void XToolPoint::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  Follow(point);
  XTool::OnLButtonDown(page, flags, point);
  if (page) {
    // Capture and cursor confinement taken here are given back in OnLButtonUp; the two must stay
    // paired.
    page->SetCapture();
    page->ConfineCursor(true);
  }
}

void XToolPoint::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  Follow(point);
  XTool::OnMouseMove(page, flags, point);
}

void XToolPoint::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  if (page) {
    page->ConfineCursor(false);
    page->ReleaseCapture();
  }
  Follow(point);
  // Must be set, like the new position, before SendData, because FillPacket copies both into the
  // record.
  shown_ = true;
  XTool::OnLButtonUp(page, flags, point);
  SendData(page);
}

// ---- XToolDel

XToolDel::XToolDel() { type_ = network::session::TOOL_DEL; }

void XToolDel::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  XTool::OnMouseMove(page, flags, point);
  // While the left button is held the highlight stays as it is.
  if ((flags & kLeftButton) || !page) return;
  XToolDraw* top = page->Objects().ToolFromPoint(point);
  // Comparing ids avoids a new clone and a repaint for each move within the same object.
  if (top && preview_ && top->GetId() == preview_->GetId()) return;
  if (!top && !preview_) return;
  preview_ = top ? top->Clone(false) : nullptr;
  page->Invalidate(false);
}

void XToolDel::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  preview_.reset();
  if (page) {
    if (XToolDraw* top = page->Objects().ToolFromPoint(point)) {
      // The id is copied first because top points at the object about to be deleted. Emptying the
      // selection beforehand leaves no ghost of it behind.
      const Guid id = top->GetId();
      page->Selection().DeleteContents();
      page->DeleteObject(id);
    }
  }
  XTool::OnLButtonDown(page, flags, point);
}

void XToolDel::Draw(Graphics& g, int) {
  if (preview_) preview_->Draw(g, kModeSelected);
}

// ---- XToolSelect

XToolSelect::XToolSelect() { type_ = network::session::TOOL_SELECT; }

// Orders the corners so that a drag in any direction gives a positive size: from (50, 40) to (20,
// 70) the band is at (20, 40), 30 wide and 30 high.
RectF XToolSelect::Band() const {
  return RectF(std::min(start_.X, current_.X), std::min(start_.Y, current_.Y),
               std::fabs(current_.X - start_.X), std::fabs(current_.Y - start_.Y));
}

// Looks the ghost up by id on each call instead of keeping a pointer, since the selection can
// change between events. Null when nothing was pressed or the ghost is gone.
XToolDraw* XToolSelect::HitGhost(DrawPage* page) const {
  return pressed_ && page ? page->Selection().FindTool(hitId_) : nullptr;
}

void XToolSelect::OnLButtonDown(DrawPage* page, unsigned flags, PointF point) {
  start_ = current_ = point;
  pressed_ = false;
  toggle_ = false;
  if (!page || page->Objects().IsEmpty()) return;
  CDrawList& selection = page->Selection();
  const int mode = selection.GetCount() <= 1 ? kModeSelectedAlone : kModeSelected;
  XToolDraw* hit = nullptr;
  // Runs from the last ghost to the first, so the later one wins where two overlap. Testing before
  // the decrement keeps the unsigned index valid for an empty selection.
  for (size_t i = selection.GetCount(); i-- > 0;)
    if (selection.GetAt(i)->HitTest(point, mode)) {
      hit = selection.GetAt(i);
      break;
    }
  const bool shiftOrCtrl = (flags & (kShift | kControl)) != 0;
  if (!hit) {
    if (!shiftOrCtrl) selection.DeleteContents();
    if (XToolDraw* top = page->Objects().ToolFromPoint(point)) {
      if (auto ghost = top->Clone(false)) {
        // The pointer is taken before the move hands the ghost over, and counts as a hit only if
        // AddTool accepts it.
        XToolDraw* added = ghost.get();
        if (selection.AddTool(std::move(ghost))) hit = added;
      }
    }
  } else if (shiftOrCtrl) {
    // Removal waits for the release, because this press may still turn into a drag of the whole
    // selection.
    toggle_ = true;
  }
  if (hit) {
    pressed_ = true;
    hitId_ = hit->GetId();
    page->SetCursor(hit->GetHandle() < 0 ? kMoveCursor : kHandleCursor);
    // All ghosts get the press, not just the one hit, so that they can move together.
    for (size_t i = 0; i < selection.GetCount(); ++i)
      selection.GetAt(i)->OnLButtonDown(page, flags, point);
  } else {
    remembered_.DeleteContents();
    // With Shift the present ghosts are cloned aside, to be combined with the band's content on
    // release.
    if (flags & kShift) {
      for (size_t i = 0; i < selection.GetCount(); ++i)
        if (auto ghost = selection.GetAt(i)->Clone(false)) remembered_.AddTool(std::move(ghost));
    } else {
      selection.DeleteContents();
    }
  }
  page->SetCapture();
  lastPoint_ = point;
  dragging_ = 0;
}

void XToolSelect::OnMouseMove(DrawPage* page, unsigned flags, PointF point) {
  if (!page) return;
  if (!pressed_) {
    current_ = point;
  } else {
    CDrawList& selection = page->Selection();
    for (size_t i = 0; i < selection.GetCount(); ++i)
      selection.GetAt(i)->OnMouseMove(page, flags, point);
  }
  page->Invalidate(true);
  XTool::OnMouseMove(page, flags, point);
}

void XToolSelect::OnLButtonUp(DrawPage* page, unsigned flags, PointF point) {
  if (!page) return;
  page->ReleaseCapture();
  CDrawList& selection = page->Selection();
  const bool moved = point.X != start_.X || point.Y != start_.Y;
  if (pressed_) {
    for (size_t i = 0; i < selection.GetCount(); ++i)
      selection.GetAt(i)->OnLButtonUp(page, flags, point);
    // The ghost may have gone meanwhile (another member changed its object).
    XToolDraw* hit = HitGhost(page);
    if (hit && !moved && toggle_) {
      selection.RemoveTool(hitId_);
      pressed_ = false;
    } else if (hit && moved) {
      // A handle of 0 or more means one node was dragged. The object is changed first, then the
      // record is filled from it and sent.
      if (selection.GetAt(0)->GetHandle() >= 0) {
        if (XToolDraw* object = page->Objects().FindTool(hitId_)) {
          object->MoveNode(hit->GetHandle(), point.X, point.Y, 0);
          page->RecalcExtent();
          std::vector<uint8_t> record(wb::kNodePoints, 0);
          wb::Store<int16_t>(record.data(), wb::kNodeIndex, static_cast<int16_t>(hit->GetHandle()));
          object->FillMoveNodeEx(record);
          object->SendMoveNode(page, record);
        }
      } else if (flags & kControl) {
        std::vector<std::unique_ptr<XToolDraw>> copies;
        for (size_t i = 0; i < selection.GetCount(); ++i) {
          XToolDraw* ghost = selection.GetAt(i);
          // The ghost and its clone share the new id, so the selection now stands for the copies
          // while the originals stay in place. Copies are collected first and added after the loop
          // over the selection.
          ghost->SetId(os::NewGuid());
          if (auto copy = ghost->Clone(false)) copies.push_back(std::move(copy));
        }
        pressed_ = false;
        for (auto& copy : copies) page->AddObject(std::move(copy));
      } else {
        // A press at (10, 10) released at (35, 5) moves the objects by (25, -5). If the page
        // refuses, the ghosts are dropped so they don't remain away from their objects.
        const PointF offset(point.X - start_.X, point.Y - start_.Y);
        if (!page->MovePositions(selection.Ids(), offset)) {
          selection.DeleteContents();
          pressed_ = false;
        }
      }
    }
  } else {
    page->Objects().ToolsInArea(Band(), selection);
    // Shift toggles what the band covers: with A and B remembered and B and C in the band, B is
    // removed and A added back, leaving A and C.
    if (flags & kShift) {
      for (size_t i = 0; i < remembered_.GetCount(); ++i) {
        const XToolDraw* old = remembered_.GetAt(i);
        if (selection.FindTool(old->GetId())) {
          selection.RemoveTool(old->GetId());
        } else if (auto ghost = old->Clone(false)) {
          selection.AddTool(std::move(ghost), false);
        }
      }
      remembered_.DeleteContents();
    }
  }
  start_ = current_ = point;
  page->Invalidate(false);
  dragging_ = 0;
}

void XToolSelect::OnLButtonDblClk(DrawPage* page, unsigned flags, PointF point) {
  // A plain click leaves pressed_ set, which is what lets the double click find the ghost again.
  XToolDraw* hit = HitGhost(page);
  if (!hit || page->Selection().GetCount() != 1 || (flags & (kShift | kControl))) return;
  if (hit->HasTextFont())
    if (XToolDraw* object = page->Objects().FindTool(hitId_)) page->BeginTextEdit(object);
  hit->OnLButtonDblClk(page, flags, point);
}

void XToolSelect::Draw(Graphics& g, int) {
  const RectF band = Band();
  if (band.Width <= 1.1920929e-7f || band.Height <= 1.1920929e-7f) return;
  g.FillRectangle(gdi::plus::SolidBrush(Color(0x32FFFF00)), band);
  g.DrawRectangle(gdi::plus::Pen(Color(0xFF000000), 1), band);
}
