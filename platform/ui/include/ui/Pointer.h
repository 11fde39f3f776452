// The pointer where it is now. GetCursorPos gives the place of the last
// pointer event that reached the program's windows, which stays behind once
// the pointer goes on over another program's windows; what must follow the
// pointer outside the program (a pop-up that stays while the pointer is on
// it or on its way to it) asks here. Any thread.
#pragma once

#include "ui/Types.h"

namespace ui {

// The pointer's place on the screen. On the x11 backend it is asked of the
// X server (on a connection of its own, so that no window's thread waits);
// elsewhere, and when that fails, it is GetCursorPos's.
BOOL GetPhysicalCursorPos(POINT* pt);

}  // namespace ui
