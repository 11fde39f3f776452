/*
 * Shows a slider pop-up next to an anchor after a short hover and hides it once the cursor is over
 * neither. CheckMouseLeave takes mouse messages with the anchor's rectangle and turns them into a
 * delayed show, a delayed hide or a wheel step. Both delays run on window timers that end in
 * OnTimer; ShowAt and StartHide stop both timers before setting one. Slider moves and wheel steps
 * reach the listener as slider positions, while the configuration is only read, to place the
 * slider in ShowAt.
 */
#include "widgets/VolumeSettingWnd.h"

#include <algorithm>

#include "mfc/Wnd.h"
#include "properties/ClientConfig.h"

namespace {

// Set while the pop-up was asked to appear for the current hover of an
// anchor (UI thread).
bool g_volumePopupArmed = false;

}  // namespace

CUIVolumeSettingWnd::CUIVolumeSettingWnd(ClientConfig* config, HWND parent)
    : CUIWnd(parent), config_(config) {}

bool CUIVolumeSettingWnd::IsArmed() { return g_volumePopupArmed; }

void CUIVolumeSettingWnd::InitSlider() {
  min_ = 0;
  max_ = 255;
  if (auto* s = GetSkinControl<LibUIDK::CSkinSlider>(kSlider)) s->SetRange(max_);
}

int CUIVolumeSettingWnd::Volume() const {
  auto* s = GetSkinControl<LibUIDK::CSkinSlider>(kSlider);
  return s ? s->GetPos() : 0;
}

void CUIVolumeSettingWnd::StopTimers() {
  KillTimer(kShowTimer);
  KillTimer(kHideTimer);
}

void CUIVolumeSettingWnd::ShowAt(gdi::POINT screen, bool delayed) {
  if (auto* s = GetSkinControl<LibUIDK::CSkinSlider>(kSlider))
    s->SetPos(config_ ? config_->m_audioOutputVolume : 255);
  position_ = screen;
  StopTimers();
  if (delayed) {
    SetTimer(kShowTimer, kDelayMs);
    return;
  }
  SetWindowPos(ui::HWND_TOPMOST, screen.x, screen.y, 0, 0,
               ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
}

void CUIVolumeSettingWnd::StartHide() {
  StopTimers();
  SetTimer(kHideTimer, kDelayMs);
}

void CUIVolumeSettingWnd::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    // Window timers repeat, so the show timer is killed at its first tick.
    KillTimer(kShowTimer);
    SetWindowPos(ui::HWND_TOP, position_.x, position_.y, 0, 0,
                 ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    return;
  }
  if (id == kHideTimer) {
    gdi::POINT cursor{};
    ui::GetCursorPos(&cursor);
    // The hide timer keeps running here, so the cursor is checked again every kDelayMs until it
    // has left.
    if (GetWindowRect().Contains(cursor)) return;
    gdi::RECT anchorRect{};
    if (anchor) ui::GetWindowRect(anchor, &anchorRect);
    if (!anchor || anchorRect.IsEmpty() || !anchorRect.Contains(cursor)) {
      StopTimers();
      ShowWindow(ui::SW_HIDE);
    }
    return;
  }
  CUIWnd::OnTimer(id);
}

void CUIVolumeSettingWnd::OnShowWindow(bool show, UINT status) {
  // A pop-up the mouse does not enter gets no leave message, so the hide check starts with the
  // show itself.
  if (show) SetTimer(kHideTimer, kDelayMs);
  CUIWnd::OnShowWindow(show, status);
}

void CUIVolumeSettingWnd::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (!mouseTracked_) {
    mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_HOVER | mfc::TME_LEAVE,
                               m_hWnd, 1};
    // Tracking ends with each leave message, so OnMouseLeave clears the flag. A request that fails
    // is repeated on the next move.
    mouseTracked_ = mfc::TrackMouseEvent(&track) != 0;
  }
  CUIWnd::OnMouseMove(flags, pt);
}

void CUIVolumeSettingWnd::OnMouseLeave() {
  mouseTracked_ = false;
  StartHide();
  CUIWnd::OnMouseLeave();
}

void CUIVolumeSettingWnd::Wheel(int delta) {
  auto* s = GetSkinControl<LibUIDK::CSkinSlider>(kSlider);
  if (!s || !s->IsWindowVisible() || delta == 0) return;
  const int before = s->GetPos();
  // Only the sign of delta counts, so 120 and 240 both move one step. At 255 a step up is clamped
  // back to 255 and the listener hears nothing.
  const int after = std::clamp(before + (delta > 0 ? kWheelStep : -kWheelStep), min_, max_);
  if (after == before) return;
  s->SetPos(after);
  if (listener) listener->OnVolumeChanged(after);
}

bool CUIVolumeSettingWnd::PreTranslateMessage(MSG* msg) {
  // Alt+F4 does not close the pop-up.
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4) return true;
  return CUIWnd::PreTranslateMessage(msg);
}

LRESULT CUIVolumeSettingWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_MOUSEWHEEL) {
    // HIWORD is unsigned; the cast restores the sign, so 0xFF88 becomes -120, a turn down.
    Wheel(static_cast<int16_t>(ui::HIWORD(wParam)));
    return 0;
  }
  if (msg == ui::WM_HSCROLL) {
    if (listener) listener->OnVolumeChanged(Volume());
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

void CUIVolumeSettingWnd::CheckMouseLeave(const MSG& msg, const gdi::RECT& anchorRect, int dx,
                                          int dy) {
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  const bool inside = anchorRect.Contains(cursor);
  if (msg.message == ui::WM_MOUSEMOVE || msg.message == ui::WM_MOUSELEAVE) {
    // Moves keep coming during a hover; without the flag each would restart the show delay.
    if (inside && !g_volumePopupArmed) {
      ShowAt(gdi::POINT{anchorRect.left + dx, anchorRect.top + dy}, true);
      g_volumePopupArmed = true;
    } else if (!inside) {
      StartHide();
      g_volumePopupArmed = false;
    }
  } else if (msg.message == ui::WM_MOUSEWHEEL && inside) {
    Wheel(static_cast<int16_t>(ui::HIWORD(msg.wParam)));
  }
}
