// Pop-up menus: menu handles with items, and the tracking of a pop-up menu
// in menu windows of the class "#32768".
//
// TrackPopupMenu runs a modal loop on the calling thread: the menu window
// takes the mouse capture (and, on a real display, the pointer grab) and the
// thread's key presses until an item is chosen (its id) or the menu is
// dismissed (0: Escape, a click outside any menu window, the owner's
// application losing the activation, WM_CANCELMODE, EndMenu). Items with
// MF_POPUP open their sub-menu (id is the sub-menu's HMENU) beside them, on
// hover, Right or Return; Left and Escape close the innermost sub-menu. An
// '&' in an item's text marks its mnemonic: the key chooses the item (or
// opens its sub-menu); with several items on one key it moves between them.
//
// Owner-drawn items (MF_OWNERDRAW) are measured and drawn by the owner
// window through WM_MEASUREITEM and WM_DRAWITEM; both records carry the
// item's menu handle. The menu window receives the messages a system menu
// window gets (WM_CREATE, MN_SIZEWINDOW, WM_NCCALCSIZE,
// WM_WINDOWPOSCHANGING/CHANGED, WM_NCPAINT, WM_PAINT), so a thread hook
// (WH_CALLWNDPROC) can take it over.
//
// Threads: a menu handle may be filled on any thread; tracking runs on the
// owner window's thread, and every message above is sent there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/Types.h"

namespace ui {

struct HMENU__;
using HMENU = HMENU__*;

enum : UINT {
  MF_STRING = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_HILITE = 0x0080,
  MF_OWNERDRAW = 0x0100,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
};
enum : UINT {
  TPM_LEFTALIGN = 0x0000,
  TPM_RIGHTBUTTON = 0x0002,
  TPM_NONOTIFY = 0x0080,
  TPM_RETURNCMD = 0x0100,
  TPM_NOANIMATION = 0x4000
};
enum : UINT { WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C };
enum : UINT { ODT_MENU = 1 };
enum : UINT { ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4 };
enum : UINT { ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8 };

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  uintptr_t itemData;
  HMENU menu;  // the menu the item belongs to
};

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HMENU menu;  // the menu the item belongs to
  HDC hDC;
  RECT rcItem;
  uintptr_t itemData;
  HWND hwndItem = nullptr;  // the menu window drawn into
};

HMENU CreatePopupMenu();
// Destroys the menu and, as the system does, the sub-menus it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// text for MF_STRING items ('&' marks the mnemonic); data (itemData) for
// MF_OWNERDRAW items. With MF_POPUP, id is the sub-menu's handle; the menu
// then owns it.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t data = 0);
int GetMenuItemCount(HMENU menu);
// The item's MF_ flags, or 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The sub-menu of the item at pos, or null.
HMENU GetSubMenu(HMENU menu, int pos);
// The previous MF_CHECKED / MF_GRAYED|MF_DISABLED state, or 0xFFFFFFFF.
UINT CheckMenuItem(HMENU menu, UINT item, UINT check);
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Shows the menu at screen point (x, y) and runs until an item is chosen or
// the menu is dismissed. With TPM_RETURNCMD the chosen command (0: none) is
// returned; otherwise WM_COMMAND is posted to owner (unless TPM_NONOTIFY)
// and the result is nonzero when an item was chosen.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
// The outermost menu window tracking on the calling thread, or null (tests
// drive it with injected input).
HWND GetTrackingMenuWindow();
inline HWND GetTrackedMenuWindow() { return GetTrackingMenuWindow(); }
// The innermost open menu window (the open sub-menu, else the menu).
HWND GetInnermostMenuWindow();
// The rectangle of item index in screen coordinates while its menu is shown.
BOOL GetMenuItemRect(HWND owner, HMENU menu, UINT index, RECT* rect);
// Ends the menu tracking on the calling thread (as a click outside does).
void EndMenu();

// The class name of a window into buffer (at most count - 1 characters and
// a terminating zero); returns its length, or 0 for no window.
int GetClassName(HWND hwnd, char* buffer, int count);

// The user-interface settings the program reads and writes.
enum : UINT {
  SPI_GETWORKAREA = 0x0030,
  SPI_GETMENUANIMATION = 0x1002,
  SPI_SETMENUANIMATION = 0x1003
};
enum : UINT { SPIF_SENDCHANGE = 0x2 };
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pv, UINT winIni);

}  // namespace ui
