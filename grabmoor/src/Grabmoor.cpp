/*
 * Shows a frozen picture of the screen in a topmost window and lets the user pick a region, draw
 * on it, and finish, save or cancel. DoGrabmoor builds a Capture and shows the window; from then
 * on Overlay::Handle routes paint, mouse and key messages, and the methods it calls work on that
 * one Capture. When one of them reports the end of the capture, the notify methods have already
 * run, and Handle calls End. Init must come first, as the other calls do nothing without an
 * overlay, and objects assigned from each other share one.
 */
#include "grabmoor/Grabmoor.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "gdi/DC.h"
#include "grabmoor/CaptureBars.h"
#include "grabmoor/CaptureSave.h"
#include "grabmoor/CaptureSelection.h"
#include "grabmoor/CaptureStrokes.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr gdi::COLORREF kFrameColour = gdi::RGB(255, 0, 255);

bool Inside(const gdi::RECT& r, gdi::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// One capture: the frozen screen, the window list, the selection, the bars
// and what was drawn.
struct Capture {
  // Stays ahead of selection: members are built in declaration order, and selection reads the
  // snapshot's size.
  grabmoor::FrozenScreen frozen;
  std::vector<gdi::RECT> windows;
  grabmoor::CaptureSelection selection;
  void* user = nullptr;
  grabmoor::CCaptureActions toolBar;
  grabmoor::CPenBar penBar;
  grabmoor::CaptureStrokes strokes;
  gdi::POINT pointer{-1, -1};
  ui::HCURSOR cursor = ui::LoadCursor(ui::IDC_ARROW);

  Capture(grabmoor::FrozenScreen f, std::vector<gdi::RECT> w, void* u)
      : frozen(std::move(f)),
        windows(std::move(w)),
        selection({frozen.snapshot.Width(), frozen.snapshot.Height()}),
        user(u) {
    toolBar.Build(grabmoor::ToolPictureFolder());
    // Parked far off the screen so that no pointer position hits a button before PlaceToolBars has
    // run; the mouse methods test the buttons even without a selection.
    toolBar.MoveTo({-10000, -10000});
    penBar.Build(strokes.pen.color, strokes.pen.width);
    penBar.MoveTo({-10000, -10000});
  }

  gdi::RECT Normalised() const {
    const gdi::RECT& r = selection.Rect();
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
  }
  int Tool() const { return toolBar.chosen; }
  bool ToolChosen() const {
    return toolBar.chosen != grabmoor::kNoTool && toolBar.chosen != grabmoor::kGap;
  }
  bool OnButton(gdi::POINT p) const { return toolBar.ButtonAt(p) != 0; }

  void PlaceToolBars() {
    const gdi::SIZE tb{grabmoor::CCaptureActions::kWidth, grabmoor::CCaptureActions::kHeight};
    const gdi::POINT at = selection.ToolBarPosition(tb);
    toolBar.MoveTo(at);
    penBar.MoveTo(
        selection.PenBarPosition(at, tb, {grabmoor::CPenBar::kWidth, grabmoor::CPenBar::kHeight}));
  }

  ui::HCURSOR ChooseCursor(gdi::POINT p) const {
    if (!selection.Confirmed() || ToolChosen() || strokes.HasStates())
      return ui::LoadCursor(ui::IDC_ARROW);
    if (selection.Moving()) return ui::LoadCursor(ui::IDC_SIZEALL);
    const int e = grabmoor::HitTestEdges(selection.Rect(), p.x, p.y);
    using namespace grabmoor;
    if (e == (kEdgeLeft | kEdgeTop) || e == (kEdgeRight | kEdgeBottom))
      return ui::LoadCursor(ui::IDC_SIZENWSE);
    if (e == (kEdgeLeft | kEdgeBottom) || e == (kEdgeRight | kEdgeTop))
      return ui::LoadCursor(ui::IDC_SIZENESW);
    if (e == kEdgeLeft || e == kEdgeRight) return ui::LoadCursor(ui::IDC_SIZEWE);
    if (e == kEdgeTop || e == kEdgeBottom) return ui::LoadCursor(ui::IDC_SIZENS);
    return ui::LoadCursor(Inside(Normalised(), p) ? ui::IDC_SIZEALL : ui::IDC_ARROW);
  }

  // The region as the user now sees it (null bitmap without area).
  gdi::Bitmap SelectionBitmap() const {
    // The newest state already holds the screen content with the strokes on it, so it is the whole
    // result.
    if (const gdi::Bitmap* newest = strokes.Newest()) return newest->Clone();
    const gdi::RECT r = Normalised();
    if (r.right <= r.left || r.bottom <= r.top) return {};
    return frozen.snapshot.CloneRect(r);
  }
};

}  // namespace

