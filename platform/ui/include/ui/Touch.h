// Touch input: windows registered for touch get WM_TOUCH with the contacts
// that changed, read with GetTouchInputInfo and released with
// CloseTouchInputHandle. Each contact goes to the window it first touched
// until it lifts. Under x11 the contacts come from XInput2 touch events;
// on any backend InjectTouch drives it the same way.
#pragma once

#include <vector>

#include "ui/Types.h"

namespace ui {

enum : UINT { WM_TOUCH = 0x0240 };
// TOUCHINPUT flags.
enum : DWORD {
  TOUCHEVENTF_MOVE = 0x0001,
  TOUCHEVENTF_DOWN = 0x0002,
  TOUCHEVENTF_UP = 0x0004,
  TOUCHEVENTF_INRANGE = 0x0008,
  TOUCHEVENTF_PRIMARY = 0x0010,
};
// RegisterTouchWindow flags.
enum : uint32_t { TWF_FINETOUCH = 0x1, TWF_WANTPALM = 0x2 };

struct HTOUCHINPUT__;
using HTOUCHINPUT = HTOUCHINPUT__*;

// One contact: its screen point in hundredths of a pixel.
struct TOUCHINPUT {
  int32_t x = 0;
  int32_t y = 0;
  void* hSource = nullptr;
  DWORD dwID = 0;
  DWORD dwFlags = 0;
  DWORD dwMask = 0;
  DWORD dwTime = 0;
  uintptr_t dwExtraInfo = 0;
  DWORD cxContact = 0;
  DWORD cyContact = 0;
};

BOOL RegisterTouchWindow(HWND hwnd, uint32_t flags);
BOOL UnregisterTouchWindow(HWND hwnd);
BOOL IsTouchWindow(HWND hwnd, uint32_t* flags);
// WM_TOUCH: LOWORD(wParam) inputs behind the handle in lParam. Copies at
// most count of them; false for an unknown handle or a wrong size.
BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size);
BOOL CloseTouchInputHandle(HTOUCHINPUT input);

// A contact as a touch screen reports it (flags: one of down, move, up;
// screen pixels). Any thread.
void InjectTouch(DWORD id, DWORD flags, POINT screen);

}  // namespace ui
