#include "chat/GroupToolBar.h"

bool CUIGroupToolBar::Create(HWND parent) {
  parent_ = parent;
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_CLIPSIBLINGS, gdi::RECT{}, parent, 0);
}

bool CUIGroupToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == kCreateGroup && ui::HIWORD(wParam) == mfc::BN_CLICKED) {
    // Posted: the parent opens a modal dialog, which must not run inside
    // the button's click.
    if (HWND parent = GetParent()) ui::PostMessage(parent, ui::WM_COMMAND, kCreateGroup, 0);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}
