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
  // Its kind (_NET_WM_WINDOW_TYPE) as described.
  xcb_atom_t Describe(xcb_window_t window, const WindowTraits& traits, xcb_window_t owner);
  void SetTitle(xcb_window_t window, const std::string& title);
  // Reads again whether a window manager runs and what it supports (at
  // start, and when the root window's notes of it change).
  void Refresh();
  // A window manager runs on the screen; its check window (watched for its
  // end), or none.
  bool Running() const { return check_ != XCB_NONE; }
  xcb_window_t CheckWindow() const { return check_; }
  // It moves a window with the pointer on request (_NET_WM_MOVERESIZE).
  bool MovesWindows() const { return movesWindows_; }
  // Gives a shown window the keyboard: through the window manager when
  // there is one, as asked by the user's input at userTime (0: none seen
  // yet), else directly.
  void Activate(xcb_window_t window, uint32_t userTime);
  // The time of the user's last key or button in the window, for the
  // window manager's focus-stealing prevention.
  void SetUserTime(xcb_window_t window, uint32_t userTime);
  // No user input seen yet: the window manager's own rule decides.
  void ForgetUserTime(xcb_window_t window);
  // Hides a top-level window as ICCCM asks (unmapped and withdrawn), so
  // that a window manager forgets it even when it has not yet mapped it.
  void Withdraw(xcb_window_t window);
  // It maximises windows on request (_NET_WM_STATE_MAXIMIZED_VERT/HORZ).
  bool Maximises() const { return maximises_; }
  // Asks the window manager to maximise a shown window, or to restore it.
  void SetMaximised(xcb_window_t window, bool on);
  // Before a maximised window is mapped: it maps maximised.
  void AddMaximisedState(xcb_window_t window);
  // Hands a caption drag to the window manager: it moves the window with
  // the pointer from the root point until the button is released.
  void BeginMove(xcb_window_t window, int rootX, int rootY, uint32_t button);
  // Before a window is mapped: whom it stays above (none), whether it stays
  // out of the taskbar, and its kind: as described, or (standsAlone) a
  // normal window, which window managers give a taskbar entry of its own.
  void SetTransience(xcb_window_t window, xcb_window_t transientFor, bool skipTaskbar,
                     xcb_atom_t describedType, bool standsAlone);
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
  xcb_window_t check_ = XCB_NONE;  // the window manager's check window
  bool movesWindows_ = false;
  bool maximises_ = false;
};

}  // namespace ui::detail
