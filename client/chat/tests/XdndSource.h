// The dragging side of XDND, as a file manager plays it: this process owns
// the drag's selection with a text/uri-list of files and drags it over
// another program's window, then drops it. For tests that drop files onto a
// running program from outside it.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace roadtest {

// Plays one X client's half of a drag and drop, on a connection of its own and without a pointer
// grab. The constructor interns the atoms and takes the XdndSelection; DropOn then sends enter and
// position, waits for the status, sends drop and waits for the finish. Both waits run through
// Serve, which also answers requests for the file list, because a target may ask for it before it
// replies. Calls block, and nothing is answered between them.
class XdndSource {
 public:
  explicit XdndSource(std::string uriList) : uris_(std::move(uriList)) {
    conn_ = xcb_connect(nullptr, nullptr);
    // A failed connection leaves window_ at 0 and the atoms unset; DropOn tests the connection
    // first, so none of them is used.
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    // Never mapped and 1 x 1 outside the screen: it only gives the drag an identity, as selection
    // owner and as the address for the target's replies.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    enter_ = Atom("XdndEnter");
    position_ = Atom("XdndPosition");
    status_ = Atom("XdndStatus");
    leave_ = Atom("XdndLeave");
    drop_ = Atom("XdndDrop");
    finished_ = Atom("XdndFinished");
    selection_ = Atom("XdndSelection");
    uriList_ = Atom("text/uri-list");
    targets_ = Atom("TARGETS");
    copy_ = Atom("XdndActionCopy");
    xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
  }
  ~XdndSource() { xcb_disconnect(conn_); }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // Drags the files over `target` to the root point (x, y) and drops them
  // there: true when the target accepted the drag and finished the drop.
  bool DropOn(xcb_window_t target, int x, int y) {
    if (xcb_connection_has_error(conn_)) return false;
    // The top byte of the second word is the protocol version, 5. Its lowest bit stays clear,
    // which says that the offered types all fit in the last three words; here there is one.
    Send(target, enter_, {window_, 5u << 24, uriList_, 0, 0});
    // The root point shares one word, x in the upper 16 bits: (300, 200) becomes 0x012C00C8. Both
    // coordinates must lie in 0..65535, since a negative y would overwrite x's half.
    Send(target, position_,
         {window_, 0, (static_cast<uint32_t>(x) << 16) | static_cast<uint32_t>(y), XCB_CURRENT_TIME, copy_});
    bool accepted = false;
    // The first status decides: bit 0 of its second word is the target's consent. Other messages
    // are passed over.
    if (!Serve([&](const xcb_client_message_event_t* ev) {
          if (ev->type != status_) return false;
          accepted = (ev->data.data32[1] & 1) != 0;
          return true;
        }))
      return false;
    // A refusing target still holds the drag as entered, so it is told that the drag has left; no
    // drop may follow.
    if (!accepted) {
      Send(target, leave_, {window_, 0, 0, 0, 0});
      return false;
    }
    Send(target, drop_, {window_, 0, XCB_CURRENT_TIME, 0, 0});
    bool done = false;
    // The finish message carries its own success bit, so a target that accepted the drag can still
    // report a failed drop.
    if (!Serve([&](const xcb_client_message_event_t* ev) {
          if (ev->type != finished_) return false;
          done = (ev->data.data32[1] & 1) != 0;
          return true;
        }))
      return false;
    return done;
  }

 private:
  // Waits for the server's reply and creates the atom if it does not exist yet. An error yields
  // XCB_ATOM_NONE.
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
  }

  // A client message holds five 32-bit words, so `data` may have at most five; words not given
  // stay zero. With an empty event mask the server delivers to the client that created `to`.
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

  // Hands out the files to the target's requests until `answer` takes a
  // message of the target's (a hang is bounded).
  bool Serve(const std::function<bool(const xcb_client_message_event_t*)>& answer) {
    // The limit is for each wait, so a DropOn with two waits can take about a minute.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      // The queue is emptied before sleeping: xcb may already have read events off the socket, and
      // poll() would not wake for those.
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        bool taken = false;
        // The server sets the top bit on events sent by another client. A client message, 33,
        // arrives as 161, and the mask brings it back to 33.
        const uint8_t kind = e->response_type & 0x7F;
        if (kind == XCB_SELECTION_REQUEST)
          Hand(reinterpret_cast<const xcb_selection_request_event_t*>(e));
        else if (kind == XCB_CLIENT_MESSAGE)
          taken = answer(reinterpret_cast<const xcb_client_message_event_t*>(e));
        // The event is released here, so `answer` must copy what it needs from it.
        std::free(e);
        if (taken) return true;
      }
      if (xcb_connection_has_error(conn_)) return false;
      pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      poll(&fd, 1, 100);
    }
    return false;
  }

  void Hand(const xcb_selection_request_event_t* request) {
    // Older requestors may name no property; by convention the target atom then serves as the
    // property name.
    xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    if (request->target == uriList_) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request->requestor, property, uriList_, 8,
                          static_cast<uint32_t>(uris_.size()), uris_.data());
    } else if (request->target == targets_) {
      const xcb_atom_t offered[] = {targets_, uriList_};
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                          2, offered);
    } else {
      // No property in the notification tells the requestor that this type is refused.
      property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(conn_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(conn_);
  }

  // Sent byte for byte, so the caller supplies the line ends that text/uri-list requires.
  std::string uris_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t enter_, position_, status_, leave_, drop_, finished_, selection_, uriList_, targets_, copy_;
};

}  // namespace roadtest
