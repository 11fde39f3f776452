// The pointer grab of a pop-up menu on the X server.
#pragma once

#include <xcb/xcb.h>

namespace ui::detail {

// Sends every pointer event of the display to window (owner events: those
// over the program's own windows still go to them), or with window 0 gives
// them back. Display thread.
void SetPointerGrab(xcb_connection_t* conn, xcb_window_t window);

}  // namespace ui::detail
