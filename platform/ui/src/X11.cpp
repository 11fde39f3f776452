// The x11 backend: real top-level windows on $DISPLAY. One display thread
// owns the X connection; the windows' owner threads hand it work (create,
// show, move, show a painted surface) through a command queue, and it turns
// X events into input for the window layer.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Internal.h"
#include "X11Grab.h"
#include "X11Present.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"

namespace ui::detail {

namespace {

struct XWindow {
  xcb_window_t id = 0;
  RECT rect{};
};

int VirtualKeyOf(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return static_cast<int>('A' + (sym - XKB_KEY_a));
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return static_cast<int>('A' + (sym - XKB_KEY_A));
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return static_cast<int>('0' + (sym - XKB_KEY_0));
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) return VK_F1 + static_cast<int>(sym - XKB_KEY_F1);
  switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return VK_RETURN;
    case XKB_KEY_Escape:
      return VK_ESCAPE;
    case XKB_KEY_Tab:
      return VK_TAB;
    case XKB_KEY_BackSpace:
      return VK_BACK;
    case XKB_KEY_space:
      return VK_SPACE;
    case XKB_KEY_Left:
      return VK_LEFT;
    case XKB_KEY_Right:
      return VK_RIGHT;
    case XKB_KEY_Up:
      return VK_UP;
    case XKB_KEY_Down:
      return VK_DOWN;
    case XKB_KEY_Prior:
      return VK_PRIOR;
    case XKB_KEY_Next:
      return VK_NEXT;
    case XKB_KEY_Home:
      return VK_HOME;
    case XKB_KEY_End:
      return VK_END;
    case XKB_KEY_Delete:
      return VK_DELETE;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return VK_SHIFT;
    case XKB_KEY_Control_L:
      return VK_LCONTROL;
    case XKB_KEY_Control_R:
      return VK_RCONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
      return VK_MENU;
    default:
      return 0;
  }
}

