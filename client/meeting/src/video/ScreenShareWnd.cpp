/*
 * Shows a shared screen picture in a child window, with skinned scroll bars, tool buttons and a
 * context menu. ScreenShareView holds the geometry: a new picture, a resize or a change of scaling
 * goes through OnSize, which asks it for a layout, moves display_ there and then places the bars.
 * Scroll and wheel messages change the view's position, shift the window contents by the returned
 * amount and place the bars again. Drawing the picture, changing quality and leaving full screen
 * are handed to the owner through callbacks_.
 */
#include "meetingui/video/ScreenShareWnd.h"

#include <string>
#include <tuple>

#include "skin/SkinFile.h"
#include "ui/Window.h"

namespace {

// Scroll-bar requests (the low word of WM_HSCROLL / WM_VSCROLL).
enum : int {
  kLineUp = 0,
  kLineDown = 1,
  kPageUp = 2,
  kPageDown = 3,
  kThumbPosition = 4,
  kThumbTrack = 5
};

constexpr int kTools[] = {1533, 1534, 1535, 1536, 1537, 1538, 1539};

struct Place {
  int id, x, y;
};
// Top-left corners by control id; OnSize keeps each control's own size. 1532 and 1274 are placed
// here but are not in kTools, so ShowTools leaves them alone.
constexpr Place kPlaces[] = {{1532, 50, 50},   {1274, 150, 55},  {1533, 50, 100},
                             {1534, 50, 132},  {1537, 70, 130},  {1535, 130, 132},
                             {1538, 150, 130}, {1536, 220, 132}, {1539, 240, 130}};

constexpr gdi::COLORREF kDark = gdi::RGB(42, 42, 42);

}  // namespace

bool CUIScreenShareDisplayWnd::Create(HWND parent) {
  const std::string cls =
      RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  return CreateEx(0, cls, "", ui::WS_CHILD, gdi::RECT{0, 0, 1, 1}, parent, 0);
}

// BeginPaint and EndPaint run even when redraw does the drawing, because they validate the window;
// without them Windows would keep sending WM_PAINT.
void CUIScreenShareDisplayWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (active_) {
    if (redraw) redraw();
  } else if (dc) {
    dc->FillSolidRect(GetClientRect(), kDark);
  }
  ui::EndPaint(m_hWnd, &ps);
}

// ---------------------------------------------------------------------------

CUIScreenShare::CUIScreenShare(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  // The lambda holds this, so the object has to stay at its address while display_ can paint.
  // callbacks_.redraw is looked up at each paint.
  display_.redraw = [this] {
    if (callbacks_.redraw) callbacks_.redraw();
  };
}

bool CUIScreenShare::Create(HWND parent) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  gdi::RECT{0, 0, 640, 480}, parent, 0);
}

int CUIScreenShare::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  ShowTools(false);
  EnableStartButton(false);
  // Returning -1 makes window creation fail, so the window does not come up without its display
  // and both bars.
  return display_.Create(m_hWnd) && CreateScrollBars() ? 0 : -1;
}

bool CUIScreenShare::CreateScrollBars() {
  // The skin's scroll-bar pictures (without a skin folder: plain colours).
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  for (auto [bar, id, name] : {std::tuple{&vbar_, kVerticalBar, "VScrollBar"},
                               std::tuple{&hbar_, kHorizontalBar, "HScrollBar"}}) {
    if (!bar->Create(gdi::RECT{0, 0, 1, 1}, m_hWnd, id)) return false;
    if (!folder.empty()) {
      // Folder and name are joined without a separator, so the skin path has to end with one.
      const std::string base = folder + name;
      bar->SetBitmapFiles({base + "_N.bmp", base + "_H.bmp", base + "_S.bmp", base + "_D.bmp"},
                          {base + "Thumb_N.bmp", base + "Thumb_H.bmp", base + "Thumb_S.bmp",
                           base + "Thumb_D.bmp"});
    }
    bar->SetButtonSizes(19, 19);
    bar->SetGrooveOffsets(0, 0);
    bar->SetThumbOffsets(0, 0);
  }
  return true;
}

void CUIScreenShare::PlaceScrollBars() {
  if (!vbar_.m_hWnd || !hbar_.m_hWnd) return;
  const gdi::RECT client = GetClientRect();
  const int cx = client.Width(), cy = client.Height();
  const ScreenShareView::Axis& v = view_.Vertical();
  const ScreenShareView::Axis& h = view_.Horizontal();
  const bool vertical = v.maximum > 0, horizontal = h.maximum > 0;
  if (vertical) {
    const int across = vbar_.GetThickness();
    // When both bars show, each stops short by the other's thickness so that they do not overlap
    // in the corner.
    vbar_.MoveWindow(gdi::RECT{cx - across, 0, cx, cy - (horizontal ? hbar_.GetThickness() : 0)});
    // By the Win32 rule the last reachable position is max - page + 1. A range of 1080 with cy =
    // 600 gives 1079 - 600 + 1 = 480, the same as v.maximum.
    vbar_.SetScrollInfo(0, v.range - 1, cy, v.position);
    // display_ is a sibling window and could otherwise cover the bar.
    ui::BringWindowToTop(vbar_.m_hWnd);
  }
  if (horizontal) {
    const int across = hbar_.GetThickness();
    hbar_.MoveWindow(gdi::RECT{0, cy - across, cx - (vertical ? vbar_.GetThickness() : 0), cy});
    hbar_.SetScrollInfo(0, h.range - 1, cx, h.position);
    ui::BringWindowToTop(hbar_.m_hWnd);
  }
  vbar_.ShowWindow(vertical ? ui::SW_SHOW : ui::SW_HIDE);
  hbar_.ShowWindow(horizontal ? ui::SW_SHOW : ui::SW_HIDE);
}