namespace grabmoor {

// Above the selection if the label fits, else left of it, else right, else inside. Text of 40 x 12
// makes a 45 x 17 box: for a selection at 100,100 its top is 100 - 2 - 17 = 81, while for one at
// 100,5 it goes left, to x 53.
gdi::RECT SizeLabelRect(const gdi::RECT& selection, gdi::SIZE text, int screenWidth) {
  const int x0 = selection.left, y0 = selection.top, x1 = selection.right;
  const int bw = text.cx + 5, bh = text.cy + 5;
  if (y0 - bh >= 2) return {x0 + 2, y0 - 2 - bh, x0 + 2 + bw, y0 - 2};
  int left = x0 + 2;
  if (x0 - bw - 2 >= 0) {
    left = x0 - bw - 2;
  } else if (x1 + 2 + bw <= screenWidth) {
    left = x1 + 2;
  }
  return {left, y0 + 2, left + bw, y0 + 2 + bh};
}

// Only the low 32 bits count and are read as signed, so 1766000000 stays as it is and 2147483648
// comes out as -2147483648.
std::string DefaultCaptureFileName(int64_t secondsSince1970) {
  return "Quorvane截图" +
         std::to_string(static_cast<long>(static_cast<int32_t>(secondsSince1970 & 0xFFFFFFFF)));
}

}  // namespace grabmoor

// What one window needs across captures. capture is empty until DoGrabmoor has frozen a screen,
// and Handle then leaves messages to the default; listeners are plain pointers that the overlay
// does not own.
struct CGrabmoor::Overlay {
  ui::HWND hwnd = nullptr;
  std::vector<IGrabmoorEvent*> listeners;
  std::optional<Capture> capture;
  SaveDialog saveDialog;

  ~Overlay() {
    if (hwnd && ui::IsWindow(hwnd)) ui::DestroyWindow(hwnd);
  }

  // capture itself stays until the next DoGrabmoor. NotifyFinished has to run before this, because
  // clearing the strokes would lose the drawing it hands out.
  void End() {
    ui::ShowWindow(hwnd, ui::SW_HIDE);
    if (capture) capture->strokes.Clear();
  }

  // Listeners are called from a copy: one may add another while called.
  void NotifyFinished() {
    gdi::Bitmap region = capture->SelectionBitmap();
    if (region.IsNull()) return;
    auto bitmap = std::make_shared<gdi::Bitmap>(std::move(region));
    // Read up front because a listener may call DoGrabmoor, which replaces capture.
    void* user = capture->user;
    for (IGrabmoorEvent* l : std::vector(listeners)) {
      // A listener removed by an earlier one during this loop must not be called any more.
      if (std::find(listeners.begin(), listeners.end(), l) != listeners.end())
        l->OnCaptureFinished(bitmap, user);
    }
  }
  void NotifyCanceled() {
    void* user = capture->user;
    for (IGrabmoorEvent* l : std::vector(listeners)) {
      if (std::find(listeners.begin(), listeners.end(), l) != listeners.end())
        l->OnCaptureCanceled(user);
    }
  }