class X11Backend : public Backend {
 public:
  X11Backend(xcb_connection_t* c, int screenNumber) : conn_(c) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wmProtocols_ = Atom("WM_PROTOCOLS");
    wmDelete_ = Atom("WM_DELETE_WINDOW");
    opacity_ = Atom("_NET_WM_WINDOW_OPACITY");
    motifHints_ = Atom("_MOTIF_WM_HINTS");
    netWmName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    clipboard_ = Atom("CLIPBOARD");
    targets_ = Atom("TARGETS");
    clipProperty_ = Atom("QUORVANE_CLIPBOARD");
    // A hidden window that owns the clipboard and receives what others send.
    clipWindow_ = xcb_generate_id(conn_);
    uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, clipWindow_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen_->root_visual, XCB_CW_EVENT_MASK, events);
    SetUpKeyboard();
    maxRequestBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(conn_)) * 4;
    presenter_ = std::make_unique<X11Presenter>(conn_, screen_, maxRequestBytes_);
    thread_ = std::thread([this] { Run(); });
  }

  ~X11Backend() override {
    Post([this] { stop_ = true; });
    if (thread_.joinable()) thread_.join();
    presenter_.reset();
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    close(wake_);
    xcb_disconnect(conn_);
  }

  const char* Name() const override { return "x11"; }
  SIZE ScreenSize() const override {
    return SIZE{screen_->width_in_pixels, screen_->height_in_pixels};
  }
  RECT WorkArea() const override {
    return RECT{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
  }

  void WindowCreated(HWND hwnd, const RECT& r, DWORD, DWORD exStyle) override {
    Post([this, hwnd, r, exStyle] {
      XWindow w;
      w.id = xcb_generate_id(conn_);
      w.rect = r;
      uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
      uint32_t values[] = {screen_->black_pixel,
                           XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
      xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w.id, screen_->root,
                        static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                        static_cast<uint16_t>(std::max(1, r.Width())),
                        static_cast<uint16_t>(std::max(1, r.Height())), 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w.id, wmProtocols_, XCB_ATOM_ATOM, 32, 1,
                          &wmDelete_);
      // The program's windows draw their own frames.
      uint32_t hints[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w.id, motifHints_, motifHints_, 32, 5,
                          hints);
      (void)exStyle;
      windows_[hwnd] = w;
      byId_[w.id] = hwnd;
    });
  }

  void WindowDestroyed(HWND hwnd) override {
    Post([this, hwnd] {
      auto it = windows_.find(hwnd);
      if (it == windows_.end()) return;
      presenter_->Forget(hwnd);
      xcb_destroy_window(conn_, it->second.id);
      byId_.erase(it->second.id);
      windows_.erase(it);
    });
  }

  void WindowShown(HWND hwnd, bool visible) override {
    Post([this, hwnd, visible] {
      if (auto* w = Find(hwnd)) {
        if (visible) {
          xcb_map_window(conn_, w->id);
          // Place it again: window managers may move a window as it maps.
          int32_t pos[] = {w->rect.left, w->rect.top};
          xcb_configure_window(conn_, w->id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
        } else {
          xcb_unmap_window(conn_, w->id);
        }
      }
    });
  }

  void WindowMoved(HWND hwnd, const RECT& r) override {
    Post([this, hwnd, r] {
      if (auto* w = Find(hwnd)) {
        w->rect = r;
        uint32_t v[] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                        static_cast<uint32_t>(std::max(1, r.Width())),
                        static_cast<uint32_t>(std::max(1, r.Height()))};
        xcb_configure_window(conn_, w->id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             v);
      }
    });
  }

  void WindowTitle(HWND hwnd, const std::string& title) override {
    Post([this, hwnd, title] {
      if (auto* w = Find(hwnd)) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w->id, netWmName_, utf8_, 8,
                            static_cast<uint32_t>(title.size()), title.data());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, static_cast<uint32_t>(title.size()), title.data());
      }
    });
  }

  void WindowAlpha(HWND hwnd, uint8_t alpha) override {
    Post([this, hwnd, alpha] {
      if (auto* w = Find(hwnd)) {
        uint32_t v = static_cast<uint32_t>(alpha) * 0x01010101u;
        if (alpha == 255)
          xcb_delete_property(conn_, w->id, opacity_);
        else
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w->id, opacity_, XCB_ATOM_CARDINAL, 32,
                              1, &v);
      }
    });
  }

  void WindowRaised(HWND hwnd) override {
    Post([this, hwnd] {
      if (auto* w = Find(hwnd)) {
        uint32_t v[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn_, w->id, XCB_CONFIG_WINDOW_STACK_MODE, v);
      }
    });
  }

  void Present(HWND hwnd, const std::shared_ptr<const gdi::Bitmap>&,
               const gdi::Region& dirty) override {
    if (presenter_->Damage(hwnd, dirty)) Post([] {});
  }

  PresentStats Stats() const override { return presenter_->Stats(); }

  void PointerGrab(HWND menu) override {
    Post([this, menu] {
      XWindow* w = menu ? Find(menu) : nullptr;
      SetPointerGrab(conn_, w ? w->id : 0);
    });
  }

  void ClaimClipboard() override {
    Post([this] {
      xcb_set_selection_owner(conn_, clipWindow_, clipboard_, XCB_CURRENT_TIME);
      ownClipboard_ = true;
    });
  }

  std::optional<std::string> ReadForeignClipboardText() override {
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto f = result->get_future();
    Post([this, result] {
      if (ownClipboard_) {
        result->set_value(std::nullopt);
        return;
      }
      if (pendingRead_) pendingRead_->set_value(std::nullopt);  // superseded
      pendingRead_ = result;
      xcb_convert_selection(conn_, clipWindow_, clipboard_, utf8_, clipProperty_, XCB_CURRENT_TIME);
    });
    // The owner answers at once or not at all.
    if (f.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return std::nullopt;
    return f.get();
  }

  void Flush() override {
    std::promise<void> done;
    auto f = done.get_future();
    Post([this, &done] {
      // Again while damage waited behind a shared-memory put: it goes out
      // once the put's completion (before the round trip's reply) is taken.
      for (int pass = 0; pass < 2 && (pass == 0 || presenter_->HasWaiting()); ++pass) {
        SendPending();
        xcb_flush(conn_);
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));  // a round trip
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
          Handle(e);
          free(e);
        }
      }
      done.set_value();
    });
    f.wait();
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  void SetUpKeyboard() {
    if (!xkb_x11_setup_xkb_extension(
            conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
      return;
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    int32_t device = xkb_x11_get_core_keyboard_device_id(conn_);
    if (!xkb_ || device < 0) return;
    keymap_ = xkb_x11_keymap_new_from_device(xkb_, conn_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_) state_ = xkb_x11_state_new_from_device(keymap_, conn_, device);
  }

  void SendPending() {
    presenter_->SendPending([this](HWND h) {
      XWindow* w = Find(h);
      return w ? w->id : xcb_window_t{0};
    });
  }

  XWindow* Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(m_);
      commands_.push_back(std::move(fn));
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

  void Run() {
    while (!stop_) {
      std::deque<std::function<void()>> work;
      {
        std::lock_guard<std::mutex> lock(m_);
        work.swap(commands_);
      }
      for (auto& fn : work) fn();
      if (stop_) break;
      xcb_flush(conn_);
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        Handle(e);
        free(e);
      }
      SendPending();
      if (xcb_connection_has_error(conn_)) {
        std::fprintf(stderr, "ui: the X connection failed\n");
        break;
      }
      {
        std::lock_guard<std::mutex> lock(m_);
        if (!commands_.empty()) continue;
      }
      pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, -1);
      uint64_t drained;
      [[maybe_unused]] ssize_t n = read(wake_, &drained, sizeof drained);
    }
  }

  HWND HwndOf(xcb_window_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

  void Handle(xcb_generic_event_t* e) {
    switch (e->response_type & 0x7F) {
      case XCB_EXPOSE: {
        auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
        if (HWND h = HwndOf(ev->window))
          presenter_->Damage(
              h, gdi::Region(RECT{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height}));
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
        bool down = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
        POINT pt{ev->root_x, ev->root_y};
        if (ev->detail == 4 || ev->detail == 5) {
          if (down) InjectMouseWheel(pt, ev->detail == 4 ? 120 : -120);
          break;
        }
        MouseButton b = ev->detail == 3   ? MouseButton::Right
                        : ev->detail == 2 ? MouseButton::Middle
                                          : MouseButton::Left;
        InjectMouseButton(b, down, pt);
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        InjectMouseMove(POINT{ev->root_x, ev->root_y});
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* ev = reinterpret_cast<xcb_key_press_event_t*>(e);
        bool down = (e->response_type & 0x7F) == XCB_KEY_PRESS;
        if (!state_) break;
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, ev->detail);
        char32_t ch = down ? xkb_state_key_get_utf32(state_, ev->detail) : 0;
        xkb_state_update_key(state_, ev->detail, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        if (int vk = VirtualKeyOf(sym))
          InjectKey(vk, down, ch >= 0x20 || ch == '\r' || ch == '\b' ? ch : 0);
        break;
      }
      case XCB_SELECTION_REQUEST:
        AnswerSelectionRequest(reinterpret_cast<xcb_selection_request_event_t*>(e));
        break;
      case XCB_SELECTION_CLEAR:
        if (ownClipboard_) {
          ownClipboard_ = false;
          ClipboardTakenByAnotherProgram();
        }
        break;
      case XCB_SELECTION_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        if (ev->requestor != clipWindow_ || !pendingRead_) break;
        std::optional<std::string> text;
        if (ev->property != XCB_ATOM_NONE) {
          auto cookie =
              xcb_get_property(conn_, 1, clipWindow_, clipProperty_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                               static_cast<uint32_t>(maxRequestBytes_ / 4));
          if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn_, cookie, nullptr)) {
            if (r->format == 8)
              text = std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                 static_cast<size_t>(xcb_get_property_value_length(r)));
            free(r);
          }
        }
        pendingRead_->set_value(text);
        pendingRead_.reset();
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (ev->type == wmProtocols_ && ev->data.data32[0] == wmDelete_)
          if (HWND h = HwndOf(ev->window)) PostMessage(h, WM_CLOSE, 0, 0);
        break;
      }
      default:
        presenter_->HandleEvent(e);
        break;
    }
  }

  // Gives another program the clipboard's text (UTF8_STRING or STRING), or
  // the list of targets.
  void AnswerSelectionRequest(const xcb_selection_request_event_t* ev) {
    xcb_atom_t property = ev->property == XCB_ATOM_NONE ? ev->target : ev->property;
    bool ok = false;
    if (ev->selection == clipboard_ && ownClipboard_) {
      if (ev->target == targets_) {
        xcb_atom_t list[] = {targets_, utf8_, XCB_ATOM_STRING};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM,
                            32, 3, list);
        ok = true;
      } else if (ev->target == utf8_ || ev->target == XCB_ATOM_STRING) {
        std::optional<std::string> text = LocalClipboardText();
        if (text && text->size() + 64 <
                        maxRequestBytes_) {  // larger texts would need the incremental protocol
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->requestor, property, ev->target, 8,
                              static_cast<uint32_t>(text->size()), text->data());
          ok = true;
        }
      }
    }
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = ev->time;
    reply.requestor = ev->requestor;
    reply.selection = ev->selection;
    reply.target = ev->target;
    reply.property = ok ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    xcb_send_event(conn_, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&reply));
    xcb_flush(conn_);
  }

  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
  int wake_ = -1;
  size_t maxRequestBytes_ = 262144;
  xcb_atom_t wmProtocols_, wmDelete_, opacity_, motifHints_, netWmName_, utf8_, clipboard_,
      targets_, clipProperty_;
  xcb_window_t clipWindow_ = 0;
  bool ownClipboard_ = false;                                              // display thread
  std::shared_ptr<std::promise<std::optional<std::string>>> pendingRead_;  // display thread
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::mutex m_;
  std::deque<std::function<void()>> commands_;
  // Display thread only:
  std::map<HWND, XWindow> windows_;
  std::map<xcb_window_t, HWND> byId_;
  bool stop_ = false;
  std::unique_ptr<X11Presenter> presenter_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    std::fprintf(stderr, "ui: cannot open the X display; windows are headless\n");
    return nullptr;
  }
  return std::make_unique<X11Backend>(c, screen);
}

}  // namespace ui::detail
