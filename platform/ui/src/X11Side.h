// What the x11 backend's side connections share (the tray icons, the hot
// keys): each is an X connection of its own whose events a thread of its
// own reads, and which an eventfd wakes to end.
#pragma once

#include <xcb/xcb.h>

#include <functional>

namespace ui::detail {

// The screen of a connection's screen number, or null.
xcb_screen_t* ScreenOf(xcb_connection_t* conn, int screenNumber);

// Reads conn's events, handing each to handle, until the connection fails
// or wake is written to while stopped() holds.
void ReadX11Events(xcb_connection_t* conn, int wake, const std::function<bool()>& stopped,
                   const std::function<void(xcb_generic_event_t*)>& handle);
// Writes to wake, so that ReadX11Events looks at stopped().
void WakeX11Reader(int wake);

// The server time of the user's latest key or button press on any of the
// program's connections (0: none yet), for the requests the window manager
// weighs by it (activation). Any thread.
void NoteUserTime(uint32_t serverTime);
uint32_t LastUserTime();

}  // namespace ui::detail
