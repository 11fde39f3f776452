// The main window's icon in the notification area: one icon with a tooltip,
// blinking while unread messages wait, and the mouse over it reported to
// its listeners: a hover on the first move over it (which the tray does
// not send) until the tray tells that the pointer left it. A pointer that
// rests on the icon sends no moves and stays hovering.
//
// Threads: SetIcon, SetTip, SetFlash and ShowTip may be called on any thread
// (the icon lock keeps the icon, the tip and the tip switch sent together).
// The callback message and the timer run on the thread that created the
// icon's window, and the listeners are called there.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "mfc/Wnd.h"

class INotifyIcon {
 public:
  // A mouse message over the icon (WM_MOUSEHOVER and WM_MOUSELEAVE too).
  virtual void OnNotifyIcon(UINT iconId, UINT mouseMessage) = 0;

 protected:
  ~INotifyIcon() = default;
};

using TrayPicture = std::shared_ptr<const gdi::Bitmap>;

class CNotifyIcon : public CWnd {
 public:
  static constexpr UINT kIconId = 128;
  static constexpr UINT kCallbackMessage = ui::WM_USER + 3233;
  static constexpr UINT_PTR kTimerBlink = 11;
  static constexpr UINT kBlinkMs = 500;

  bool Create(HWND owner);
  // A null listener is ignored; listeners live as long as the icon.
  void AddListener(INotifyIcon* listener);

  // The first call adds the icon to the tray, later ones change it.
  void SetIcon(TrayPicture icon, const std::string& tip);
  void SetTip(const std::string& tip);
  void SetFlash(bool on);
  void ShowTip(bool show);
  void DeleteIcon();

  UINT IconId() const { return iconId_; }
  bool IsFlashing() const;
  bool IsInTray() const;
  std::string Tip() const;
  // Where the tray shows the icon, in screen coordinates; false while no
  // tray tells.
  bool IconRect(gdi::RECT* rect) const;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  // Sends the icon and the tip (empty while the tip is off); the icon lock
  // is held.
  void Send(unsigned command, const TrayPicture& icon);
  void Notify(UINT mouseMessage);

  UINT iconId_ = 0;
  std::mutex listenerLock_;
  std::vector<INotifyIcon*> listeners_;
  mutable std::mutex iconLock_;  // guards the fields below
  std::string tip_;
  bool showTip_ = true;
  TrayPicture icon_;
  bool flashing_ = false;
  bool blinkShowsIcon_ = true;
  bool hovering_ = false;  // UI thread
};
