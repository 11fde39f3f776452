#include "grabmoor/Grabmoor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "gdi/DC.h"
#include "grabmoor/CaptureSelection.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr gdi::COLORREF kFrameColour = gdi::RGB(255, 0, 255);

// One capture: the frozen screen, the window list and the selection.
struct Capture {
  grabmoor::FrozenScreen frozen;
  std::vector<gdi::RECT> windows;
  grabmoor::CaptureSelection selection;
  void* user = nullptr;

  Capture(grabmoor::FrozenScreen f, std::vector<gdi::RECT> w, void* u)
      : frozen(std::move(f)),
        windows(std::move(w)),
        selection({frozen.snapshot.Width(), frozen.snapshot.Height()}),
        user(u) {}

  gdi::RECT Normalised() const {
    const gdi::RECT& r = selection.Rect();
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
  }
};

}  // namespace

struct CGrabmoor::Overlay {
  ui::HWND hwnd = nullptr;
  std::vector<IGrabmoorEvent*> listeners;
  std::optional<Capture> capture;

  ~Overlay() {
    if (hwnd && ui::IsWindow(hwnd)) ui::DestroyWindow(hwnd);
  }

  void End() { ui::ShowWindow(hwnd, ui::SW_HIDE); }

  // Listeners are called from a copy: one may add another while called.
  void NotifyFinished() {
    const gdi::RECT r = capture->Normalised();
    if (r.right <= r.left || r.bottom <= r.top) return;
    auto bitmap = std::make_shared<gdi::Bitmap>(capture->frozen.snapshot.CloneRect(r));
    void* user = capture->user;
    for (IGrabmoorEvent* l : std::vector(listeners)) {
      if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) l->OnCaptureFinished(bitmap, user);
    }
  }
  void NotifyCanceled() {
    void* user = capture->user;
    for (IGrabmoorEvent* l : std::vector(listeners)) {
      if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) l->OnCaptureCanceled(user);
    }
  }

  void Paint(gdi::DC& dc) {
    const auto& f = capture->frozen;
    dc.DrawBitmap(f.dimmed, 0, 0, f.dimmed.Width(), f.dimmed.Height(), nullptr);
    const gdi::RECT r = capture->Normalised();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w == 0 && h == 0) return;
    dc.DrawBitmap(f.snapshot, r.left, r.top, w, h, &r);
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
  }

  ui::LRESULT Handle(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
    if (!capture) return ui::DefWindowProc(h, m, w, l);
    const gdi::POINT p{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)};
    auto& sel = capture->selection;
    switch (m) {
      case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps;
        ui::HDC dc = ui::BeginPaint(h, &ps);
        Paint(*dc);
        ui::EndPaint(h, &ps);
        return 0;
      }
      case ui::WM_LBUTTONDOWN:
        sel.Press(p);
        break;
      case ui::WM_MOUSEMOVE:
        if (w & ui::MK_LBUTTON) {
          sel.DragTo(p);
        } else if (!sel.Confirmed()) {
          if (const gdi::RECT* found = grabmoor::FindWindowRect(capture->windows, p))
            sel.SetRect(*found);
        }
        break;
      case ui::WM_LBUTTONUP:
        sel.Release(p, capture->windows);
        break;
      case ui::WM_LBUTTONDBLCLK: {
        const gdi::RECT r = capture->Normalised();
        if (sel.Confirmed() && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
          NotifyFinished();
          End();
          return 0;
        }
        break;
      }
      case ui::WM_RBUTTONDOWN:
        if (!sel.Confirmed()) {
          NotifyCanceled();
          End();
          return 0;
        }
        break;
      case ui::WM_KEYDOWN:
        if (w == 27) {
          NotifyCanceled();
          End();
          return 0;
        }
        if (w == 13 && sel.Confirmed()) {
          NotifyFinished();
          End();
          return 0;
        }
        return ui::DefWindowProc(h, m, w, l);
      default:
        return ui::DefWindowProc(h, m, w, l);
    }
    ui::InvalidateRect(h, nullptr, 0);
    return 0;
  }
};

CGrabmoor::CGrabmoor() = default;
CGrabmoor::~CGrabmoor() { UnInit(); }

CGrabmoor& CGrabmoor::operator=(const CGrabmoor& other) {
  overlay_ = other.overlay_;
  return *this;
}

bool CGrabmoor::Init(ui::HWND owner) {
  auto overlay = std::make_shared<Overlay>();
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
  ui::ShowWindow(o.hwnd, ui::SW_HIDE);
  grabmoor::FrozenScreen frozen = grabmoor::FreezeScreen();
  if (frozen.snapshot.IsNull()) return false;
  const gdi::SIZE screen{frozen.snapshot.Width(), frozen.snapshot.Height()};
  auto windows = grabmoor::CollectWindowRects(screen, o.hwnd);
  o.capture.emplace(std::move(frozen), std::move(windows), user);
  ui::SetWindowPos(o.hwnd, ui::HWND_TOPMOST, 0, 0, screen.cx, screen.cy, 0);
  ui::ShowWindow(o.hwnd, ui::SW_SHOW);
  ui::SetFocus(o.hwnd);
  ui::InvalidateRect(o.hwnd, nullptr, 0);
  return true;
}

ui::HWND CGrabmoor::Window() const { return overlay_ ? overlay_->hwnd : nullptr; }
