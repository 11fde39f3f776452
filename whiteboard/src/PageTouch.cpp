// Touch on a page: a stroke per finger for the drawing tools, the mouse's
// handlers for the curve, pointer and delete tools (with double taps), and
// the manipulation of selected objects by their contacts.
#include <cstdlib>

#include "whiteboard/DrawCanvas.h"
#include "whiteboard/DrawView.h"
#include "whiteboard/Manipulation.h"
#include "ui/Touch.h"

using namespace whiteboard;
using namespace network::session;

namespace {
// Two lifts of the curve tools this close in time and place are a double tap.
constexpr uint32_t kDoubleTapMs = 300;
// The limit holds for each axis and is inclusive: lifts at (100, 100) and (110, 90) pair up, lifts
// at (100, 100) and (111, 100) don't.
constexpr int kDoubleTapPixels = 10;
}  // namespace

// The returned pointer survives growth of manipulated_, since the vector holds unique_ptrs, but
// not the erasing of its entry.
CDrawView::Manipulated* CDrawView::FindManipulated(const Guid& id) {
  for (const auto& m : manipulated_)
    if (m->id == id) return m.get();
  return nullptr;
}

bool CDrawView::OnTouch(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  const auto handle = reinterpret_cast<ui::HTOUCHINPUT>(lParam);
  // The low word of wParam is the number of contacts in the message. A count of zero, or a failed
  // read, returns false with the handle left unclosed.
  std::vector<ui::TOUCHINPUT> inputs(ui::LOWORD(wParam));
  if (inputs.empty() ||
      !ui::GetTouchInputInfo(handle, static_cast<ui::UINT>(inputs.size()), inputs.data(),
                             sizeof(ui::TOUCHINPUT)))
    return false;
  for (const ui::TOUCHINPUT& input : inputs) {
    // Hundredths of a screen pixel to the window's client pixels.
    ui::POINT at{input.x / 100, input.y / 100};
    ui::ScreenToClient(window, &at);
    OnTouchInput(at.x, at.y, input.dwID,
                 input.dwFlags & (ui::TOUCHEVENTF_MOVE | ui::TOUCHEVENTF_DOWN | ui::TOUCHEVENTF_UP));
  }
  ui::CloseTouchInputHandle(handle);
  return true;
}

// Returns 0 only when no move, down or up flag is set; input refused by CanOperate still counts as
// handled. Down is tested before up and up before move, so an input flagged both down and move is
// a landing.
int CDrawView::OnTouchInput(int x, int y, uint32_t contact, unsigned flags) {
  if (!(flags & (kTouchMove | kTouchDown | kTouchUp))) return 0;
  if (!canvas_->CanOperate(0x0240)) return 1;
  CanvasHost* host = Host();
  const TOOL_TYPE type = host->CurrentToolType();
  // Only the page point is clamped at zero; the mouse handlers below get x and y as they came.
  const PointF point = DeviceToPage(std::max(0, x), std::max(0, y));
  if (type == TOOL_SELECT && !Objects().IsEmpty()) {
    ManipulateSelection(contact, flags, point);
    return 1;
  }
  const bool curve = type == TOOL_BEZIER || type == TOOL_POLY;
  if (flags & kTouchDown) {
    if (curve || type == TOOL_HAND)
      OnLButtonDown(kLeftButton, x, y);
    else
      TouchDown(contact, point);
  } else if (flags & kTouchUp) {
    if (curve) {
      const uint32_t now = host->TickCount();
      // The unsigned difference stays right when the tick count wraps: a lift at 0xFFFFFFF0 and
      // one at 100 are 116 ms apart.
      if (lastLiftValid_ && now - lastLiftTime_ <= kDoubleTapMs &&
          std::abs(x - lastLiftX_) <= kDoubleTapPixels && std::abs(y - lastLiftY_) <= kDoubleTapPixels) {
        // Clearing the mark makes a third quick tap start a new pair. The second lift of a pair
        // goes to OnLButtonDblClk in place of OnLButtonUp.
        lastLiftValid_ = false;
        OnLButtonDblClk(0, x, y);
      } else {
        lastLiftValid_ = true;
        lastLiftTime_ = now;
        lastLiftX_ = x;
        lastLiftY_ = y;
        OnLButtonUp(0, x, y);
      }
    } else if (type == TOOL_HAND) {
      OnLButtonUp(0, x, y);
    } else {
      TouchUp(contact, point);
    }
  } else {
    // For TOOL_DEL each move is passed on as a left press, so the tool acts along the finger's
    // path. Its landing reaches TouchDown, whose switch has no case for it.
    if (curve)
      OnMouseMove(kLeftButton, x, y);
    else if (type == TOOL_DEL)
      OnLButtonDown(kLeftButton, x, y);
    else
      TouchMove(contact, point);
  }
  return 1;
}

