// The notification-area icon. This is a stand-in: icons are kept and
// reported (GetTrayIcons) but not shown in a desktop's tray; tests and the
// layer's users drive it with InjectTrayMouse. Any thread.
#pragma once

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

}  // namespace ui
