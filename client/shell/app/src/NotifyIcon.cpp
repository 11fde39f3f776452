/*
 * Keeps one tray icon, owned by a 1 by 1 popup window that receives the tray's callbacks and
 * passes them to the listeners. A non-null icon_ means that the icon has been added; iconLock_
 * guards it together with the tip and the flash state. Flashing swaps the picture with an empty
 * one on a timer. Create must come before the first SetIcon, because without a window nothing is
 * sent to the tray.
 */
#include "app/NotifyIcon.h"

#include "ui/Tray.h"

bool CNotifyIcon::Create(HWND owner) {
  iconId_ = kIconId;
  const std::string cls = RegisterWndClass(0, nullptr, gdi::COLORREF{2});
  return CreateEx(0, cls, "", ui::WS_POPUP, gdi::RECT{0, 0, 1, 1}, owner, 0);
}

void CNotifyIcon::AddListener(INotifyIcon* listener) {
  // The pointer is stored without ownership, so the listener must stay alive as long as
  // notifications can arrive.
  if (!listener) return;
  std::lock_guard<std::mutex> lock(listenerLock_);
  listeners_.push_back(listener);
}

// Callers already hold iconLock_, which is not recursive, so this must not lock it. The picture is
// a parameter because flashing sends an empty one while icon_ keeps the real one.
void CNotifyIcon::Send(unsigned command, const TrayPicture& icon) {
  if (!m_hWnd) return;
  ui::NOTIFYICONDATA data;
  data.hWnd = m_hWnd;
  data.uID = iconId_;
  data.uFlags = ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon;
  data.szTip = showTip_ ? tip_ : std::string();
  ui::Shell_NotifyIcon(command, data);  // the tray's answer changes nothing here
}

void CNotifyIcon::SetIcon(TrayPicture icon, const std::string& tip) {
  std::lock_guard<std::mutex> lock(iconLock_);
  // The first picture adds the icon and later ones modify it. An add goes out even while flashing,
  // as the blink needs an icon to change.
  const bool add = icon_ == nullptr;
  tip_ = tip;
  icon_ = std::move(icon);
  // A blinking icon keeps blinking: only its current picture changes.
  if (!flashing_ || add) Send(add ? ui::NIM_ADD : ui::NIM_MODIFY, icon_);
}

void CNotifyIcon::SetTip(const std::string& tip) {
  std::lock_guard<std::mutex> lock(iconLock_);
  tip_ = tip;
  if (icon_) Send(ui::NIM_MODIFY, flashing_ && !blinkShowsIcon_ ? nullptr : icon_);
}

void CNotifyIcon::SetFlash(bool on) {
  if (on) {
    {
      std::lock_guard<std::mutex> lock(iconLock_);
      // Blanked at once, so the flashing shows before the first timer tick.
      if (icon_) Send(ui::NIM_MODIFY, nullptr);
      flashing_ = true;
    }
    SetTimer(kTimerBlink, kBlinkMs);
    return;
  }
  KillTimer(kTimerBlink);
  std::lock_guard<std::mutex> lock(iconLock_);
  if (icon_) Send(ui::NIM_MODIFY, icon_);
  flashing_ = false;
}

void CNotifyIcon::ShowTip(bool show) {
  std::lock_guard<std::mutex> lock(iconLock_);
  showTip_ = show;
  if (icon_) Send(ui::NIM_MODIFY, icon_);
}

void CNotifyIcon::DeleteIcon() {
  std::lock_guard<std::mutex> lock(iconLock_);
  if (m_hWnd) {
    ui::NOTIFYICONDATA data;
    data.hWnd = m_hWnd;
    data.uID = iconId_;
    data.uFlags = ui::NIF_ICON;
    ui::Shell_NotifyIcon(ui::NIM_DELETE, data);
  }
  // With icon_ empty, timer ticks send nothing and the next SetIcon adds the icon anew.
  icon_ = nullptr;
}

bool CNotifyIcon::IsFlashing() const {
  std::lock_guard<std::mutex> lock(iconLock_);
  return flashing_;
}

bool CNotifyIcon::IsInTray() const {
  std::lock_guard<std::mutex> lock(iconLock_);
  return icon_ != nullptr;
}

bool CNotifyIcon::IconRect(gdi::RECT* rect) const {
  return m_hWnd && ui::Shell_NotifyIconGetRect(m_hWnd, iconId_, rect);
}

std::string CNotifyIcon::Tip() const {
  std::lock_guard<std::mutex> lock(iconLock_);
  return tip_;
}

void CNotifyIcon::Notify(UINT mouseMessage) {
  std::vector<INotifyIcon*> listeners;
  {
    std::lock_guard<std::mutex> lock(listenerLock_);
    // The listeners are called on a copy, outside the lock, so one of them may call AddListener
    // without a deadlock. A listener added that way hears the next event.
    listeners = listeners_;
  }
  for (INotifyIcon* listener : listeners) listener->OnNotifyIcon(iconId_, mouseMessage);
}

LRESULT CNotifyIcon::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kCallbackMessage) return CWnd::WindowProc(msg, wParam, lParam);
  if (wParam != iconId_) return 1;
  // The event is in the low 16 bits: 0x00010200 gives 0x0200, WM_MOUSEMOVE.
  const UINT mouse = static_cast<UINT>(lParam) & 0xFFFF;
  if (mouse == ui::WM_MOUSELEAVE) {
    // The tray tells each time the pointer goes off the icon.
    if (hovering_) {
      hovering_ = false;
      Notify(ui::WM_MOUSELEAVE);
    }
    return 0;
  }
  // The first move over the icon is reported twice, as WM_MOUSEHOVER and then as the move itself.
  // Later moves pass through singly until the pointer leaves.
  if (mouse == ui::WM_MOUSEMOVE && !hovering_) {
    hovering_ = true;
    Notify(ui::WM_MOUSEHOVER);
  }
  Notify(mouse);
  return 0;
}

void CNotifyIcon::OnTimer(UINT_PTR id) {
  if (id == kTimerBlink) {
    std::lock_guard<std::mutex> lock(iconLock_);
    if (icon_) Send(ui::NIM_MODIFY, blinkShowsIcon_ ? icon_ : nullptr);
    blinkShowsIcon_ = !blinkShowsIcon_;
    return;
  }
  CWnd::OnTimer(id);
}

void CNotifyIcon::OnDestroy() {
  // Both steps need the window handle, so they come before the base class handles the destruction.
  KillTimer(kTimerBlink);
  DeleteIcon();
  CWnd::OnDestroy();
}
