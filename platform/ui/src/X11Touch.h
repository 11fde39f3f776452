// XInput2 touch events of the x11 backend: asking the server for them on
// the program's windows, and turning each into a contact of ui::InjectTouch.
// Display thread only (the functions that take a connection).
#pragma once

#include <xcb/xcb.h>

#include <optional>

#include "ui/Types.h"

namespace ui::detail {

struct TouchReport {
  DWORD id = 0;
  DWORD flags = 0;  // TOUCHEVENTF_DOWN, _MOVE or _UP
  POINT screen{};   // root window pixels
};

// The XInput extension's major opcode when the server speaks XInput 2.2
// (touch) or later; nullopt otherwise.
std::optional<uint8_t> EnableXInputTouch(xcb_connection_t* conn);
// Asks for the touch begin, update and end events of every master device
// over the window.
void SelectTouchEvents(xcb_connection_t* conn, xcb_window_t window);
// A touch begin, update or end of the extension with this opcode as a
// contact; nullopt for every other event (pending ends and emulated
// pointer events included are contacts all the same).
std::optional<TouchReport> TranslateTouchEvent(const xcb_generic_event_t* event,
                                               uint8_t xinputOpcode);

}  // namespace ui::detail