  void Paint(gdi::DC& dc) {
    const auto& f = capture->frozen;
    // Painted from back to front: dimmed screen, bright region, frame, label, bars.
    dc.DrawBitmap(f.dimmed, 0, 0, f.dimmed.Width(), f.dimmed.Height(), nullptr);
    const gdi::RECT r = capture->Normalised();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w == 0 && h == 0) return;
    auto& strokes = capture->strokes;
    const bool previewing = strokes.Stroking() && (capture->Tool() == grabmoor::kRectangleTool ||
                                                   capture->Tool() == grabmoor::kEllipseTool);
    if (previewing) {
      const gdi::Bitmap preview = strokes.Preview(capture->Tool(), r, capture->pointer);
      dc.DrawBitmap(preview, r.left, r.top, w, h, nullptr);
    } else if (const gdi::Bitmap* newest = strokes.Newest()) {
      dc.DrawBitmap(*newest, r.left, r.top, w, h, nullptr);
    } else {
      dc.DrawBitmap(f.snapshot, r.left, r.top, w, h, &r);
    }
    // One-pixel frame and eight handles in the frame colour.
    const int x0 = r.left, y0 = r.top, x1 = r.right - 1, y1 = r.bottom - 1;
    dc.FillSolidRect({x0, y0, x1 + 1, y0 + 1}, kFrameColour);
    dc.FillSolidRect({x0, y1, x1 + 1, y1 + 1}, kFrameColour);
    dc.FillSolidRect({x0, y0, x0 + 1, y1 + 1}, kFrameColour);
    dc.FillSolidRect({x1, y0, x1 + 1, y1 + 1}, kFrameColour);
    const int mx = x0 + (w - 1) / 2, my = y0 + (h - 1) / 2;
    const gdi::POINT handles[] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1},
                                  {x0, my}, {x1, my}, {mx, y0}, {mx, y1}};
    for (auto c : handles) dc.FillSolidRect({c.x - 2, c.y - 2, c.x + 3, c.y + 3}, kFrameColour);
    // The size label.
    const std::string label = std::to_string(w) + " x " + std::to_string(h);
    gdi::RECT box = grabmoor::SizeLabelRect(r, dc.GetTextExtent(label), f.snapshot.Width());
    dc.FillSolidRect(box, gdi::RGB(80, 80, 80));
    const gdi::COLORREF old = dc.SetTextColor(gdi::RGB(255, 255, 255));
    dc.SetBkMode(gdi::TRANSPARENT);
    dc.DrawText(label, box,
                gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    dc.SetTextColor(old);
    if (capture->selection.Confirmed()) {
      capture->toolBar.Draw(dc);
      if (grabmoor::IsDrawingTool(capture->Tool())) capture->penBar.Draw(dc);
    }
  }

  // A release offered to the bars; true when the capture ends.
  bool OnToolBarClick(gdi::POINT p) {
    Capture& c = *capture;
    if (!c.selection.Confirmed()) return false;
    const int id = c.toolBar.ButtonAt(p);
    // A second click on the chosen tool puts it away, and undo leaves none chosen. A click beside
    // the buttons has id 0 and keeps the choice.
    if (id != 0)
      c.toolBar.chosen = id == c.toolBar.chosen || id == grabmoor::kUndo ? grabmoor::kNoTool : id;
    switch (id) {
      case grabmoor::kFinish:
        NotifyFinished();
        return true;
      case grabmoor::kExit:
        return true;
      case grabmoor::kSave:
        return Save();
      case grabmoor::kUndo:
        // With no stroke left, undo gives up the selection and the user chooses a region again.
        if (!c.strokes.Undo()) c.selection.Unconfirm();
        break;
      default:
        break;
    }
    // Tested even while the pen bar is not drawn, so a colour can be picked before a tool. Black
    // is 0, hence the test for >= 0 with -1 as a miss.
    if (const long colour = c.penBar.ColorAt(p); colour >= 0) {
      c.strokes.pen.color = static_cast<gdi::COLORREF>(colour);
      c.penBar.Choose(c.strokes.pen.color, c.strokes.pen.width);
    }
    if (const int width = c.penBar.WidthAt(p); width >= 0) {
      c.strokes.pen.width = width;
      c.penBar.Choose(c.strokes.pen.color, c.strokes.pen.width);
    }
    return false;
  }

  // True when the user confirmed the save dialog (whatever the writing gave).
  bool Save() {
    const gdi::Bitmap region = capture->SelectionBitmap();
    if (region.IsNull() || !saveDialog) return false;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string chosen =
        saveDialog(hwnd, grabmoor::DefaultCaptureFileName(now.count()), CGrabmoor::kSaveFilter);
    if (chosen.empty()) return false;
    grabmoor::SaveBitmapToFile(region, chosen);
    return true;
  }

  void SetCursor(ui::HCURSOR cursor) {
    capture->cursor = cursor;
    ui::SetCursor(cursor);
  }

  // True when the capture ends.
  bool OnMouseMove(gdi::POINT p, ui::WPARAM keys) {
    Capture& c = *capture;
    auto& sel = c.selection;
    c.pointer = p;
    c.toolBar.hover = p;
    c.penBar.SetHover(p);
    // Over a button the selection and cursor are left alone, but a running stroke goes on across
    // it. The hover points are set above this so the bars learn of the pointer either way.
    if (!c.strokes.Stroking() && c.OnButton(p)) return false;
    ui::SetCursor(c.cursor);
    if (keys & ui::MK_LBUTTON) {
      if (c.ToolChosen() || c.strokes.HasStates()) {
        c.strokes.Continue(c.Tool(), c.Normalised(), p);
        return false;
      }
      sel.DragTo(p);
      if (sel.Confirmed()) c.PlaceToolBars();
      if (!sel.Confirmed()) return false;
    } else if (!sel.Confirmed()) {
      if (const gdi::RECT* found = grabmoor::FindWindowRect(c.windows, p)) sel.SetRect(*found);
      return false;
    }
    SetCursor(c.ChooseCursor(p));
    return false;
  }

  void OnLeftDown(gdi::POINT p) {
    Capture& c = *capture;
    auto& sel = c.selection;
    // The bars can lie inside the selection, so a press on a button, colour or width there must
    // not begin a stroke.
    if (Inside(c.Normalised(), p) && sel.Confirmed() && c.ToolChosen() && !c.OnButton(p) &&
        c.penBar.ColorAt(p) < 0 && c.penBar.WidthAt(p) < 0) {
      c.strokes.Begin(c.Tool(), c.frozen.snapshot, c.Normalised(), p);
      return;
    }
    // Once something is drawn the selection stays where it is.
    if (!c.strokes.HasStates()) sel.Press(p);
    if (!c.toolBar.ItemAt(p)) SetCursor(c.ChooseCursor(p));
  }

  // True when the capture ends.
  bool OnLeftUp(gdi::POINT p) {
    Capture& c = *capture;
    auto& sel = c.selection;
    // A stroke that ends over a button must not click it, so the bars see the release only when no
    // stroke is running.
    if (!c.strokes.Stroking()) {
      if (OnToolBarClick(p)) {
        // Finish, exit and save all pass here, so the finish button reports finished and then
        // canceled, while the ways to finish in Handle itself send only finished.
        NotifyCanceled();
        return true;
      }
    }
    // After a press without a move Stroking is still false, so End is skipped and the state Begin
    // pushed stays as one undo step.
    if (c.ToolChosen() && c.strokes.Stroking()) {
      c.strokes.End(c.Tool(), c.Normalised(), p);
      return false;
    }
    if (!c.OnButton(p) && !c.strokes.HasStates()) {
      const bool was = sel.Confirmed();
      sel.Release(p, c.windows);
      if (sel.Confirmed() && !was) c.PlaceToolBars();
    }
    SetCursor(c.ChooseCursor(p));
    return false;
  }

  // True when the capture ends.
  bool OnRightDown(gdi::POINT p, ui::WPARAM keys) {
    Capture& c = *capture;
    // Read before the clearing below: the first right click steps back to choosing, and only one
    // with nothing to drop cancels.
    const bool hadSomething = c.strokes.HasStates() || c.selection.Confirmed();
    c.strokes.Clear();
    c.selection.Unconfirm();
    c.toolBar.chosen = grabmoor::kNoTool;
    SetCursor(c.ChooseCursor(p));
    // Runs the move logic again so the window under the pointer is picked without waiting for the
    // mouse to move.
    OnMouseMove(p, keys);
    if (!hadSomething) {
      NotifyCanceled();
      return true;
    }
    return false;
  }

  ui::LRESULT Handle(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
    // Messages can arrive while the window is being created, before any capture exists.
    if (!capture) return ui::DefWindowProc(h, m, w, l);
    const gdi::POINT p{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)};
    bool ended = false;
    switch (m) {
      case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps;
        ui::HDC dc = ui::BeginPaint(h, &ps);
        Paint(*dc);
        ui::EndPaint(h, &ps);
        // Returns before the InvalidateRect below, which would otherwise ask for a new paint after
        // every paint.
        return 0;
      }
      case ui::WM_SETCURSOR:
        ui::SetCursor(capture->cursor);
        return 1;
      case ui::WM_LBUTTONDOWN:
        OnLeftDown(p);
        break;
      case ui::WM_MOUSEMOVE:
        ended = OnMouseMove(p, w);
        break;
      case ui::WM_LBUTTONUP:
        ended = OnLeftUp(p);
        break;
      case ui::WM_LBUTTONDBLCLK:
        if (Inside(capture->Normalised(), p) && !capture->OnButton(p) &&
            capture->selection.Confirmed()) {
          NotifyFinished();
          ended = true;
        }
        break;
      case ui::WM_RBUTTONDOWN:
        ended = OnRightDown(p, w);
        break;
      case ui::WM_KEYDOWN:
        if (w == 27) {
          NotifyCanceled();
          ended = true;
        } else if (w == 13 && capture->selection.Confirmed()) {
          NotifyFinished();
          ended = true;
        } else {
          return ui::DefWindowProc(h, m, w, l);
        }
        break;
      default:
        return ui::DefWindowProc(h, m, w, l);
    }
    if (ended) {
      End();
      return 0;
    }
    ui::InvalidateRect(h, nullptr, 0);
    return 0;
  }
};

