// Pop-up menus: built item by item, tracked in a modal loop on the calling
// thread, drawn by the layer or by the owner (MF_OWNERDRAW: the owner gets
// WM_MEASUREITEM and WM_DRAWITEM). Sub-menus are not supported.
#pragma once

#include <string>
#include <string_view>

#include "ui/Types.h"

namespace ui {

struct HMENU__;
using HMENU = HMENU__*;

enum : UINT {
  MF_STRING = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_OWNERDRAW = 0x0100,
  MF_SEPARATOR = 0x0800,
  MF_BYPOSITION = 0x0400,
  MF_UNCHECKED = 0x0000,
  MF_ENABLED = 0x0000,
};
enum : UINT {
  TPM_LEFTALIGN = 0x0000,
  TPM_RETURNCMD = 0x0100,
  TPM_NONOTIFY = 0x0080,
  TPM_NOANIMATION = 0x4000
};
enum : UINT { WM_MEASUREITEM = 0x002C, WM_DRAWITEM = 0x002B };
enum : UINT { ODT_MENU = 1, ODA_DRAWENTIRE = 1, ODA_SELECT = 2 };
enum : UINT { ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8 };

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  uintptr_t itemData;
};

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  uintptr_t itemData;
};

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// text for MF_STRING items; data (itemData) for MF_OWNERDRAW items.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t data = 0);
int GetMenuItemCount(HMENU menu);
// The item's MF_ flags, or 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Shows the menu at screen point (x, y) and runs until an item is chosen or
// the menu is dismissed (Escape, a click elsewhere). With TPM_RETURNCMD the
// chosen command (0: none) is returned; otherwise WM_COMMAND is posted to
// owner and the result is nonzero when an item was chosen.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
// The window of the menu being tracked on this thread, if any (tests drive
// it with injected input).
HWND GetTrackedMenuWindow();

}  // namespace ui