void CDrawView::TouchDown(uint32_t contact, PointF point) {
  CanvasHost* host = Host();
  lastEdit_ = Guid{};
  if (!host->CanDraw()) {
    host->MessageBox(host->GetString(kTextNoDrawing));
    return;
  }
  const TOOL_TYPE type = host->CurrentToolType();
  switch (type) {
    case TOOL_TEXT:
      // One text box is edited at a time, so a second finger landing during an edit creates
      // nothing. The raw pointer stays good after the move, because moving a unique_ptr leaves the
      // object where it is.
      if (!editTool_) {
        std::unique_ptr<XToolDraw> box = NewObject(TOOL_TEXT, point);
        XToolDraw* raw = box.get();
        BeginTextEdit(raw);
        newEditTool_ = std::move(box);
      }
      break;
    case TOOL_PEN:
    case TOOL_RECT:
    case TOOL_ELLIPSE:
    case TOOL_ROUNDRECT:
    case TOOL_LINE:
    case TOOL_CUSTOM:
    case TOOL_ARROW:
    case TOOL_SIGN: {
      std::unique_ptr<XToolDraw> object = NewObject(type, point);
      if (!object) break;
      object->OnLButtonDown(this, 0, point);
      // A stroke still listed under this contact is dropped first. TouchMove and TouchUp stop at
      // the first match, so a leftover would take the new finger's input.
      std::erase_if(touchTools_, [&](const TouchStroke& s) { return s.contact == contact; });
      touchTools_.push_back({contact, std::move(object)});
      break;
    }
    default:
      break;
  }
  Invalidate(false);
}

void CDrawView::TouchMove(uint32_t contact, PointF point) {
  for (auto& stroke : touchTools_)
    if (stroke.contact == contact) {
      stroke.object->OnMouseMove(this, kLeftButton, point);
      Invalidate(false);
      return;
    }
}

void CDrawView::TouchUp(uint32_t contact, PointF point) {
  for (auto it = touchTools_.begin(); it != touchTools_.end(); ++it) {
    if (it->contact != contact) continue;
    // The object leaves the list before its handlers run, so it is no longer among the strokes in
    // progress when FinishCreated takes it over. The erase invalidates the iterator, which is why
    // the loop must return and not go on.
    std::unique_ptr<XToolDraw> object = std::move(it->object);
    touchTools_.erase(it);
    object->OnLButtonUp(this, 0, point);
    FinishCreated(std::move(object), Host()->CurrentToolType());
    Invalidate(false);
    return;
  }
}

// Fingers work on the selected clone, not on the page's object. A landing ties its contact to a
// clone and that clone's processor, moves feed the processor, and the last lift copies the
// geometry to the object, sends it and ends the selection of it.
void CDrawView::ManipulateSelection(uint32_t contact, unsigned flags, PointF point) {
  // The processor gets hundredths of a page unit, so (12.5, 40) becomes (1250, 4000). Down, move
  // and up must use the same scale.
  const PointF scaled(point.X * 100, point.Y * 100);
  if (!(flags & kTouchDown)) {
    for (size_t i = 0; i < Selection().GetCount(); ++i) {
      XToolDraw* clone = Selection().GetAt(i);
      if (!clone->IsTouchContact(contact)) continue;
      Manipulated* m = FindManipulated(clone->GetId());
      // An entry whose sink still points at another clone with this id is passed over here and
      // replaced when a contact next lands on the clone.
      if (!m || m->sink->Target() != clone) continue;
      if (flags & kTouchMove) {
        m->processor.ProcessMove(contact, scaled.X, scaled.Y);
        return;
      }
      m->processor.ProcessUp(contact, scaled.X, scaled.Y);
      clone->EndTouchContact(contact);
      if (m->processor.ContactCount() > 0) return;
      // The last finger is lifted: the object takes the clone's geometry.
      const Guid id = clone->GetId();
      // One node buffer serves both the local object and the message, so both sides get the same
      // geometry. If the object has left the page meanwhile, nothing is applied or sent, but the
      // clean-up below still runs.
      std::vector<uint8_t> node(wb::kNodePoints, 0);
      clone->FillMoveNodeEx(node);
      if (XToolDraw* object = Objects().FindTool(id)) {
        object->ReadMoveNodeEx(node);
        canvas_->SetModified();
        object->SendMoveNode(this, node);
      }
      // The entry goes before the clone does, since its sink targets the clone that RemoveTool
      // takes out of the selection.
      std::erase_if(manipulated_, [&](const auto& entry) { return entry->id == id; });
      Selection().RemoveTool(id);
      UpdatePageExtent(false);
      RedrawCanvasBuffer();
      Invalidate(true);
      return;
    }
    // A lift that matched no clone ends here, while an unmatched move goes on and is treated as a
    // landing.
    if (!(flags & kTouchMove)) return;
  }
  // A finger landing (or moving where no contact was): select by touch.
  XToolDraw* clone = Selection().ToolFromPoint(point);
  // The selection is searched before the page, so a second finger on a clone joins the
  // manipulation already running.
  if (!clone) {
    XToolDraw* object = Objects().ToolFromPoint(point);
    if (!object) return;
    Selection().AddTool(object->Clone(false));
    clone = Selection().FindTool(object->GetId());
    Invalidate(false);
  }
  // Clone can return null, as pictures without an image do, and then there is nothing to
  // manipulate.
  if (!clone) return;
  Manipulated* m = FindManipulated(clone->GetId());
  if (m && m->sink->Target() != clone) {
    // The clone was replaced (a received change drops clones): start over.
    std::erase_if(manipulated_, [&](const auto& entry) { return entry.get() == m; });
    m = nullptr;
  }
  if (!m) {
    manipulated_.push_back(std::make_unique<Manipulated>());
    m = manipulated_.back().get();
    m->id = clone->GetId();
    m->sink = std::make_unique<CManipulationEventSink>(clone, this);
    m->sink->Connect(&m->processor);
  }
  // Noting the contact on the clone is what lets the loop above find it again for moves and lifts.
  clone->AddTouchContact(contact, -1);
  m->processor.ProcessDown(contact, scaled.X, scaled.Y);
}
