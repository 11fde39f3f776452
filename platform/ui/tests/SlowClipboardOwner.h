// Another X client, run by the test on a thread of its own with its own
// connection, that owns the clipboard offering a PNG picture and answers
// its targets at once but the picture only once released: a slow program,
// or (never released) one that never answers.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

class SlowClipboardOwner {
 public:
  explicit SlowClipboardOwner(std::vector<uint8_t> png) : png_(std::move(png)) {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    clipboard_ = Atom("CLIPBOARD");
    targets_ = Atom("TARGETS");
    png_type_ = Atom("image/png");
    xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
    owns_ = r && r->owner == window_;
    free(r);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SlowClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(conn_);
  }
  SlowClipboardOwner(const SlowClipboardOwner&) = delete;
  SlowClipboardOwner& operator=(const SlowClipboardOwner&) = delete;

  bool Owns() const { return owns_; }
  // The picture has been asked for (and not yet given while held).
  bool PictureAsked() const { return asked_ > 0; }
  // Requests for the picture answered so far.
  int PicturesGiven() const { return given_; }
  // From now on the picture is given, to what was asked before as well.
  void Release() { released_ = true; }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  void Serve() {
    std::vector<xcb_selection_request_event_t> held;
    while (!stop_) {
      if (released_) {
        for (const auto& ev : held) Answer(ev);
        held.clear();
      }
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
          const auto ev = *reinterpret_cast<xcb_selection_request_event_t*>(e);
          if (ev.target == png_type_ && !released_) {
            ++asked_;
            held.push_back(ev);
          } else {
            Answer(ev);
          }
        }
        free(e);
      }
      xcb_flush(conn_);
      pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      poll(&fd, 1, 20);  // wakes to see a release or the stop
    }
  }

  void Answer(const xcb_selection_request_event_t& ev) {
    const xcb_atom_t property = ev.property == XCB_ATOM_NONE ? ev.target : ev.property;
    bool ok = true;
    if (ev.target == targets_) {
      const xcb_atom_t list[] = {targets_, png_type_};
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
    } else if (ev.target == png_type_) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev.requestor, property, png_type_, 8,
                          static_cast<uint32_t>(png_.size()), png_.data());
      ++given_;
    } else {
      ok = false;
    }
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = ev.time;
    reply.requestor = ev.requestor;
    reply.selection = ev.selection;
    reply.target = ev.target;
    reply.property = ok ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    xcb_send_event(conn_, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(conn_);
  }

  std::vector<uint8_t> png_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, png_type_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_{false}, released_{false};
  std::atomic<int> asked_{0}, given_{0};
  std::thread thread_;
};

}  // namespace uitest
