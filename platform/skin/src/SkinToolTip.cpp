/*
 * Shows a one-line tip in a small topmost popup that is created on first use and then kept, hidden
 * between tips. ShowAt stores the text, measures it, sizes and places the window and has it
 * painted right away through OnPaint. TipFont serves both measuring and painting, so the box fits
 * the text drawn in it.
 */
#include "skin/SkinToolTip.h"

#include <algorithm>

#include "ui/Window.h"

namespace LibUIDK {

namespace {

constexpr gdi::COLORREF kTipBackground = gdi::RGB(255, 255, 225);
constexpr gdi::COLORREF kTipFrame = gdi::RGB(118, 118, 118);
constexpr gdi::COLORREF kTipText = gdi::RGB(0, 0, 0);

}  // namespace

CSkinToolTip::~CSkinToolTip() {
  if (m_hWnd) DestroyWindow();
}

gdi::Font CSkinToolTip::TipFont() {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = -12;
  return gdi::Font(lf);
}

void CSkinToolTip::ShowAt(HWND owner, const std::string& text, gdi::POINT screen) {
  if (text.empty()) {
    Hide();
    return;
  }
  // The owner matters just at creation: later calls reuse the window, whatever owner they pass.
  if (!m_hWnd) {
    HWND top = owner ? ui::GetAncestorRoot(owner) : nullptr;
    if (!CreateEx(ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE, kClassName, "",
                  ui::WS_POPUP, gdi::RECT{0, 0, 1, 1}, top, 0))
      return;
  }
  text_ = text;
  gdi::Bitmap scratch(1, 1);
  gdi::DC measure(&scratch);
  measure.SelectFont(TipFont());
  gdi::RECT r{0, 0, 0, 0};
  measure.DrawText(text_, r, gdi::DT_CALCRECT | gdi::DT_NOPREFIX | gdi::DT_SINGLELINE);
  const int width = r.Width() + 2 * kPadding + 2, height = r.Height() + 2 * kPadding;
  const int screenWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int screenHeight = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  // The inner max keeps the upper bound from falling below 0 for a tip wider than the screen,
  // which std::clamp does not allow.
  const int x = std::clamp(static_cast<int>(screen.x), 0, std::max(0, screenWidth - width));
  int y = static_cast<int>(screen.y);
  // A tip that would run off the bottom flips above the point: with y 1070, height 20 and a screen
  // of 1080, 1090 is too low, so y becomes 1050 less kBelowPointer.
  if (y + height > screenHeight) y = std::max(0, y - height - kBelowPointer);
  SetWindowPos(ui::HWND_TOPMOST, x, y, width, height, ui::SWP_NOACTIVATE);
  if (!IsWindowVisible()) ShowWindow(ui::SW_SHOWNOACTIVATE);
  // Painted at once: a tip is looked at the moment it shows.
  Invalidate(false);
  ui::UpdateWindow(m_hWnd);
}

void CSkinToolTip::Hide() {
  if (m_hWnd && IsWindowVisible()) ShowWindow(ui::SW_HIDE);
}

void CSkinToolTip::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT client = GetClientRect();
    dc->FillSolidRect(client, kTipBackground);
    dc->FrameRect(client, gdi::Brush::Solid(kTipFrame));
    dc->SelectFont(TipFont());
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->SetTextColor(kTipText);
    gdi::RECT text{client.left + kPadding + 1, client.top, client.right - kPadding, client.bottom};
    dc->DrawText(text_, text, gdi::DT_NOPREFIX | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
  }
  ui::EndPaint(m_hWnd, &ps);
}

}  // namespace LibUIDK