CGrabmoor::CGrabmoor() = default;
CGrabmoor::~CGrabmoor() { UnInit(); }

// Both objects now share one overlay with its listeners and capture; the window goes when the last
// of them lets go.
CGrabmoor& CGrabmoor::operator=(const CGrabmoor& other) {
  overlay_ = other.overlay_;
  return *this;
}

bool CGrabmoor::Init(ui::HWND owner) {
  auto overlay = std::make_shared<Overlay>();
  // A plain pointer is enough, since ~Overlay destroys the window, and a shared_ptr in the
  // callback could keep the overlay alive through its own window.
  Overlay* raw = overlay.get();
  overlay->hwnd = ui::CreateWindowEx(0, "", "Grabmoor", ui::WS_POPUP | ui::WS_SYSMENU, 100, 100,
                                     200, 200, owner, 0, nullptr,
                                     [raw](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                       return raw->Handle(h, m, w, l);
                                     });
  if (!overlay->hwnd) return false;
  overlay_ = std::move(overlay);
  return true;
}

bool CGrabmoor::UnInit() {
  overlay_.reset();
  return true;
}

void CGrabmoor::AddEventListener(IGrabmoorEvent* listener) {
  // A listener added twice is called twice; RemoveEventListener erases both entries. It must stay
  // alive as long as it is registered.
  if (overlay_) overlay_->listeners.push_back(listener);
}

