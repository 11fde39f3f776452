// The attention state of the program's windows: what FlashWindow asks for,
// told to the desktop in both ways it reads it. The ICCCM urgency hint is
// the client's own property. _NET_WM_STATE belongs to the window manager
// once it manages a shown window, so the change is asked of it; a hidden
// window, or one on a desktop without a window manager, has it written
// directly, as the manager would read it on the next map.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "X11WindowManager.h"

namespace ui::detail {

namespace {

constexpr uint32_t kInputHint = 1u << 0;    // ICCCM WM_HINTS flags
constexpr uint32_t kUrgencyHint = 1u << 8;
constexpr uint32_t kWmHintsLength = 9;      // flags, input, initial state, icon…, window group
constexpr uint32_t kNetWmStateRemove = 0;   // _NET_WM_STATE client message actions
constexpr uint32_t kNetWmStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;

xcb_atom_t InternAtom(xcb_connection_t* conn, const char* name) {
  auto cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookie, nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

// A 32-bit property's values (empty when it is missing or of another form).
std::vector<uint32_t> ReadCardinals(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, uint32_t longest) {
  auto cookie = xcb_get_property(conn, 0, window, name, type, 0, longest);
  xcb_get_property_reply_t* r = xcb_get_property_reply(conn, cookie, nullptr);
  std::vector<uint32_t> values;
  if (r && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    values.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return values;
}

bool Managed(xcb_connection_t* conn, xcb_window_t root) {
  const xcb_atom_t check = InternAtom(conn, "_NET_SUPPORTING_WM_CHECK");
  return !ReadCardinals(conn, root, check, XCB_ATOM_WINDOW, 1).empty();
}

}  // namespace

void X11WindowManager::SetAttention(xcb_window_t window, bool mapped, bool on) {
  // The urgency hint.
  std::vector<uint32_t> hints =
      ReadCardinals(conn_, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, kWmHintsLength);
  if (hints.size() < kWmHintsLength) {
    // None yet: the window takes input, as the window manager assumes
    // without the hint.
    hints.resize(kWmHintsLength, 0);
    hints[0] |= kInputHint;
    hints[1] = 1;
  }
  hints[0] = on ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                      32, kWmHintsLength, hints.data());

  // The window manager's attention state.
  const xcb_atom_t state = InternAtom(conn_, "_NET_WM_STATE");
  const xcb_atom_t demands = InternAtom(conn_, "_NET_WM_STATE_DEMANDS_ATTENTION");
  if (mapped && Managed(conn_, screen_->root)) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = state;
    ev.data.data32[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
    ev.data.data32[1] = demands;
    ev.data.data32[3] = kSourceApplication;
    xcb_send_event(conn_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    return;
  }
  constexpr uint32_t kLongestStateList = 64;
  std::vector<uint32_t> states = ReadCardinals(conn_, window, state, XCB_ATOM_ATOM, kLongestStateList);
  states.erase(std::remove(states.begin(), states.end(), demands), states.end());
  if (on) states.push_back(demands);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

}  // namespace ui::detail