void CUIScreenShare::SetFullScreen(bool on) {
  fullScreen_ = on;
  Invalidate(true);
}

void CUIScreenShare::OnPaint() {
  if (!fullScreen_) {
    CUIWnd::OnPaint();
    return;
  }
  // Full screen: dark grey around the picture instead of the skin's face.
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) dc->FillSolidRect(GetClientRect(), kDark);
  ui::EndPaint(m_hWnd, &ps);
}

void CUIScreenShare::EnableStartButton(bool enable) {
  if (HWND b = GetDlgItem(kStartStop)) ui::EnableWindow(b, enable);
}

void CUIScreenShare::ShowTools(bool show) {
  for (int id : kTools)
    if (HWND t = GetDlgItem(id)) ui::ShowWindow(t, show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CUIScreenShare::SetPicture(int width, int height, bool available) {
  view_.SetPicture(width, height, available);
  Relayout();
}

// Runs the whole resize path at the current size; the 0 is SIZE_RESTORED.
void CUIScreenShare::Relayout() {
  const gdi::RECT client = GetClientRect();
  OnSize(0, client.Width(), client.Height());
}

void CUIScreenShare::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  for (const Place& p : kPlaces)
    if (HWND c = GetDlgItem(p.id)) {
      gdi::RECT r{};
      ui::GetClientRect(c, &r);
      ui::MoveWindow(c, p.x, p.y, r.Width(), r.Height());
    }
  if (!display_.m_hWnd) return;
  const gdi::RECT outer = GetWindowRect();
  // Layout also sets both scroll positions back to 0, so a resize shows the top left of an
  // oversized picture again. PlaceScrollBars has to come after it to read the new axes.
  display_.MoveWindow(view_.Layout(cx, cy, gdi::SIZE{outer.Width(), outer.Height()}));
  display_.ShowWindow(ui::SW_SHOW);
  PlaceScrollBars();
}

std::vector<VideoMenuItem> CUIScreenShare::Menu() const {
  if (!view_.HasPicture()) return {};
  // Entry 1 keeps its default values.
  std::vector<VideoMenuItem> menu(4);
  menu[0].id = kMenuFullScreen;
  menu[0].text = "全屏";
  menu[0].checked = fullScreen_;
  menu[2].id = kMenuOriginal;
  menu[2].text = "原始大小";
  menu[2].checked = !view_.AutoScale();
  menu[3].id = kMenuFit;
  menu[3].text = "自动缩放";
  menu[3].checked = view_.AutoScale();
  return menu;
}

// Choosing the mode already in use does nothing, so the scroll position is not lost to a needless
// relayout.
void CUIScreenShare::RunMenuCommand(int id) {
  if (id == kMenuOriginal && view_.AutoScale()) {
    view_.SetAutoScale(false);
    Relayout();
  } else if (id == kMenuFit && !view_.AutoScale()) {
    view_.SetAutoScale(true);
    Relayout();
  }
  // Full screen belongs to the meeting window; the menu only shows it.
}

bool CUIScreenShare::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kStartStop) {
    // Flipped first, so the caption offers the opposite action: hidden tools give 开启 (turn on),
    // shown tools give 关闭 (turn off).
    toolsHidden_ = !toolsHidden_;
    ShowTools(!toolsHidden_);
    if (HWND b = GetDlgItem(kStartStop))
      ui::SetWindowText(b, toolsHidden_ ? "开启屏幕共享" : "关闭屏幕共享");
    return true;
  }
  if (id == kQuality480 || id == kQuality720 || id == kQuality1380) {
    // Checks the chosen button and clears the other two, as a radio group would.
    for (int q : {kQuality480, kQuality720, kQuality1380})
      if (HWND b = GetDlgItem(q)) ui::SendMessage(b, mfc::BM_SETCHECK, q == id ? 1 : 0, 0);
    const int level = id == kQuality480 ? 480 : id == kQuality720 ? 720 : 1380;
    if (callbacks_.setQuality) callbacks_.setQuality(level);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUIScreenShare::OnTimer(UINT_PTR id) {
  if (id == kRelayoutTimer) {
    // Windows timers repeat until killed, so this makes the relayout run once per request.
    KillTimer(kRelayoutTimer);
    Relayout();
  } else if (id == kCursorTimer) {
    KillTimer(kCursorTimer);
    gdi::POINT cursor{};
    ui::GetCursorPos(&cursor);
    // Tested again because the pointer or the mode may have changed during the three-second wait.
    if (fullScreen_ && display_.IsWindowVisible() && display_.GetWindowRect().Contains(cursor))
      ui::SetCursor(nullptr);
  } else {
    CUIWnd::OnTimer(id);
  }
}

void CUIScreenShare::ScrollContents(int dx, int dy) {
  // With no rectangle given, ScrollWindow shifts the child windows too. That carries display_
  // along, but also the bars, which is why both callers run PlaceScrollBars afterwards.
  if (dx != 0 || dy != 0) ui::ScrollWindow(m_hWnd, dx, dy, nullptr, nullptr);
}

LRESULT CUIScreenShare::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_HSCROLL:
    case ui::WM_VSCROLL: {
      const bool horizontal = msg == ui::WM_HSCROLL;
      const int request = static_cast<int>(ui::LOWORD(wParam));
      int thumb = static_cast<int>(ui::HIWORD(wParam));
      // The bar's own track position is whole (the message cuts it to 16 bits).
      const LibUIDK::CSkinScrollBar& bar = horizontal ? hbar_ : vbar_;
      if (bar.m_hWnd && lParam == reinterpret_cast<LPARAM>(bar.m_hWnd)) thumb = bar.GetTrackPos();
      // Both thumb requests keep this default; requests not listed below, such as SB_ENDSCROLL,
      // return without scrolling.
      ScreenShareView::ScrollCode code = ScreenShareView::kThumb;
      switch (request) {
        case kLineUp:
          code = ScreenShareView::kLineUp;
          break;
        case kLineDown:
          code = ScreenShareView::kLineDown;
          break;
        case kPageUp:
          code = ScreenShareView::kPageUp;
          break;
        case kPageDown:
          code = ScreenShareView::kPageDown;
          break;
        case kThumbPosition:
        case kThumbTrack:
          break;
        default:
          return 0;
      }
      const int moved = view_.Scroll(horizontal, code, thumb);
      ScrollContents(horizontal ? moved : 0, horizontal ? 0 : moved);
      PlaceScrollBars();
      return 0;
    }
    case ui::WM_MOUSEWHEEL: {
      int dx = 0, dy = 0;
      // The wheel distance is signed: -120 arrives as 65416 in the high word, and without the
      // int16_t cast it would count as upward movement.
      view_.Wheel(static_cast<int16_t>(ui::HIWORD(wParam)), &dx, &dy);
      const gdi::RECT client = GetClientRect(), area = display_.GetClientRect();
      // An axis on which the display already fits the client is not shifted.
      ScrollContents(client.Width() < area.Width() ? dx : 0,
                     client.Height() < area.Height() ? dy : 0);
      PlaceScrollBars();
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
      // Capture brings the button-up message here even if the pointer has left the window by then.
      ui::SetCapture(m_hWnd);
      dragStart_ = gdi::POINT{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      dragging_ = true;
      return 0;
    case ui::WM_LBUTTONUP:
      if (ui::GetCapture() == m_hWnd) ui::ReleaseCapture();
      dragging_ = false;
      return 0;
    case ui::WM_GETMINMAXINFO:
      if (lParam) {
        auto* info = reinterpret_cast<ui::MINMAXINFO*>(lParam);
        const gdi::POINT screen{ui::GetSystemMetrics(ui::SM_CXSCREEN),
                                ui::GetSystemMetrics(ui::SM_CYSCREEN)};
        info->ptMaxSize = screen;
        info->ptMaxTrackSize = screen;
      }
      return 0;
    default:
      return CUIWnd::WindowProc(msg, wParam, lParam);
  }
}

// Each case breaks to the base call at the end, so this method reacts to messages without
// consuming them itself.
bool CUIScreenShare::PreTranslateMessage(MSG* msg) {
  switch (msg->message) {
    case ui::WM_KEYDOWN:
      if (msg->wParam == ui::VK_ESCAPE && callbacks_.leaveFullScreen) callbacks_.leaveFullScreen();
      break;
    case ui::WM_MOUSEMOVE: {
      gdi::POINT cursor{};
      ui::GetCursorPos(&cursor);
      // Setting the same timer again restarts it, so the cursor is hidden only after three seconds
      // without movement. GetCursorPos and GetWindowRect both use screen coordinates.
      if (fullScreen_ && display_.IsWindowVisible() && display_.GetWindowRect().Contains(cursor))
        SetTimer(kCursorTimer, 3000);
      break;
    }
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
      SetFocus();
      break;
    case ui::WM_RBUTTONUP: {
      // Keeps a pending cursor timer from hiding the pointer while the menu is open.
      KillTimer(kCursorTimer);
      const int chosen = TrackVideoMenu(Menu(), m_hWnd, -1);
      if (chosen > 0) RunMenuCommand(chosen);
      break;
    }
    default:
      break;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
