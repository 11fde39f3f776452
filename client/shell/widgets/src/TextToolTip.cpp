/*
 * Shows a small text tip after a delay and hides it by itself. Popup and PopupAt record where it
 * goes and start the show timer; OnTimer then places and shows the window, and OnPaint gives it
 * its real size. Once the tip is up, one timer hides it after five seconds and another checks that
 * the owner is still visible. Create must come first, as Popup, PopupAt and HideNow do nothing
 * without a window.
 */
#include "widgets/TextToolTip.h"

namespace {
constexpr UINT kAutoHideMs = 5000;
constexpr gdi::COLORREF kFrame = gdi::RGB(100, 100, 100);

gdi::Font TipFont() {
  gdi::LOGFONT lf;
  lf.lfFaceName = "Arial";
  lf.lfHeight = 14;
  lf.lfWeight = gdi::FW_DONTCARE;
  return gdi::Font(lf);
}
}  // namespace

CUITextToolTip::CUITextToolTip() : font(TipFont()) {}

bool CUITextToolTip::Create(HWND parent) {
  std::string cls = RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  CreateEx(ui::WS_EX_TOOLWINDOW, cls, "TooltipWnd",
           ui::WS_POPUP | ui::WS_DISABLED | ui::WS_CLIPCHILDREN, gdi::RECT{0, 0, 1, 1}, parent, 0);
  return m_hWnd != nullptr;
}

void CUITextToolTip::Restart() {
  if (!visible) ShowWindow(ui::SW_HIDE);
  KillTimer(kHideTimer);
  KillTimer(kShowTimer);
  // The delay starts over on each call, so of several quick calls only the last one's place is
  // used.
  SetTimer(kShowTimer, showDelay);
}

void CUITextToolTip::Popup() {
  if (!m_hWnd) return;
  // A negative position stands for the mouse pointer, read only when the delay ends. A pointer at
  // (400, 300) then puts the tip at (410, 320), below and to the right.
  position = gdi::POINT{-1, -1};
  offset = gdi::POINT{10, 20};
  Restart();
}

void CUITextToolTip::PopupAt(gdi::POINT screen) {
  if (!m_hWnd) return;
  position = screen;
  // A point with a negative coordinate, such as (-5, 40), falls back to the pointer.
  offset = screen.x >= 0 && screen.y >= 0 ? gdi::POINT{0, 0} : gdi::POINT{10, 20};
  Restart();
}

void CUITextToolTip::HideNow() {
  if (!m_hWnd) return;
  KillTimer(kShowTimer);
  KillTimer(kOwnerTimer);
  ShowWindow(ui::SW_HIDE);
  visible = false;
}

bool CUITextToolTip::OwnerShown() const {
  HWND owner = GetParent();
  return owner == nullptr || ui::IsWindowVisible(owner);
}

void CUITextToolTip::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    // A button hidden by its own click (a header that gives way to the
    // call pane) gets no leave message: its tip is not shown.
    if (!OwnerShown()) {
      HideNow();
      return;
    }
    gdi::POINT anchor = position;
    if (anchor.x < 0 || anchor.y < 0) ui::GetCursorPos(&anchor);
    SetWindowPos(ui::HWND_TOP, anchor.x + offset.x, anchor.y + offset.y, 0, 0,
                 ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    ShowWindow(ui::SW_SHOWNOACTIVATE);
    Invalidate(true);
    visible = true;
    KillTimer(kShowTimer);
    KillTimer(kHideTimer);
    SetTimer(kHideTimer, kAutoHideMs);
    SetTimer(kOwnerTimer, kOwnerCheckMs);
  } else if (id == kHideTimer) {
    KillTimer(kHideTimer);
    KillTimer(kOwnerTimer);
    ShowWindow(ui::SW_HIDE);
  } else if (id == kOwnerTimer) {
    if (OwnerShown()) return;
    KillTimer(kHideTimer);
    HideNow();
  }
}

void CUITextToolTip::OnPaint() {
  // Measure and place first: resizing the window while its surface is being
  // painted would paint into the old surface.
  gdi::RECT box{0, 0, maxTextWidth, maxTextWidth};
  {
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    dc.SelectFont(font);
    // DT_CALCRECT draws nothing and sets box to the size of the wrapped text. Text of 80 by 14
    // gives a window of 90 by 24, with a margin of 5 on each side.
    dc.DrawText(text, box, gdi::DT_CALCRECT | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
  }
  box.Offset(5, 5);
  int width = box.Width() + 10, height = box.Height() + 10;
  gdi::RECT wr = GetWindowRect();
  int x = wr.left, y = wr.top;
  int sw = ui::GetSystemMetrics(ui::SM_CXSCREEN), sh = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  if (x + width > sw) x = sw - width;
  if (y + height > sh) y = sh - height;
  // A resize can bring another paint; that pass finds nothing to change and leaves the window
  // alone.
  if (x != wr.left || y != wr.top || width != wr.Width() || height != wr.Height())
    SetWindowPos(ui::HWND_TOP, x, y, width, height, ui::SWP_NOACTIVATE);
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::Font oldFont = dc->SelectFont(font);
    gdi::COLORREF oldColour = dc->SetTextColor(textColour);
    int oldMode = dc->SetBkMode(gdi::TRANSPARENT);
    gdi::RECT all{0, 0, width, height};
    dc->FillSolidRect(all, gdi::RGB(255, 255, 255));
    dc->DrawText(text, box, gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
    dc->FrameRect(all, gdi::Brush::Solid(kFrame));
    // CS_CLASSDC gives the class one shared device context that keeps its settings, so the old
    // ones are put back.
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    dc->SelectFont(oldFont);
  }
  ui::EndPaint(m_hWnd, &ps);
}

// Swallows Alt+F4 so that it cannot close the tip.
bool CUITextToolTip::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4 &&
      (ui::GetKeyState(ui::VK_MENU) & 0x8000))
    return true;
  return CWnd::PreTranslateMessage(msg);
}
