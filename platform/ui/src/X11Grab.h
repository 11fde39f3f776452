// The pointer grab of a pop-up menu, capture and a confined cursor on the X
// server.
#pragma once

#include <xcb/xcb.h>

namespace ui::detail {

// Sends every pointer event of the display to window (owner events: those
// over the program's own windows still go to them), or with window 0 gives
// them back. confineTo, when not 0, keeps the pointer inside that window
// while the grab lasts. False when the server refused the grab (another
// program holds the pointer). Display thread.
bool SetPointerGrab(xcb_connection_t* conn, xcb_window_t window, xcb_window_t confineTo = XCB_NONE);

}  // namespace ui::detail
