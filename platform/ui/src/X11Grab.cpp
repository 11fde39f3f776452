// A menu's pointer grab: a click on another program's window, or on the
// root window, reaches the menu and closes it.
#include "X11Grab.h"

#include <cstdio>
#include <cstdlib>

namespace ui::detail {

void SetPointerGrab(xcb_connection_t* conn, xcb_window_t window) {
  if (!window) {
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
    return;
  }
  const uint16_t mask =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(conn, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                       XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  // Another client may hold the pointer: the menu then closes only on
  // clicks the program sees.
  if (!r || r->status != XCB_GRAB_STATUS_SUCCESS)
    std::fprintf(stderr, "ui: the menu could not grab the pointer\n");
  free(r);
}

}  // namespace ui::detail
