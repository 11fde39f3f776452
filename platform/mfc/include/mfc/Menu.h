// Pop-up menus for the class library: the window layer's menu handles and
// tracking (ui/Menu.h) under the library's names, and CMenu, an object bound
// to a menu handle whose owner-drawn items it measures and draws.
//
// CWnd hands WM_MEASUREITEM and WM_DRAWITEM to the CMenu attached to the
// record's menu handle.
//
// Threads: a menu handle may be filled on any thread; tracking runs on the
// owner window's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mfc/Wnd.h"
#include "ui/Menu.h"

namespace mfc {

using ui::DRAWITEMSTRUCT;
using ui::HMENU;
using ui::MEASUREITEMSTRUCT;
using ui::MF_BYCOMMAND;
using ui::MF_BYPOSITION;
using ui::MF_CHECKED;
using ui::MF_DISABLED;
using ui::MF_ENABLED;
using ui::MF_GRAYED;
using ui::MF_HILITE;
using ui::MF_OWNERDRAW;
using ui::MF_POPUP;
using ui::MF_SEPARATOR;
using ui::MF_STRING;
using ui::MF_UNCHECKED;
using ui::ODA_DRAWENTIRE;
using ui::ODA_FOCUS;
using ui::ODA_SELECT;
using ui::ODS_CHECKED;
using ui::ODS_DISABLED;
using ui::ODS_GRAYED;
using ui::ODS_SELECTED;
using ui::ODT_MENU;
using ui::SPI_GETMENUANIMATION;
using ui::SPI_GETWORKAREA;
using ui::SPI_SETMENUANIMATION;
using ui::SPIF_SENDCHANGE;
using ui::TPM_LEFTALIGN;
using ui::TPM_NOANIMATION;
using ui::TPM_NONOTIFY;
using ui::TPM_RETURNCMD;
using ui::TPM_RIGHTBUTTON;

using ui::AppendMenu;
using ui::CheckMenuItem;
using ui::CreatePopupMenu;
using ui::DestroyMenu;
using ui::EnableMenuItem;
using ui::EndMenu;
using ui::GetMenuItemCount;
using ui::GetMenuItemRect;
using ui::GetMenuState;
using ui::GetSubMenu;
using ui::GetTrackingMenuWindow;
using ui::IsMenu;
using ui::SystemParametersInfo;
using ui::TrackPopupMenu;

// The class name of a window into buffer (at most count - 1 characters and
// a terminating zero); returns its length, or 0 when unknown: a name noted
// for the window, else the class it was created with.
int GetClassName(HWND hwnd, char* buffer, int count);
// Records (or, with an empty name, forgets) the class name of a window.
void NoteClassName(HWND hwnd, std::string_view name);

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
    return ui::AppendMenu(m_hMenu, flags, id, text);
  }
  UINT GetMenuState(UINT id, UINT flags) const { return ui::GetMenuState(m_hMenu, id, flags); }
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner) const {
    return ui::TrackPopupMenu(m_hMenu, flags, x, y, owner);
  }

  virtual void MeasureItem(mfc::MEASUREITEMSTRUCT*) {}
  virtual void DrawItem(mfc::DRAWITEMSTRUCT*) {}
};
