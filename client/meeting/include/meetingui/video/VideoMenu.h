// The video windows' context menus as data (built and tested without a
// window) and the one place that shows such a menu, and the check buttons
// of their skinned panes.
//
// Threads: the caller's UI thread.
#pragma once

#include <string>
#include <vector>

#include "mfc/Wnd.h"

struct VideoMenuItem {
  int id = 0;        // a separator: id 0 and no text; a sub-menu: has items
  std::string text;  // UTF-8
  bool enabled = true;
  bool checked = false;
  bool coloured = false;  // drawn in the menu's highlight colour
  std::vector<VideoMenuItem> items;
  std::string account;  // the member an item names, where it names one
};

// Tracks the menu at the cursor; the chosen command, or 0.
int TrackVideoMenu(const std::vector<VideoMenuItem>& menu, HWND owner, int32_t colour);

// Check buttons of a skinned window, by id; a missing one is left alone.
void SetButtonCheck(HWND window, int id, bool checked);
bool IsButtonChecked(HWND window, int id);
void EnableButton(HWND window, int id, bool enable);