void CGrabmoor::RemoveEventListener(IGrabmoorEvent* listener) {
  if (overlay_) std::erase(overlay_->listeners, listener);
}

bool CGrabmoor::DoGrabmoor(void* user) {
  if (!overlay_) return false;
  Overlay& o = *overlay_;
  // A capture still shown is dropped without notice.
  o.capture.reset();
  // Hidden before the freeze so the overlay is not in its own snapshot.
  ui::ShowWindow(o.hwnd, ui::SW_HIDE);
  grabmoor::FrozenScreen frozen = grabmoor::FreezeScreen();
  if (frozen.snapshot.IsNull()) return false;
  const gdi::SIZE screen{frozen.snapshot.Width(), frozen.snapshot.Height()};
  auto windows = grabmoor::CollectWindowRects(screen, o.hwnd);
  // Has to exist before the window is shown, or the first paint would find no capture.
  o.capture.emplace(std::move(frozen), std::move(windows), user);
  // Covers the screen from 0,0, so mouse positions in the window are also snapshot pixels.
  ui::SetWindowPos(o.hwnd, ui::HWND_TOPMOST, 0, 0, screen.cx, screen.cy, 0);
  ui::ShowWindow(o.hwnd, ui::SW_SHOW);
  ui::SetFocus(o.hwnd);
  ui::InvalidateRect(o.hwnd, nullptr, 0);
  return true;
}

void CGrabmoor::SetSaveDialog(SaveDialog dialog) {
  // Kept in the overlay: a dialog set before Init is lost, and without one a click on save writes
  // nothing.
  if (overlay_) overlay_->saveDialog = std::move(dialog);
}

ui::HWND CGrabmoor::Window() const { return overlay_ ? overlay_->hwnd : nullptr; }
