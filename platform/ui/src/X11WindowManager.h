// What the x11 backend tells the window manager about the program's
// windows (names, class, process, kind, owner, state, shape, cursor) and
// what it reads back (the work area). Display thread only.
#pragma once

#include <xcb/xcb.h>

#include "gdi/Bitmap.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/Region.h"
#include "ui/Display.h"

namespace ui::detail {

class X11WindowManager {
 public:
  X11WindowManager(xcb_connection_t* conn, xcb_screen_t* screen);
  ~X11WindowManager();
  X11WindowManager(const X11WindowManager&) = delete;
  X11WindowManager& operator=(const X11WindowManager&) = delete;

  // Properties a window needs before it is first shown. owner: the X
  // window of its owner, or none.
  void Describe(xcb_window_t window, const WindowTraits& traits, xcb_window_t owner);
  void SetTitle(xcb_window_t window, const std::string& title);
  // Gives a shown window the keyboard: through the window manager when
  // there is one, else directly.
  void Activate(xcb_window_t window);
  // Asks the window manager to iconify a shown window.
  void Iconify(xcb_window_t window);
  // Marks the window as demanding attention or no longer (X11Attention.cpp):
  // its urgency hint, and its _NET_WM_STATE through the window manager when
  // one manages the shown window, else directly.
  void SetAttention(xcb_window_t window, bool mapped, bool on);
  void SetShape(xcb_window_t window, const std::optional<gdi::Region>& shape);
  void SetCursor(xcb_window_t window, HCURSOR cursor);
  // _NET_WM_ICON: each picture as width, height and straight ARGB pixels.
  void SetIcon(xcb_window_t window,
               const std::vector<std::shared_ptr<const gdi::Bitmap>>& pictures);
  // The desktop's work area (_NET_WORKAREA), else the whole screen.
  RECT WorkArea() const;

 private:
  xcb_atom_t Atom(const char* name) const;
  xcb_cursor_t CursorFor(HCURSOR cursor);
  // A cursor of an ARGB picture (the render extension).
  xcb_cursor_t PictureCursor(const gdi::Bitmap& picture, int hotX, int hotY);

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  struct Atoms;
  Atoms* atoms_;
  struct Cursors;
  Cursors* cursors_;
};

}  // namespace ui::detail
