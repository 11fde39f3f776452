// Owner-drawn pop-up menus and the menu-window hook.
//
// CMenuEx items carry a text, an optional icon picture and text colour; the
// menu measures and draws them (white background, gradient icon column,
// blue selection bar, thin separators, check marks). The menu-window hook,
// installed per GUI thread, takes over every menu window ("#32768") of the
// thread: no system border, a one-pixel frame, rounded corners and a little
// transparency.
//
//   CMenuEx menu;
//   menu.Attach(mfc::CreatePopupMenu());
//   menu.AppendImageItem(menu.m_hMenu, 0, 101, "打开", skin + "tool/open.png", -1);
//   menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_SEPARATOR, 1111, "", nullptr, -1);
//   int cmd = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, x, y, wnd);
//
// Threads: a CMenuEx is used on the thread that shows it. The hook and the
// menu-window procedure run on the menu window's thread. The process-wide
// tables (hooks, taken-over windows, picture cache, frame settings) are
// guarded by one lock; the measuring surface is one per thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Font.h"
#include "gdi/Plus.h"
#include "mfc/Menu.h"

// The record of one menu window taken over by the hook.
struct CMenuWndHook {
  HWND hwnd;
};

// Installs the calling thread's hook (once per thread).
void InstallMenuHook();
// Removes the calling thread's hook; the last one gives every taken-over
// menu window back its own procedure.
void UninstallMenuHook();
// Loads the check-mark picture (application start).
void LoadMenuCheckImage(const std::string& path);
// Frees the picture cache and the check-mark picture (application exit).
void ReleaseMenuPictures();

// Inspection of the process-wide state (tests, diagnostics).
struct MenuFrameSettings {
  bool enabled;
  uint8_t alpha;
  gdi::COLORREF colour;
};
MenuFrameSettings GetMenuFrameSettings();
bool IsMenuWindowTakenOver(HWND hwnd);
size_t MenuPictureCacheSize();

class CMenuEx : public CMenu {
 public:
  struct Item {
    char text[256];
    int32_t colour;  // -1: the menu's text colour
    int32_t width;
    int32_t height;
    gdi::plus::Image* picture;  // owned by the picture cache, or null
  };

  CMenuEx();
  ~CMenuEx() override;

  bool AppendOwnerDrawItem(mfc::HMENU menu, UINT flags, int id, const std::string& text,
                           gdi::plus::Image* picture, int32_t colour);
  bool AppendImageItem(mfc::HMENU menu, UINT flags, int id, const std::string& text,
                       const std::string& picturePath, int32_t colour);
  // A separator line under an id of its own within this menu (1111, 2222,
  // … the first not taken): every item is kept and drawn by its id, so
  // separators sharing one id would lose all but the first.
  bool AppendSeparator(mfc::HMENU menu);
  int TrackPopup(mfc::HMENU menu, UINT flags, int x, int y, HWND window);

  void MeasureItem(mfc::MEASUREITEMSTRUCT* mis) override;
  void DrawItem(mfc::DRAWITEMSTRUCT* dis) override;

  const Item* FindItem(int id) const;
  size_t ItemCount() const { return itemList_.size(); }

 private:
  std::map<int32_t, std::unique_ptr<Item>> items_;
  std::vector<Item*> itemList_;
  int iconColumnWidth_ = 24;
  int gradientStep_ = 1;
  gdi::COLORREF iconColumnColour_ = gdi::RGB(220, 225, 225);
  gdi::COLORREF backgroundColour_ = gdi::RGB(255, 255, 255);
  gdi::COLORREF textColour_ = gdi::RGB(0, 0, 0);
  gdi::COLORREF selectedTextColour_ = gdi::RGB(255, 255, 255);
  gdi::COLORREF disabledTextColour_ = gdi::RGB(128, 128, 128);
  gdi::COLORREF selectionColour_ = gdi::RGB(65, 155, 220);
  gdi::COLORREF separatorColour_ = gdi::RGB(210, 215, 220);
  gdi::Font font_;
  int textOffset_ = 10;
};
