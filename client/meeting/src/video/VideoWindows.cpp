/*
 * Shows a video surface inside a host window, with a translucent caption that appears along its
 * lower edge on hover. The surface covers the host and posts pointer messages up to it, so
 * hovering is tracked in the host. The first real move shows the caption and starts a timer, which
 * hides it again once the pointer, the foreground window or the covering windows change.
 * RefreshOverlay supplies the caption's text, separately from showing it.
 */
#include "meetingui/video/VideoWindows.h"

#include "gdi/DC.h"
#include "gdi/Font.h"
#include "properties/ClientConfig.h"
#include "shell/PictureHelpers.h"
#include "ui/Window.h"

namespace {

// Edges count as touching: a rectangle ending at 100 touches one that starts at 100.
bool Touches(const gdi::RECT& a, const gdi::RECT& b) {
  return a.right >= b.left && a.left <= b.right && a.bottom >= b.top && a.top <= b.bottom;
}

std::string SurfaceClass() {
  // CS_DBLCLKS is needed for the double clicks that CUIVideo forwards; without it they would
  // arrive as plain presses.
  return CWnd::RegisterWndClass(ui::CS_DBLCLKS | ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW),
                                std::nullopt);
}

}  // namespace

// Climbs from the window to its top-level ancestor and at each level tests the visible windows
// higher in the z-order, siblings for a child and top-level windows otherwise. The rectangle is in
// screen coordinates. The window in except is passed over, so a caption does not count as covering
// its own video.
bool IsCoveredAbove(HWND window, HWND except, const gdi::RECT& rect) {
  for (HWND level = window; level != nullptr;) {
    const bool child = (ui::GetWindowLongPtr(level, ui::GWL_STYLE) & ui::WS_CHILD) != 0;
    const HWND parent = child ? ui::GetParent(level) : nullptr;
    const std::vector<HWND> siblings = child ? ui::GetChildren(parent) : ui::GetTopLevelWindows();
    for (HWND above : siblings) {  // z-order, top first
      if (above == level) break;
      if (above == except || !ui::IsWindowVisible(above)) continue;
      gdi::RECT r{};
      ui::GetWindowRect(above, &r);
      if (Touches(r, rect)) return true;
    }
    // The parent is null for a window that is not a child, which ends the climb after the top
    // level.
    level = parent;
  }
  return false;
}

// ---------------------------------------------------------------------------

CUIVideo::CUIVideo(const std::string& backgroundPath) {
  if (!backgroundPath.empty()) background_ = LoadImageFromFile(backgroundPath);
}

CUIVideo::~CUIVideo() = default;

bool CUIVideo::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, SurfaceClass(), "HiWnd", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  rect, parent, 0);
}

void CUIVideo::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  // While the video is on nothing is drawn here, but BeginPaint and EndPaint still run to validate
  // the area.
  if (dc && background_ && !videoOn_) {
    const gdi::RECT client = GetClientRect();
    dc->FillSolidRect(client, gdi::RGB(120, 120, 120));
    gdi::plus::Graphics g(dc);
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBilinear);
    g.DrawImage(*background_, gdi::plus::RectF(0, 0, static_cast<float>(client.right),
                                               static_cast<float>(client.bottom)));
  }
  ui::EndPaint(m_hWnd, &ps);
}

LRESULT CUIVideo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONUP:
    case ui::WM_LBUTTONDBLCLK: {
      // The owner handles the pointer: the message goes to the parent at the
      // cursor's place in the parent's client area.
      const HWND parent = GetParent();
      if (parent) {
        gdi::POINT pt{};
        ui::GetCursorPos(&pt);
        ui::ScreenToClient(parent, &pt);
        // The position comes from the cursor now, not from the message, and wParam is a fixed 1,
        // so the parent cannot read keys or buttons from it.
        ui::PostMessage(parent, msg, 1, ui::MAKELPARAM(pt.x, pt.y));
      }
      return 0;
    }
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------

bool CUIVideoFloatTool::Create(HWND owner) {
  // WS_DISABLED keeps the strip from taking mouse input, so the pointer still acts on the video
  // below it.
  if (!CreateEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_LAYERED, SurfaceClass(), "",
                ui::WS_POPUP | ui::WS_DISABLED | ui::WS_CLIPCHILDREN, gdi::RECT{0, 0, 100, 100},
                owner, 0))
    return false;
  // An alpha of 200 out of 255 makes the strip about 78 percent opaque.
  ui::SetLayeredWindowAttributes(m_hWnd, 0, 200, ui::LWA_ALPHA);
  return true;
}

void CUIVideoFloatTool::SetText(const std::string& text) {
  // The text is kept even before the window exists and is drawn at its first paint.
  text_ = text;
  if (m_hWnd) Invalidate(false);
}

