// Pop-up menus: menu handles with items, the tracking of a pop-up menu in a
// menu window of the class "#32768", owner-drawn items, and CMenu.
//
// TrackPopupMenu runs a modal loop on the calling thread: the menu window
// takes the mouse capture and the thread's key presses until an item is
// chosen (its id) or the menu is dismissed (0: Escape, a click outside).
// Owner-drawn items are measured and drawn by the owner window through
// WM_MEASUREITEM and WM_DRAWITEM, which CWnd hands to the CMenu attached to
// the menu handle. The menu window receives the messages a system menu
// window gets (WM_CREATE, MN_SIZEWINDOW, WM_NCCALCSIZE,
// WM_WINDOWPOSCHANGING/CHANGED, WM_NCPAINT, WM_PAINT), so a thread hook can
// take it over.
//
// Threads: a menu handle may be filled on any thread; tracking runs on the
// owner window's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mfc/Wnd.h"

namespace mfc {

using namespace ui;
struct HMENU__;
using HMENU = HMENU__*;

enum : UINT {
  MF_STRING = 0x0,
  MF_ENABLED = 0x0,
  MF_UNCHECKED = 0x0,
  MF_BYCOMMAND = 0x0,
  MF_GRAYED = 0x1,
  MF_DISABLED = 0x2,
  MF_CHECKED = 0x8,
  MF_POPUP = 0x10,
  MF_HILITE = 0x80,
  MF_OWNERDRAW = 0x100,
  MF_BYPOSITION = 0x400,
  MF_SEPARATOR = 0x800,
};
enum : UINT {
  TPM_LEFTALIGN = 0x0,
  TPM_RIGHTBUTTON = 0x2,
  TPM_NONOTIFY = 0x80,
  TPM_RETURNCMD = 0x100,
  TPM_NOANIMATION = 0x4000
};
enum : UINT { ODT_MENU = 1 };
enum : UINT { ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4 };
enum : UINT { ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8 };
enum : int { WS_EX_DLGMODALFRAME = 0x1, WS_EX_WINDOWEDGE = 0x100 };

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
  HMENU menu;
  HDC hDC;
  RECT rcItem;
  uintptr_t itemData;
};

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// For MF_OWNERDRAW items itemData is what the owner gets back; text is kept
// for the others.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t itemData = 0);
int GetMenuItemCount(HMENU menu);
// The item's flags (MF_CHECKED, MF_DISABLED, MF_GRAYED, MF_SEPARATOR, …),
// or 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT idOrPos, UINT flags);
UINT CheckMenuItem(HMENU menu, UINT id, UINT check);
UINT EnableMenuItem(HMENU menu, UINT id, UINT enable);
// With TPM_RETURNCMD: the chosen id, or 0. Without: posts WM_COMMAND with
// the chosen id to owner and returns whether one was chosen.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
// The menu window tracking on the calling thread, or null (for tests and
// for closing a menu from code).
HWND GetTrackingMenuWindow();
// The rectangle of item index in screen coordinates while it is shown.
BOOL GetMenuItemRect(HWND owner, HMENU menu, UINT index, RECT* rect);
// The class name of a window into buffer (at most count - 1 characters and
// a terminating zero); returns its length, or 0 when unknown. Knows the
// menu windows of this layer ("#32768") and the windows made through CWnd.
int GetClassName(HWND hwnd, char* buffer, int count);
// Records (or, with an empty name, forgets) the class name of a window.
void NoteClassName(HWND hwnd, std::string_view name);
// Ends the menu tracking on the calling thread (as a click outside does).
void EndMenu();

// The process's user-interface settings the program reads and writes.
enum : UINT {
  SPI_GETWORKAREA = 0x0030,
  SPI_GETMENUANIMATION = 0x1002,
  SPI_SETMENUANIMATION = 0x1003
};
enum : UINT { SPIF_SENDCHANGE = 0x2 };
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pv, UINT winIni);
}  // namespace mfc

// A menu object bound to a menu handle. It owns the handle it holds and
// destroys it with itself.
class CMenu {
 public:
  CMenu();
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  mfc::HMENU m_hMenu = nullptr;
  static CMenu* FromHandle(mfc::HMENU menu);
  bool CreatePopupMenu();
  bool Attach(mfc::HMENU menu);
  mfc::HMENU Detach();
  bool DestroyMenu();

  bool AppendMenu(UINT flags, UINT_PTR id, std::string_view text) {
    return mfc::AppendMenu(m_hMenu, flags, id, text);
  }
  UINT GetMenuState(UINT id, UINT flags) const { return mfc::GetMenuState(m_hMenu, id, flags); }
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner) const {
    return mfc::TrackPopupMenu(m_hMenu, flags, x, y, owner);
  }

  virtual void MeasureItem(mfc::MEASUREITEMSTRUCT*) {}
  virtual void DrawItem(mfc::DRAWITEMSTRUCT*) {}
};
