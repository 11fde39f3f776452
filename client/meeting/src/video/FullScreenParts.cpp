/*
 * Holds the two helpers of the full-screen frame: a strip that appears at the top edge of the
 * screen and a black cover that fades out. While the strip is active, one of two timers runs: one
 * polls for the cursor at the top edge, the other for its departure, and each starts the other.
 * The cover is driven by a single timer that ends itself with the last step.
 */
#include "meetingui/video/FullScreenParts.h"

#include "ui/Window.h"

namespace {

// The fade's state is one for the program (one mask exists).
int g_alpha = 255;
int g_step = 1;

bool IsLeaveKey(UINT msg, WPARAM key) {
  return (msg == ui::WM_KEYDOWN && key == ui::VK_ESCAPE) ||
         (msg == ui::WM_SYSKEYDOWN && key == ui::VK_F4 &&
          (ui::GetAsyncKeyState(ui::VK_MENU) & 0x8000) != 0);
}

}  // namespace

bool CUIFullScreenFrameTool::Create(HWND owner) {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN, gdi::RECT{0, 0, 100, 40}, owner, 0);
}

void CUIFullScreenFrameTool::Activate(bool on) {
  KillTimer(kHideTimer);
  KillTimer(kShowTimer);
  if (!on) {
    ShowWindow(ui::SW_HIDE);
    return;
  }
  const int height = GetClientRect().Height();
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), height,
               ui::SWP_NOACTIVATE);
  // Each activation starts uncontrolled and hidden; the caller has to set the controlled state
  // again.
  controlled_ = false;
  if (HWND label = GetDlgItem(kLabel)) {
    ui::SetWindowText(label, "隐藏视频");
    ui::EnableWindow(label, true);
    ui::ShowWindow(label, ui::SW_HIDE);
  }
  ShowWindow(ui::SW_HIDE);
  SetTimer(kShowTimer, 100);
}

void CUIFullScreenFrameTool::SetControlled(bool controlled) {
  controlled_ = controlled;
  if (!controlled) return;
  if (HWND label = GetDlgItem(kLabel)) {
    ui::SetWindowText(label, "正在受控...");
    ui::EnableWindow(label, false);
    ui::ShowWindow(label, ui::SW_SHOW);
  }
}

void CUIFullScreenFrameTool::OnShowTick(gdi::POINT cursor) {
  // The cursor must be at y 1 or less to call the strip in.
  if (IsWindowVisible() || cursor.y > 1) return;
  KillTimer(kShowTimer);
  ShowWindow(ui::SW_SHOWNOACTIVATE);
  SetTimer(kHideTimer, 1000);
}

void CUIFullScreenFrameTool::OnHideTick(gdi::POINT cursor) {
  if (!IsWindowVisible()) return;
  const gdi::RECT r = GetWindowRect();
  // The strip stays while the cursor is above its lower edge, even beside it: with bottom 40, y 39
  // keeps it and y 45 hides it.
  if (r.Contains(cursor) || cursor.y < r.bottom) return;
  KillTimer(kHideTimer);
  ShowWindow(ui::SW_HIDE);
  SetTimer(kShowTimer, 100);
}

void CUIFullScreenFrameTool::OnTimer(UINT_PTR id) {
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  if (id == kShowTimer)
    OnShowTick(cursor);
  else if (id == kHideTimer)
    OnHideTick(cursor);
  else
    CUIWnd::OnTimer(id);
}

void CUIFullScreenFrameTool::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  if (HWND label = GetDlgItem(kLabel)) {
    gdi::RECT r{};
    ui::GetClientRect(label, &r);
    ui::MoveWindow(label, (cx - r.Width()) / 2, (cy - r.Height()) / 2, r.Width(), r.Height());
  }
  if (HWND leave = GetDlgItem(kLeave)) {
    gdi::RECT r{};
    ui::GetWindowRect(leave, &r);
    gdi::POINT at{r.left, r.top};
    ui::ScreenToClient(m_hWnd, &at);
    ui::MoveWindow(leave, at.x, (cy - r.Height()) / 2, r.Width(), r.Height());
  }
}

bool CUIFullScreenFrameTool::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kLeave) {
    if (leave_) leave_();
    return true;
  }
  // A click on the label is taken and has no effect.
  if (id == kLabel) return true;
  return CUIWnd::OnCommand(wParam, lParam);
}

LRESULT CUIFullScreenFrameTool::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsLeaveKey(msg, wParam)) {
    if (leave_) leave_();
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------

bool CUIFullScreenMask::Create() {
  const std::string cls = RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), gdi::RGB(0, 0, 0));
  return CreateEx(ui::WS_EX_TOOLWINDOW, cls, "", ui::WS_POPUP, gdi::RECT{0, 0, 1, 1}, nullptr, 0);
}

void CUIFullScreenMask::ShowOver(const gdi::RECT& rect) {
  // Without the layered style the cover is opaque at once; FadeStep puts the style back.
  ModifyStyleEx(ui::WS_EX_LAYERED, 0);
  SetWindowPos(ui::HWND_TOPMOST, rect.left, rect.top, rect.Width(), rect.Height(),
               ui::SWP_NOACTIVATE);
  ShowWindow(ui::SW_SHOWNOACTIVATE);
  // Disabled, so the cover takes no mouse or keyboard input.
  EnableWindow(false);
  SetTimer(kFadeTimer, 20);
}

int CUIFullScreenMask::FadeStep() {
  if (!m_hWnd) return -1;
  // SetLayeredWindowAttributes works only on a window with this style.
  ModifyStyleEx(0, ui::WS_EX_LAYERED);
  const int applied = g_alpha;
  ui::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<uint8_t>(applied), ui::LWA_ALPHA);
  // The step grows by 5, so the fade speeds up: 255, 254, 248, 237, 221, 200, 174, 143, 107, 66,
  // 20. At 20 the step is 51, so the fade ends there, hides the cover and resets both values for
  // the next one; 11 ticks of 20 ms give about 220 ms.
  if (g_alpha > g_step) {
    g_alpha -= g_step;
    g_step += 5;
  } else {
    KillTimer(kFadeTimer);
    g_alpha = 255;
    g_step = 1;
    ShowWindow(ui::SW_HIDE);
  }
  return applied;
}

void CUIFullScreenMask::OnTimer(UINT_PTR id) {
  if (id == kFadeTimer)
    FadeStep();
  else
    CWnd::OnTimer(id);
}