void CUIVideoFloatTool::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::RECT client = GetClientRect();
    dc->FillSolidRect(client, gdi::RGB(0, 0, 0));
    gdi::LOGFONT lf;
    // A negative height asks for 12-pixel characters, not a 12-pixel line cell.
    lf.lfHeight = -12;
    lf.lfFaceName = "宋体";
    dc->SelectFont(gdi::Font(lf));
    dc->SetTextColor(gdi::RGB(255, 255, 255));
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->DrawText(text_, client,
                 gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX |
                     gdi::DT_END_ELLIPSIS);
  }
  ui::EndPaint(m_hWnd, &ps);
}

// ---------------------------------------------------------------------------

CUIUserVideoWnd::CUIUserVideoWnd(const std::string& backgroundPath) : surface_(backgroundPath) {}

bool CUIUserVideoWnd::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, SurfaceClass(), "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect,
                  parent, 0);
}

// Both windows need this one's handle, so they are made here; returning -1 makes the creation fail
// as a whole.
int CUIUserVideoWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (!surface_.Create(m_hWnd, gdi::RECT{0, 0, 100, 100})) return -1;
  if (!caption_.Create(m_hWnd)) return -1;
  return 0;
}

void CUIUserVideoWnd::OnSize(UINT, int cx, int cy) {
  if (surface_.m_hWnd) surface_.MoveWindow(gdi::RECT{0, 0, cx, cy});
}

// Draws nothing itself; it uses the paint to put the surface back over the full client area if it
// has drifted from it, comparing both in client coordinates.
void CUIUserVideoWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::BeginPaint(m_hWnd, &ps);
  const gdi::RECT client = GetClientRect();
  if (surface_.m_hWnd) {
    gdi::RECT r = surface_.GetWindowRect();
    ScreenToClient(&r);
    if (r.left != client.left || r.top != client.top || r.right != client.right ||
        r.bottom != client.bottom)
      surface_.MoveWindow(client);
  }
  ui::EndPaint(m_hWnd, &ps);
}

// Takes the listed resolution with the stored id, else the first with engine code 1, listed or
// not. If neither exists the caption has no resolution, and with the video off it is empty.
void CUIUserVideoWnd::RefreshOverlay(const std::vector<VideoResolution>& resolutions,
                                     int storedId) {
  std::string text;
  if (surface_.VideoOn()) {
    text = "本地视频 分辨率";
    const VideoResolution* chosen = nullptr;
    for (const VideoResolution& r : resolutions)
      if (r.listed && r.resolutionId == storedId) {
        chosen = &r;
        break;
      }
    if (!chosen)
      for (const VideoResolution& r : resolutions)
        if (r.engineCode == 1) {
          chosen = &r;
          break;
        }
    if (chosen) text += chosen->resolutionText;
  }
  caption_.SetText(text);
}

void CUIUserVideoWnd::OnMouseMove(UINT, gdi::POINT pt) {
  if (!tracking_) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    // One request gives one leave message, so the flag stays set until OnMouseLeave; if the
    // request fails, the next move tries again.
    tracking_ = ui::TrackMouseEvent(&tme) != 0;
  }
  // A move message at the last position is not taken as hovering. Since hovered_ stays set until
  // the pointer leaves, a caption hidden by the timer does not return before then.
  if (!hovered_ && (pt.x != last_.x || pt.y != last_.y)) {
    hovered_ = true;
    ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
    if (!caption_.IsWindowVisible() && surface_.VideoOn() &&
        !IsCoveredAbove(m_hWnd, caption_.m_hWnd, GetWindowRect())) {
      // Remembered for OnTimer to compare with; SWP_NOACTIVATE below keeps the caption from
      // changing the foreground window itself.
      foreground_ = ui::GetForegroundWindow();
      const gdi::RECT r = surface_.GetWindowRect();
      caption_.SetWindowPos(ui::HWND_TOPMOST, r.left, r.bottom - kStripHeight, r.Width(),
                            kStripHeight, ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
      SetTimer(kHideTimer, 100);
    }
  }
  last_ = pt;
}

void CUIUserVideoWnd::OnMouseLeave() {
  hovered_ = false;
  tracking_ = false;
}

void CUIUserVideoWnd::OnTimer(UINT_PTR id) {
  if (id != kHideTimer) return CWnd::OnTimer(id);
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  const gdi::RECT r = surface_.GetWindowRect();
  // Checked every 100 milliseconds; any one of the three conditions stops the timer and hides the
  // caption together, so no timer runs on for a hidden strip.
  if (!r.Contains(cursor) || ui::GetForegroundWindow() != foreground_ ||
      IsCoveredAbove(m_hWnd, caption_.m_hWnd, GetWindowRect())) {
    KillTimer(kHideTimer);
    caption_.ShowWindow(ui::SW_HIDE);
    foreground_ = nullptr;
  }
}
