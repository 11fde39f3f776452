// The pane's pop-up menus (the print choice, the zoom menu, the page's
// context menu) shown as the system's pop-up menus at the pointer.
#include "ui/Menu.h"
#include "ui/Window.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

namespace {

// A menu of the items; sub-menus belong to it.
ui::HMENU MakeMenu(const std::vector<MenuItem>& items) {
  ui::HMENU menu = ui::CreatePopupMenu();
  for (const MenuItem& item : items) {
    if (item.text.empty() && item.command == 0 && item.submenu.empty()) {
      ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, "");
      continue;
    }
    ui::UINT flags = ui::MF_STRING;
    if (item.checked) flags |= ui::MF_CHECKED;
    if (item.disabled) flags |= ui::MF_GRAYED;
    if (!item.submenu.empty()) {
      ui::AppendMenu(menu, flags | ui::MF_POPUP,
                     reinterpret_cast<ui::UINT_PTR>(MakeMenu(item.submenu)), item.text);
    } else {
      ui::AppendMenu(menu, flags, static_cast<ui::UINT_PTR>(item.command), item.text);
    }
  }
  return menu;
}

}  // namespace

int TrackMenu(const std::vector<MenuItem>& items, ui::HWND owner) {
  if (items.empty() || !owner) return 0;
  ui::HMENU menu = MakeMenu(items);
  ui::POINT at{};
  ui::GetCursorPos(&at);
  const int chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, at.x, at.y, owner);
  ui::DestroyMenu(menu);
  return chosen;
}

}  // namespace whiteboard::pane

int CWhiteBoardPane::TrackPopupMenu(const std::vector<whiteboard::pane::MenuItem>& items) {
  return whiteboard::pane::TrackMenu(items, Window());
}
