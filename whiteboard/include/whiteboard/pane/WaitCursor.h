// The wait cursor for the length of a long operation of the pane (as MFC's
// CWaitCursor): shown when made, the cursor before it back when it ends.
// UI thread.
#pragma once

#include "ui/Window.h"

namespace whiteboard::pane {

class WaitCursor {
 public:
  WaitCursor() : previous_(ui::SetCursor(ui::LoadCursor(ui::IDC_WAIT))) {}
  ~WaitCursor() { ui::SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  ui::HCURSOR previous_;
};

}  // namespace whiteboard::pane
