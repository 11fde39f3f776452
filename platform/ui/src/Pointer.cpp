#include "ui/Pointer.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

#include "X11Side.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace ui {

namespace {

// The connection the pointer is asked on, opened at the first question and
// kept as long as the process (as the display's is).
class PointerConnection {
 public:
  static PointerConnection& Get() {
    static PointerConnection* connection = new PointerConnection();
    return *connection;
  }

  bool Query(POINT* pt) {
    std::lock_guard<std::mutex> lock(m_);
    if (!opened_) {
      opened_ = true;
      int screenNumber = 0;
      c_ = xcb_connect(nullptr, &screenNumber);
      if (c_ && !xcb_connection_has_error(c_)) screen_ = detail::ScreenOf(c_, screenNumber);
    }
    if (!screen_ || xcb_connection_has_error(c_)) return false;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
    if (!reply) return false;
    *pt = POINT{reply->root_x, reply->root_y};
    std::free(reply);
    return true;
  }

 private:
  std::mutex m_;  // guards the fields below
  bool opened_ = false;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace

BOOL GetPhysicalCursorPos(POINT* pt) {
  if (!pt) return 0;
  if (DisplayName() == "x11" && PointerConnection::Get().Query(pt)) return 1;
  return GetCursorPos(pt);
}

}  // namespace ui
