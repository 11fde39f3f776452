// The page's mouse and keyboard input: which object the current tool makes,
// when it is finished, placed and sent, and the keyboard moves and commands.
#include <algorithm>
#include <chrono>

#include "whiteboard/CurveObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/DrawView.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/PointerTools.h"
#include "whiteboard/pane/WaitCursor.h"
#include "whiteboard/ToolCursors.h"

using namespace whiteboard;
using namespace network::session;

namespace {

// Button-downs closer together than this are one.
constexpr uint32_t kDebounceMs = 200;
// A keyboard step of the selection, in page units.
constexpr int kKeyStep = 7;
constexpr unsigned kKeyEnter = 0x0D, kKeyEscape = 0x1B, kKeyF5 = 0x74, kKeyLeft = 0x25,
                   kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28, kKeyDelete = 0x2E,
                   kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyEnd = 0x23, kKeyHome = 0x24;

// These tools build one object over several clicks. OnLButtonDown keeps adding to the current one,
// OnLButtonUp leaves it open, and AcceptTool finishes it.
bool IsCurveTool(TOOL_TYPE type) { return type == TOOL_BEZIER || type == TOOL_POLY; }

}  // namespace

namespace whiteboard {

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. Unsigned subtraction still gives
// the right gap across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. Compare two values by their
// difference, not by which is larger.
uint32_t CanvasHost::TickCount() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace whiteboard

// Makes an unplaced object in the current drawing style, owned by the local user. The text and
// custom tools get the point right away; the others are placed by the button events that follow.
// Tools that create nothing give null.
std::unique_ptr<XToolDraw> CDrawView::NewObject(TOOL_TYPE type, PointF at) const {
  const DrawingStyle style = Host()->GetDrawingStyle();
  const Guid owner = LocalUserId();
  switch (type) {
    case TOOL_BEZIER:
      return std::make_unique<XToolBezier>(style.pen, owner);
    case TOOL_POLY:
      return std::make_unique<XToolPoly>(style.pen, owner);
    case TOOL_PEN:
      return std::make_unique<XToolPen>(style.pen, owner);
    case TOOL_LINE:
      return std::make_unique<XToolLine>(style.pen, owner);
    case TOOL_ARROW:
      return std::make_unique<XToolArrow>(style.pen, owner);
    case TOOL_RECT:
    case TOOL_ELLIPSE:
    case TOOL_ROUNDRECT:
      return XToolCustom::ForTool(type, style.font, style.fill, style.text, style.pen, owner,
                                  PointF());
    case TOOL_TEXT:
      return XToolCustom::ForTool(TOOL_TEXT, style.font, style.fill, style.text, style.pen, owner, at);
    case TOOL_CUSTOM:
      // A shape type of 0 stands for no shape, so the custom tool then makes the same box as the
      // text tool.
      if (style.shapeType != 0)
        return std::make_unique<XToolCustom>(style.shapeType, style.font, style.fill, style.text,
                                             style.pen, owner, at);
      return XToolCustom::ForTool(TOOL_TEXT, style.font, style.fill, style.text, style.pen, owner, at);
    case TOOL_SIGN:
      return std::make_unique<XToolSign>(style.fill, owner);
    default:
      return nullptr;
  }
}

void CDrawView::OnLButtonDown(unsigned flags, int x, int y) {
  // A click while the editor holds text only ends the edit (the focus
  // leaving the editor does that).
  const bool editing = EditorHoldsText();
  // This call can end an open edit, which is why EditorHoldsText was asked beforehand; asked
  // afterwards, the press that closes an edit could also start a new box.
  if (const ui::HWND window = canvas_->PageWindow(); window && ui::IsWindow(window))
    ui::SetFocus(window);
  if (!canvas_->CanOperate(0x0201) || waiting_ || opening_) return;
  x = std::max(0, x);
  y = std::max(0, y);
  busy_ = true;
  // A press on the page ends the link to the last edited box, so later font and text colour
  // changes no longer go to it through ApplyStyleToSelection.
  lastEdit_ = Guid{};
  CanvasHost* host = Host();
  if (!host->CanDraw()) {
    host->MessageBox(host->GetString(kTextNoDrawing));
    drawing_ = false;
    busy_ = false;
    return;
  }
  const uint32_t now = host->TickCount();
  // The gap is measured from the last accepted press, as a dropped one does not update lastDown_.
  // With presses at 0, 150 and 250 ms, the second is dropped and the third counts. lastDownValid_
  // lets the very first press through whatever the clock says.
  if (lastDownValid_ && now - lastDown_ < kDebounceMs) {
    drawing_ = false;
    busy_ = false;
    return;
  }
  drawing_ = true;
  lastDown_ = now;
  lastDownValid_ = true;
  const PointF point = DeviceToPage(x, y);
  const TOOL_TYPE type = host->CurrentToolType();
  switch (type) {
    case TOOL_TEXT:
      drawing_ = false;
      if (!editTool_ && !editing) {
        std::unique_ptr<XToolDraw> box = NewObject(TOOL_TEXT, point);
        XToolDraw* raw = box.get();
        BeginTextEdit(raw);
        // The page owns the new box here until OnEditEnd inserts or drops it. A set newEditTool_
        // is also how OnEditEnd tells a new box from one already on the page.
        newEditTool_ = std::move(box);
      }
      host->SetCurrentTool(nullptr);
      busy_ = false;
      return;
    case TOOL_BEZIER:
    case TOOL_POLY:
      // A curve already under way keeps its object, and the press goes to it below as a further
      // point. Only the first press falls through to create one.
      if (host->CurrentTool()) break;
      [[fallthrough]];
    case TOOL_PEN:
    case TOOL_LINE:
    case TOOL_ARROW:
    case TOOL_RECT:
    case TOOL_ELLIPSE:
    case TOOL_ROUNDRECT:
    case TOOL_CUSTOM:
    case TOOL_SIGN:
      Selection().DeleteContents();
      host->SetCurrentTool(NewObject(type, point));
      break;
    case TOOL_PICTURE:
      // The picture tool keeps no object during the press. OnLButtonUp sees the empty slot and
      // inserts the picture at the point of release.
      host->SetCurrentTool(nullptr);
      break;
    case TOOL_HAND: {
      XToolPoint* hand = content_.IsHandVisible();
      if (!hand) hand = content_.MoveHandPoint(true, host->GetUserNameA(), point, LocalUserId());
      // The pointer lives on the page; the pane's tool object is a handle
      // to it only while the pointer tool is on, so the pane keeps none.
      if (hand) hand->OnLButtonDown(this, flags, point);
      // Without a pointer on the page there is nothing to drag, so the coming moves and the
      // release are ignored.
      drawing_ = hand != nullptr;
      busy_ = false;
      Invalidate(false);
      return;
    }
    default:
      break;
  }
  if (XTool* tool = host->CurrentTool()) {
    tool->OnLButtonDown(this, flags, point);
    Invalidate(false);
  }
  busy_ = false;
}

void CDrawView::OnMouseMove(unsigned flags, int x, int y) {
  if (!canvas_->CanOperate(0x0200)) return;
  const PointF point = DeviceToPage(std::max(0, x), std::max(0, y));
  CanvasHost* host = Host();
  // The pointer is looked up on the page at every move instead of being remembered, since a
  // received record may remove it during a drag.
  if (host->CurrentToolType() == TOOL_HAND) {
    if (drawing_)
      if (XToolPoint* hand = content_.IsHandVisible()) hand->OnMouseMove(this, flags, point);
    Invalidate(false);
    return;
  }
  XTool* tool = host->CurrentTool();
  if (drawing_ && tool) {
    tool->OnMouseMove(this, flags, point);
    Invalidate(false);
  } else if (!(flags & kLeftButton) && tool && host->CurrentToolType() == TOOL_DEL) {
    // The delete tool also follows the mouse with no button down. Other tools get moves just while
    // a press is being drawn.
    tool->OnMouseMove(this, 0, point);
  }
}

void CDrawView::OnLButtonUp(unsigned flags, int x, int y) {
  // A press that was refused or dropped left drawing_ false, so its release ends here and cannot
  // finish an object.
  if (waiting_ || opening_ || !drawing_) return;
  drawing_ = false;
  busy_ = true;
  const PointF point = DeviceToPage(std::max(0, x), std::max(0, y));
  CanvasHost* host = Host();
  const TOOL_TYPE type = host->CurrentToolType();
  if (type == TOOL_PICTURE && !host->CurrentTool()) {
    OnInsertPicture(point);
  } else if (type == TOOL_HAND) {
    if (XToolPoint* hand = content_.IsHandVisible()) hand->OnLButtonUp(this, flags, point);
    // Also when a received record took the pointer away during the drag.
    ConfineCursor(false);
  } else if (XTool* tool = host->CurrentTool()) {
    tool->OnLButtonUp(this, flags, point);
    // These types are complete at the release, so the tool is taken from the host and handed on.
    // Bezier and poly are absent on purpose: their object stays current and waits for the next
    // click.
    switch (type) {
      case TOOL_PEN:
      case TOOL_RECT:
      case TOOL_ELLIPSE:
      case TOOL_ROUNDRECT:
      case TOOL_ERASER:
      case TOOL_LINE:
      case TOOL_ARROW:
      case TOOL_SIGN:
      case TOOL_CUSTOM:
        FinishCreated(host->ReleaseCurrentTool(), type);
        break;
      default:
        break;
    }
  }
  if (active_) Invalidate(false);
  busy_ = false;
}

// Takes over the finished tool and places it on the page. Whatever is not a drawable object, is
// empty, or is a custom shape too small to use is destroyed on return and never sent. A custom
// shape that is placed goes straight into text editing.
void CDrawView::FinishCreated(std::unique_ptr<XTool> tool, TOOL_TYPE type) {
  auto* object = dynamic_cast<XToolDraw*>(tool.get());
  if (!object || object->IsEmpty()) return;
  if (type == TOOL_CUSTOM) {
    auto* balloon = static_cast<XToolCustom*>(object);
    if (balloon->IsTiny()) return;
  }
  // The object changes from one owning pointer to another of a different type. It is released just
  // before the new owner takes it, with no return in between, so it is neither freed twice nor
  // lost.
  tool.release();
  std::unique_ptr<XToolDraw> placed(object);
  XToolDraw* raw = placed.get();
  InsertTool(std::move(placed), true, true, true);
  if (type == TOOL_CUSTOM && Objects().FindTool(raw->GetId()) == raw) BeginTextEdit(raw);
}

void CDrawView::OnLButtonDblClk(unsigned flags, int x, int y) {
  busy_ = true;
  // Cleared so that the button release following the double click finds no drawing under way and
  // does nothing.
  drawing_ = false;
  if (XTool* tool = Host()->CurrentTool()) {
    tool->OnLButtonDblClk(this, flags, DeviceToPage(std::max(0, x), std::max(0, y)));
    AcceptTool(true);
  }
  busy_ = false;
}

// Ends what the current tool is doing. Accepting matters for curves alone, which are placed here;
// cancelling drops the unfinished object, puts the pointer away or clears the selection, depending
// on the tool.
void CDrawView::AcceptTool(bool accept) {
  whiteboard::pane::WaitCursor wait;
  CanvasHost* host = Host();
  const TOOL_TYPE type = host->CurrentToolType();
  if (accept) {
    if (IsCurveTool(type) && host->CurrentTool()) {
      std::unique_ptr<XTool> tool = host->ReleaseCurrentTool();
      auto* curve = dynamic_cast<XToolDraw*>(tool.get());
      // An empty curve is not released from tool and is destroyed with it. The others are
      // normalized before InsertTool, so the page gets the finished form.
      if (curve && !curve->IsEmpty()) {
        curve->Normalize();
        tool.release();
        InsertTool(std::unique_ptr<XToolDraw>(curve), true, true, true);
      }
    }
  } else if (type <= TOOL_ARROW || type == TOOL_SIGN) {
    // The test above compares with TOOL_ARROW and so depends on the order of TOOL_TYPE; a type
    // inserted before TOOL_ARROW would be cancelled this way too.
    host->SetCurrentTool(nullptr);
  } else if (type == TOOL_HAND) {
    ConfineCursor(false);
    if (content_.IsHandVisible())
      content_.MoveHandPoint(false, host->GetUserNameA(), PointF(), LocalUserId());
    host->SetCurrentTool(nullptr);
  } else {
    Selection().DeleteContents();
  }
  Invalidate(false);
}

// A curve counts as busy between clicks as well, when both flags are false but its object is still
// waiting for more points. A page that is not active is never busy.
bool CDrawView::IsBusy() const {
  if (!active_) return false;
  if (drawing_ || busy_) return true;
  return IsCurveTool(Host()->CurrentToolType()) && Host()->CurrentTool() != nullptr;
}

bool CDrawView::CanChangeTool() {
  if (!active_) return true;
  CanvasHost* host = Host();
  const TOOL_TYPE type = host->CurrentToolType();
  if (IsCurveTool(type)) {
    // An open curve is finished rather than blocking the change of tool. The answer can still be
    // false, for example while the button is held and drawing_ is set.
    AcceptTool(true);
    return !IsBusy();
  }
  if (IsBusy()) return false;
  // A current tool that is not a drawable object is left in place here, unless the pointer tool is
  // on.
  if (type == TOOL_HAND || host->CurrentTool() == nullptr || dynamic_cast<XToolDraw*>(host->CurrentTool()))
    host->SetCurrentTool(nullptr);
  return true;
}

// Maps a key to a command, with 0 for none. Delete works without Ctrl and the rest need it. So
// Ctrl with Up or Down restacks the selection, while the bare arrows fall through to OnKeyDown and
// move it.
unsigned CDrawView::AcceleratorCommand(unsigned key, bool ctrl) {
  if (key == kKeyDelete && !ctrl) return kCommandDelete;
  if (!ctrl) return 0;
  switch (key) {
    case 'X':
      return kCommandCut;
    case 'C':
      return kCommandCopy;
    case 'V':
      return kCommandPaste;
    case 'T':
      return kCommandToTop;
    case 'U':
    case kKeyUp:
      return kCommandUp;
    case 'D':
    case kKeyDown:
      return kCommandDown;
    case 'B':
      return kCommandToBottom;
    default:
      return 0;
  }
}

bool CDrawView::OnKeyDown(unsigned key, bool ctrl) {
  if (const unsigned command = AcceleratorCommand(key, ctrl)) {
    OnCommand(command);
    return true;
  }
  switch (key) {
    case kKeyEnter:
      AcceptTool(true);
      return true;
    case kKeyEscape:
      AcceptTool(false);
      Host()->OnFullScreen(0);
      return true;
    case kKeyF5:
      Host()->OnFullScreen(1);
      return true;
    // Without Ctrl the paging keys scroll the page (with it they page the
    // canvas).
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyEnd:
    case kKeyHome: {
      if (ctrl) return false;
      // The scroll position that shows the end of the page: with a page 1000 high and 300 visible
      // it is 700. It is 0 when the whole page is in view.
      const int bottom = std::max(0, scrollSizes_.cy - clientHeight_);
      const int page = std::max(1, clientHeight_);
      const int y = key == kKeyPageUp     ? scrollY_ - page
                    : key == kKeyPageDown ? scrollY_ + page
                    : key == kKeyEnd      ? bottom
                                          : 0;
      ScrollTo(scrollX_, y);
      Invalidate(true);
      return true;
    }
    case kKeyLeft:
    case kKeyRight:
      if (ctrl) return false;
      [[fallthrough]];
    case kKeyUp:
    case kKeyDown: {
      if (Selection().IsEmpty()) return true;
      const int dx = key == kKeyLeft ? -kKeyStep : key == kKeyRight ? kKeyStep : 0;
      const int dy = key == kKeyUp ? -kKeyStep : key == kKeyDown ? kKeyStep : 0;
      // While a key is held, only the selected copies move and the steps add up. Three presses of
      // Right give keyDx_ = 21. The page objects and the other members wait for OnKeyUp.
      keyDx_ += dx;
      keyDy_ += dy;
      Selection().Offset(static_cast<float>(dx), static_cast<float>(dy));
      Invalidate(true);
      return true;
    }
    default:
      return false;
  }
}

bool CDrawView::OnKeyUp(unsigned key, bool ctrl) {
  if (key != kKeyLeft && key != kKeyRight && key != kKeyUp && key != kKeyDown) return false;
  if (ctrl) return false;
  // Sends the whole run of steps as one move, so holding a key for ten repeats makes one record of
  // 70 units and not ten. Steps that cancel out to zero send nothing.
  if (!Selection().IsEmpty() && (keyDx_ != 0 || keyDy_ != 0))
    MovePositions(PointF(static_cast<float>(keyDx_), static_cast<float>(keyDy_)));
  // Reset even if nothing was sent, so that old steps are not added to the next move.
  keyDx_ = keyDy_ = 0;
  return true;
}

bool CDrawView::OnSetCursor() {
  if (!canvas_->CanOperate(0x0200)) {
    ui::SetCursor(ui::LoadCursor(ui::IDC_NO));
    return true;
  }
  // The move tool shows that the page can be panned.
  const bool pannable = clientWidth_ < scrollSizes_.cx || clientHeight_ < scrollSizes_.cy;
  const ui::HCURSOR cursor = ToolCursor(Host()->CurrentToolType(), pannable);
  // With no cursor for the current tool, the one showing is left alone and the caller is told it
  // was not set.
  if (!cursor) return false;
  ui::SetCursor(cursor);
  return true;
}

// Keyboard shortcuts and the context menu both end up here.
void CDrawView::OnCommand(unsigned command) {
  switch (command) {
    case kCommandCut:
      Cut();
      break;
    case kCommandCopy:
      Copy();
      break;
    case kCommandPaste:
      // Paste does not ask for permission itself, so the check is made before the call. Cut and
      // Delete rely on the check within DeleteSelection.
      if (canvas_->CanOperate(0)) Paste();
      break;
    case kCommandDelete:
      DeleteSelection();
      break;
    case kCommandToTop:
      ShiftLayer('T');
      break;
    case kCommandUp:
      ShiftLayer('U');
      break;
    case kCommandDown:
      ShiftLayer('D');
      break;
    case kCommandToBottom:
      ShiftLayer('B');
      break;
    default:
      break;
  }
}
