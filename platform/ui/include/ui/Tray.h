// The notification-area icon. Icons are kept and reported (GetTrayIcons);
// tests and the layer's users drive them with InjectTrayMouse. On the x11
// backend each icon is also an XEmbed icon in the desktop's system tray
// (docked when a tray runs or appears), whose presses and moves come back as
// the icon's callback message, and the pointer leaving it as WM_MOUSELEAVE
// (a tray sends moves only while the pointer is over an icon). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "ui/Types.h"

namespace ui {

enum : DWORD { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : UINT { NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4 };
constexpr size_t kTrayTipMaxChars = 127;

struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  std::shared_ptr<const gdi::Bitmap> hIcon;  // null: an empty slot (blinking)
  std::string szTip;                         // UTF-8; cut to 127 characters
};

// NIM_ADD fails for an icon (window, id) that exists, NIM_MODIFY and
// NIM_DELETE for one that does not.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA& data);

struct TrayIcon {
  HWND hwnd;
  UINT id;
  UINT callbackMessage;
  std::shared_ptr<const gdi::Bitmap> icon;
  std::string tip;
};
std::vector<TrayIcon> GetTrayIcons();
// Posts the icon's callback message (wParam the icon id, lParam the mouse
// message, e.g. WM_LBUTTONDBLCLK) to its window, as a click on it would.
bool InjectTrayMouse(HWND hwnd, UINT id, UINT mouseMessage);
// The X window of the icon in the system tray (x11 backend), 0 otherwise.
uint32_t TrayIconXWindow(HWND hwnd, UINT id);
// Where the desktop's tray shows the icon, in screen coordinates; FALSE
// while no tray shows it (none runs, or a StatusNotifierItem host's, which
// does not tell).
BOOL Shell_NotifyIconGetRect(HWND hwnd, UINT id, RECT* rect);

}  // namespace ui
