// CUIGroupToolBar: the bar above the contacts pane's groups tree. Its one
// button (1493) creates a chat group: the click is posted to the parent
// window as the command 1493, after the button's handler has returned.
//
// Threads: the window thread only.
#pragma once

#include "skin/UIWnd.h"

class CUIGroupToolBar : public LibUIDK::CUIWnd {
 public:
  enum : int { kSkinWindowId = 1492, kTitle = 1082, kCreateGroup = 1493 };

  CUIGroupToolBar() = default;
  UINT WindowID() override { return kSkinWindowId; }
  // A hidden child of parent.
  bool Create(HWND parent);

 protected:
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
};
