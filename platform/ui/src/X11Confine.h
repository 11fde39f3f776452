// Keeps the real X pointer inside the rectangle the cursor is confined to.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <array>
#include <optional>

#include "ui/Types.h"

namespace ui::detail {

// The rectangle is usually part of one of the program's top-level windows
// (a child window has no X window of its own), so it gets an input-only
// window of its own: a pointer grab confined to that window holds every
// move of the pointer, the device's, XTest's and other programs' warps
// alike. The window lies at the bottom of the stack and takes no input
// (empty input shape), so it never comes between the pointer and a window.
// Where the grab cannot be had (another program holds the pointer),
// barriers along the rectangle's edges hold the device's own moves.
// Display thread only.
class X11Confinement {
 public:
  X11Confinement(xcb_connection_t* conn, xcb_screen_t* screen);
  ~X11Confinement();
  X11Confinement(const X11Confinement&) = delete;
  X11Confinement& operator=(const X11Confinement&) = delete;

  // The confining window: shown over rect (screen coordinates) by Place,
  // taken away by Remove; it exists, unshown, from the start.
  xcb_window_t Window() const { return window_; }
  void Place(const RECT& rect);
  void Remove();
  bool Placed() const { return placed_.has_value(); }
  // Puts up (or takes down) the barriers round the placed rectangle,
  // moving the pointer into it first: barriers keep it on the side it is on.
  void HoldWithBarriers(bool hold);

 private:
  void DestroyBarriers();

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  xcb_window_t window_ = 0;
  std::optional<RECT> placed_;
  bool barriersWanted_ = false;
  bool haveBarriers_ = false;                       // the server has XFixes 5 (pointer barriers)
  std::array<xcb_xfixes_barrier_t, 4> barriers_{};  // 0: none
};

}  // namespace ui::detail
