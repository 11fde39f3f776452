/*
 * Draws a one-line notice bar in its own pop-up window, which the owner places and sizes through
 * SetPosition. While the bar is topmost, a timer keeps putting it back on top.
 */
#include "meetingwindow/SessionDisconnectNotifyWnd.h"

#include "gdi/DC.h"
#include "ui/Window.h"

namespace {
gdi::Font BarFont() {
  gdi::LOGFONT lf;
  lf.lfHeight = 13;
  lf.lfFaceName = "宋体";
  return gdi::Font(lf);
}
constexpr gdi::COLORREF kBarColour = gdi::RGB(255, 255, 200);
}  // namespace

CSessionDisconnectNotifyWnd::CSessionDisconnectNotifyWnd() : font_(BarFont()) {}

bool CSessionDisconnectNotifyWnd::Create(HWND owner) {
  const std::string cls =
      RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), kBarColour);
  // Disabled, so it takes no mouse or keyboard input; the tool window style keeps it off the
  // taskbar. It starts hidden.
  return CreateEx(ui::WS_EX_TOOLWINDOW, cls, "", ui::WS_POPUP | ui::WS_DISABLED,
                  gdi::RECT{0, 0, 100, kHeight}, owner, 0);
}

void CSessionDisconnectNotifyWnd::SetText(const std::string& text) {
  m_text = text;
  // Text set before creation is kept and drawn at the first paint.
  if (m_hWnd) Invalidate(false);
}

void CSessionDisconnectNotifyWnd::SetPosition(HWND insertAfter, int x, int y, int width,
                                              UINT flags) {
  // Recorded even without a window, but the timer starts only in a later call made once the window
  // exists.
  m_topmost = insertAfter == ui::HWND_TOPMOST;
  if (!m_hWnd) return;
  if (m_topmost) {
    SetTimer(kTopmostTimer, kTopmostTickMs);
  } else {
    KillTimer(kTopmostTimer);
  }
  SetWindowPos(insertAfter, x, y, width, kHeight, flags);
}

void CSessionDisconnectNotifyWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::RECT rc = GetClientRect();
    dc->FillSolidRect(rc, kBarColour);
    dc->SelectFont(font_);
    dc->SetTextColor(gdi::RGB(0, 0, 0));
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->DrawText(m_text, rc,
                 gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS |
                     gdi::DT_NOPREFIX);
  }
  // Must follow BeginPaint even when no device context came back.
  ui::EndPaint(m_hWnd, &ps);
}

void CSessionDisconnectNotifyWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Invalidate(false);
}

void CSessionDisconnectNotifyWnd::OnTimer(UINT_PTR id) {
  if (id != kTopmostTimer) return CWnd::OnTimer(id);
  if (!m_topmost) {
    KillTimer(kTopmostTimer);
    return;
  }
  // Raises the bar without moving, resizing or activating it, so the user's focus stays put. A
  // hidden bar is left alone.
  if (IsWindowVisible())
    SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0,
                 ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

void CSessionDisconnectNotifyWnd::OnDestroy() {
  CWnd::OnDestroy();
  KillTimer(kTopmostTimer);
}
