// Drawing the user's attention to a window that is not in front, as the
// system's FlashWindow/FlashWindowEx do. On this desktop a flashing window
// is one that demands attention: the window manager's attention state
// (_NET_WM_STATE_DEMANDS_ATTENTION) and the urgency hint of its WM_HINTS,
// which task bars and pagers show as a blinking or highlighted entry. The
// state holds until the window is activated or the flash is stopped, as a
// taskbar button stays highlighted on the system once its flashes are done;
// counts and rates are the desktop's to choose.
//
// Threads: any thread.
#pragma once

#include "ui/Types.h"

namespace ui {

enum : DWORD {
  FLASHW_STOP = 0,
  FLASHW_CAPTION = 0x1,
  FLASHW_TRAY = 0x2,
  FLASHW_ALL = FLASHW_CAPTION | FLASHW_TRAY,
  FLASHW_TIMER = 0x4,
  FLASHW_TIMERNOFG = 0xC,
};

struct FLASHWINFO {
  UINT cbSize = sizeof(FLASHWINFO);
  HWND hwnd = nullptr;
  DWORD dwFlags = FLASHW_STOP;
  UINT uCount = 0;
  DWORD dwTimeout = 0;
};

// invert true flashes the window's top-level window when it is not the
// foreground window (the foreground window is in front already: nothing to
// show); false ends a flash. Nonzero when the window was the foreground
// window before the call.
BOOL FlashWindow(HWND hwnd, BOOL invert);
// FLASHW_STOP ends a flash; any other flags flash as FlashWindow does.
BOOL FlashWindowEx(const FLASHWINFO* info);
// Whether the top-level window of hwnd demands attention now.
bool IsWindowFlashing(HWND hwnd);

}  // namespace ui
