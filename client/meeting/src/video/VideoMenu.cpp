/*
 * Builds a popup menu from a tree of items, shows it at the cursor and returns the chosen id. The
 * button helpers find a control by id in a window and do nothing, or answer false, when the window
 * or the control is absent.
 */
#include "meetingui/video/VideoMenu.h"

#include "skin/UIWnd.h"
#include "ui/Window.h"
#include "widgets/MenuEx.h"

namespace {

// An item's content decides its kind: sub-items make a submenu, whose enabled and checked flags
// are not read; otherwise id 0 with empty text makes a separator.
void Append(CMenuEx& menu, mfc::HMENU into, const std::vector<VideoMenuItem>& items,
            int32_t colour) {
  for (const VideoMenuItem& item : items) {
    if (!item.items.empty()) {
      mfc::HMENU sub = mfc::CreatePopupMenu();
      Append(menu, sub, item.items, colour);
      menu.AppendOwnerDrawItem(into, mfc::MF_POPUP,
                               static_cast<int>(reinterpret_cast<intptr_t>(sub)), item.text,
                               nullptr, -1);
    } else if (item.id == 0 && item.text.empty()) {
      menu.AppendSeparator(into);
    } else {
      const UINT flags = (item.enabled ? 0u : static_cast<UINT>(mfc::MF_GRAYED)) |
                         (item.checked ? static_cast<UINT>(mfc::MF_CHECKED) : 0u);
      menu.AppendOwnerDrawItem(into, flags, item.id, item.text, nullptr,
                               item.coloured ? colour : -1);
    }
  }
}

}  // namespace

// TPM_RETURNCMD makes the call return the id instead of sending a command. Zero also means that
// nothing was chosen, so a selectable item needs another id.
int TrackVideoMenu(const std::vector<VideoMenuItem>& items, HWND owner, int32_t colour) {
  if (items.empty()) return 0;
  CMenuEx menu;
  menu.Attach(mfc::CreatePopupMenu());
  Append(menu, menu.m_hMenu, items, colour);
  gdi::POINT at{};
  ui::GetCursorPos(&at);
  return menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, owner);
}

void SetButtonCheck(HWND window, int id, bool checked) {
  if (HWND b = window ? ui::GetDlgItem(window, id) : nullptr)
    ui::SendMessage(b, mfc::BM_SETCHECK, checked ? mfc::BST_CHECKED : mfc::BST_UNCHECKED, 0);
}

bool IsButtonChecked(HWND window, int id) {
  HWND b = window ? ui::GetDlgItem(window, id) : nullptr;
  return b && ui::SendMessage(b, mfc::BM_GETCHECK, 0, 0) == mfc::BST_CHECKED;
}

void EnableButton(HWND window, int id, bool enable) {
  if (HWND b = window ? ui::GetDlgItem(window, id) : nullptr) ui::EnableWindow(b, enable);
}
