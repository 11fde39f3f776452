// A small XDND drag source for the tests: its own X connection drags a
// text/uri-list over a point of the screen and drops it there, as a file
// manager does, and reports what the target answered.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wtest {

// What one drag saw. The defaults mean "did not happen", so an early return or a timeout leaves
// the later fields untouched.
struct XdndOutcome {
  bool found = false;         // an XDND-aware window was under the point
  bool statusSeen = false;    // the target answered the position
  bool accepted = false;      // … and would take the drop
  std::string statusAction;   // the action it would perform
  bool finished = false;      // the target finished the drop
  bool dropAccepted = false;  // … successfully
  std::string finishedAction;
  int selectionRequests = 0;  // how often the data was asked for
};

class XdndSource {
 public:
  // The window is never mapped; it only gives the drag an identity and owns the selection. It
  // needs no event mask, because selection requests go to the owner and client messages sent with
  // an empty mask go to the window's creator.
  XdndSource() {
    conn_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen_->root_visual, 0, nullptr);
  }
  ~XdndSource() { xcb_disconnect(conn_); }

  // Drags uriList to (x, y) and drops it; waits for each answer at most
  // the deadline (which only bounds a hang).
  XdndOutcome DragAndDrop(int x, int y, const std::string& uriList) {
    XdndOutcome out;
    const xcb_atom_t aware = Atom("XdndAware"), enter = Atom("XdndEnter"),
                     position = Atom("XdndPosition"), status = Atom("XdndStatus"),
                     drop = Atom("XdndDrop"), finished = Atom("XdndFinished"),
                     selection = Atom("XdndSelection"), uris = Atom("text/uri-list"),
                     copy = Atom("XdndActionCopy");
    // Translating from the root to the root leaves the point as it is; the useful part is the
    // reply's child, the top-level window under the point, or 0 over the bare root.
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        conn_,
        xcb_translate_coordinates(conn_, screen_->root, screen_->root, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y)),
        nullptr);
    const xcb_window_t target = t ? t->child : 0;
    free(t);
    if (!target) return out;
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, target, aware, XCB_ATOM_ATOM, 0, 1), nullptr);
    // One 32-bit atom was asked for, so a window that has the property returns 4 bytes and one
    // without it returns 0.
    out.found = p && xcb_get_property_value_length(p) == 4;
    free(p);
    if (!out.found) return out;
    // Ownership comes before the first message, since the target may ask for the data as soon as
    // it hears of the drag.
    xcb_set_selection_owner(conn_, window_, selection, XCB_CURRENT_TIME);
    // The top byte carries protocol version 5. The clear lowest bit says that the offered types
    // all fit in the three slots that follow.
    Send(target, enter, {window_, 5u << 24, uris, 0, 0});
    // The point is packed with x in the upper and y in the lower 16 bits: (450, 350) becomes
    // 0x01C2015E.
    Send(target, position,
         {window_, 0, static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y), XCB_CURRENT_TIME,
          copy});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Data requests may come before or after the status, so the loop handles events in whatever
    // order they arrive until the target finishes.
    while (!out.finished && std::chrono::steady_clock::now() < deadline) {
      xcb_generic_event_t* e = xcb_poll_for_event(conn_);
      if (!e) {
        // The short wait lets the loop look at the deadline again even if nothing arrives.
        pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
        poll(&fd, 1, 100);
        continue;
      }
      // The top bit marks events made by SendEvent, as the target's answers are; with it left in,
      // no client message would match.
      const uint8_t type = e->response_type & 0x7F;
      if (type == XCB_SELECTION_REQUEST) {
        auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
        ++out.selectionRequests;
        const bool ok = r->selection == selection && r->target == uris;
        // The property is written before the notification, because the requestor reads it on being
        // notified. A request for another type gets the property None, which means refusal.
        if (ok)
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, r->requestor, r->property, uris, 8,
                              static_cast<uint32_t>(uriList.size()), uriList.data());
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = ok ? r->property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        xcb_send_event(conn_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&n));
        xcb_flush(conn_);
      } else if (type == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        // Only the first status triggers the drop, so repeated ones cannot drop twice. The drop is
        // sent even after a refusal, which lets a test see how the target ends such a drag.
        if (m->type == status && !out.statusSeen) {
          out.statusSeen = true;
          out.accepted = m->data.data32[1] & 1;
          out.statusAction = Name(m->data.data32[4]);
          Send(target, drop, {window_, 0, XCB_CURRENT_TIME, 0, 0});
        } else if (m->type == finished) {
          out.finished = true;
          out.dropAccepted = m->data.data32[1] & 1;
          out.finishedAction = Name(m->data.data32[2]);
        }
      }
      free(e);
    }
    return out;
  }

 private:
  // Creates the atom if the server does not know it yet; 0 means that no reply came.
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  // Atom 0 gives an empty string, which is how a status without an action shows up in the outcome.
  // The server's name has no terminating zero, so its length is passed along.
  std::string Name(xcb_atom_t a) {
    if (!a) return "";
    xcb_get_atom_name_reply_t* r =
        xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, a), nullptr);
    std::string s = r ? std::string(xcb_get_atom_name_name(r),
                                    static_cast<size_t>(xcb_get_atom_name_name_length(r)))
                      : "";
    free(r);
    return s;
  }
  // Takes at most five values, the size of data32; those left out stay 0. The flush matters
  // because the caller then waits for an answer to a message that would otherwise sit in the
  // buffer.
  void Send(xcb_window_t to, xcb_atom_t type, std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = to;
    ev.type = type;
    int i = 0;
    for (uint32_t d : data) ev.data.data32[i++] = d;
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
  }

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  xcb_window_t window_;
};

}  // namespace wtest
