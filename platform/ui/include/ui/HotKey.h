// System-wide hot keys: a key combination that reaches its owner window as
// WM_HOTKEY (wParam the hot key's id, lParam MAKELPARAM(modifiers, key))
// whichever window has the keyboard. On the x11 backend the combination is
// grabbed on the root window, so a press anywhere on the display delivers
// it; the headless backend delivers it through InjectHotKey. Any thread;
// the message is posted to the owner's thread.
#pragma once

#include "ui/Types.h"

namespace ui {

enum : UINT { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, MOD_WIN = 0x8 };

// vk: a letter 'A'..'Z' or a digit '0'..'9'. Fails for a window that is
// not one, an id the window already uses, a combination already registered
// in this process, or (x11) one another program holds.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
// Fails when the window has no hot key with that id.
BOOL UnregisterHotKey(HWND hwnd, int id);
// Posts WM_HOTKEY to the owner of the combination, as its press would;
// false when it is not registered.
bool InjectHotKey(UINT modifiers, UINT vk);

}  // namespace ui
