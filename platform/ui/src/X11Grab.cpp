// The pointer grab: a click on another program's window, or on the root
// window, reaches a menu and closes it; a confined cursor stays inside.
#include "X11Grab.h"

#include <cstdio>
#include <cstdlib>

namespace ui::detail {

bool SetPointerGrab(xcb_connection_t* conn, xcb_window_t window, xcb_window_t confineTo) {
  if (!window) {
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
    return true;
  }
  const uint16_t mask =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(conn, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, confineTo,
                       XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  // Another client may hold the pointer: a menu then closes only on clicks
  // the program sees.
  const bool held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  if (!held) std::fprintf(stderr, "ui: the pointer could not be grabbed\n");
  free(r);
  return held;
}

}  // namespace ui::detail
