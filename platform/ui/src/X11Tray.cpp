/*
 * Shows icons in the desktop's system tray over an X connection of its own, and posts the mouse
 * over them to the windows they belong to. Calls from the program change the icon map under one
 * mutex and send their requests there; a reader thread takes the events and, under the same mutex,
 * docks, resizes and repaints. That thread is started for the first icon and told to stop with the
 * last. An icon's window is made whether or not a tray is running, and is docked once one
 * announces itself.
 */
#include "X11Tray.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Internal.h"
#include "X11Side.h"
#include "ui/Message.h"

namespace ui::detail {

namespace {

constexpr uint16_t kSide = 24;            // asked for until the tray shows its own size
constexpr uint16_t kSmallestSide = 16;
constexpr uint16_t kLargestSide = 128;
constexpr uint32_t kDockRequest = 0;      // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t kXEmbedMapped = 1;     // XEMBED_MAPPED
// Both the window's back pixel and the colour PaintLocked blends under the picture, so the two
// match.
constexpr uint32_t kBackground = 0x303036;

// One icon: its X window, made at the first update, and what to paint and post. docked says that a
// dock request was sent, not that the tray took it. With a callback of 0 nothing is posted.
struct Icon {
  xcb_window_t window = 0;
  UINT callback = 0;
  std::shared_ptr<const gdi::Bitmap> picture;
  bool docked = false;
  uint16_t side = kSide;  // the size asked of the tray (square)
};

// m_ guards the icon map, the thread handle, the stop flag and the last press. Methods ending in
// Locked, and TrayOwner, expect it to be held; Open runs before the object is shared and takes no
// lock.
class Tray {
 public:
  static Tray* Get() {
    // The initializer of a static runs once even when several threads call, so a failed Open is
    // remembered too: later calls get null without another try.
    static Tray* tray = [] {
      auto* t = new Tray();  // lives as long as the process, as the display does
      if (!t->Open()) {
        delete t;
        return static_cast<Tray*>(nullptr);
      }
      return t;
    }();
    return tray;
  }

  // The pair of hwnd and id names an icon. Its window is made the first time the pair is seen;
  // later calls only replace the callback and the picture and repaint.
  void Update(HWND hwnd, UINT id, UINT callback, const std::shared_ptr<const gdi::Bitmap>& picture) {
    std::lock_guard<std::mutex> lock(m_);
    // The event thread runs while there are icons.
    if (!reader_.joinable()) {
      stop_ = false;
      reader_ = std::thread([this] { Run(); });
    }
    Icon& icon = icons_[{hwnd, id}];
    icon.callback = callback;
    icon.picture = picture;
    if (!icon.window) {
      icon.window = xcb_generate_id(c_);
      const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
      // The server reads these in the order of the mask's bits, lowest first: the back pixel
      // before the event mask.
      const uint32_t values[] = {kBackground,
                                 XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                     XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, icon.window, screen_->root, 0, 0, kSide, kSide, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
      // Protocol version 0, then the flags. The mapped flag asks the tray to map the window once
      // it is embedded, which is why nothing here maps it.
      const uint32_t info[] = {0, kXEmbedMapped};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.window, xembedInfo_, xembedInfo_, 32, 2,
                          info);
      const std::string name = "Quorvane";
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.window, XCB_ATOM_WM_NAME,
                          XCB_ATOM_STRING, 8, static_cast<uint32_t>(name.size()), name.data());
      // Set before the dock request: requests are taken in order, so the tray finds the hints in
      // place when it first looks at the window.
      AskSizeLocked(icon);
      DockLocked(icon);
    }
    // On a window not shown yet this may leave nothing behind; the expose event that follows its
    // mapping paints it again.
    PaintLocked(icon);
    xcb_flush(c_);
  }

  // Not to be called on the reader thread, since removing the last icon joins it. An unknown pair
  // changes nothing.
  void Remove(HWND hwnd, UINT id) {
    std::thread reader;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = icons_.find({hwnd, id});
      if (it == icons_.end()) return;
      xcb_destroy_window(c_, it->second.window);
      icons_.erase(it);
      xcb_flush(c_);
      if (icons_.empty() && reader_.joinable()) {
        stop_ = true;
        reader = std::move(reader_);
      }
    }
    // The last icon is gone: the event thread ends (joined without the lock,
    // which it takes for each event).
    if (reader.joinable()) {
      WakeX11Reader(wake_);
      reader.join();
    }
  }

  bool Owned() {
    std::lock_guard<std::mutex> lock(m_);
    return TrayOwner() != XCB_WINDOW_NONE;
  }

  uint32_t Window(HWND hwnd, UINT id) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = icons_.find({hwnd, id});
    return it == icons_.end() ? 0 : it->second.window;
  }

  // Where the tray shows the icon: its window's place on the root, asked of
  // the server (the tray moves its icons as others come and go).
  bool Rect(HWND hwnd, UINT id, RECT* rect) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = icons_.find({hwnd, id});
    if (it == icons_.end() || !it->second.docked) return false;
    const xcb_window_t window = it->second.window;
    auto attributes =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped, which docked alone cannot
    // tell.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return false;
    auto geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    auto place = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, screen_->root, 0, 0), nullptr);
    const bool known = geometry && place;
    // Either reply can be null, and rect is written only when both came. A window of 24 by 24
    // whose corner lies at 1200,4 on the root gives 1200,4 to 1224,28.
    if (known)
      *rect = RECT{place->dst_x, place->dst_y, place->dst_x + geometry->width,
                   place->dst_y + geometry->height};
    std::free(geometry);
    std::free(place);
    return known;
  }

 private:
  bool Open() {
    c_ = xcb_connect(nullptr, &screenNumber_);
    if (!c_ || xcb_connection_has_error(c_)) return false;
    screen_ = ScreenOf(c_, screenNumber_);
    if (!screen_) return false;
    // Each screen has a tray selection of its own: for screen 0 the name ends in S0.
    traySelection_ = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber_));
    trayOpcode_ = Atom("_NET_SYSTEM_TRAY_OPCODE");
    xembedInfo_ = Atom("_XEMBED_INFO");
    manager_ = Atom("MANAGER");
    // A tray that starts later announces itself on the root window.
    const uint32_t rootMask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, rootMask);
    xcb_flush(c_);
    wake_ = eventfd(0, EFD_CLOEXEC);
    return wake_ >= 0;
  }

  xcb_atom_t Atom(const std::string& name) {
    // The 0 lets the server create a name it does not know yet, so the atoms are valid even before
    // any tray has run.
    auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  xcb_window_t TrayOwner() {
    auto cookie = xcb_get_selection_owner(c_, traySelection_);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c_, cookie, nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return owner;
  }

  // Finds the tray as the owner of its selection and sends it the icon's window id.
  void DockLocked(Icon& icon) {
    const xcb_window_t owner = TrayOwner();
    if (owner == XCB_WINDOW_NONE) return;  // docked when a tray appears
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = owner;
    event.type = trayOpcode_;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = kDockRequest;
    event.data.data32[2] = icon.window;
    // With no event mask the server delivers the message to the client that created the owner
    // window, which is the tray.
    xcb_send_event(c_, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    icon.docked = true;
  }

  // The size the icon asks of the tray, as its normal hints: a tray's socket
  // takes the icon's smallest size as its own (no hints: one pixel wide).
  void AskSizeLocked(const Icon& icon) {
    constexpr uint32_t kMinSize = 1u << 4, kBaseSize = 1u << 8;
    // The first word flags which fields count, so the others can stay zero without asking for
    // anything.
    uint32_t hints[18] = {};
    hints[0] = kMinSize | kBaseSize;
    hints[5] = hints[6] = icon.side;    // min_width, min_height
    hints[15] = hints[16] = icon.side;  // base_width, base_height
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  }

  // The tray gives the icon's slot the tray's thickness along one side (the
  // side it did not take from the icon's hints): the icon becomes a square
  // of that side, within sensible bounds.
  void FollowSlotLocked(Icon& icon, int width, int height) {
    // The resize requested below comes back as a configure event with both sides equal to side,
    // and the exchange ends here.
    if (width == icon.side && height == icon.side) return;
    // From a side of 24, a slot of 40 by 24 gives 40 and one of 24 by 32 gives 32. Where both
    // differ, as in 30 by 40, the height is taken.
    const int thickness = (height == icon.side && width != icon.side) ? width : height;
    const int side = std::clamp(thickness, int{kSmallestSide}, int{kLargestSide});
    // Keeps a slot beyond the bounds from causing endless requests: at a side of 128, a slot of
    // 128 by 200 is clamped to 128 again and nothing is sent.
    if (side == icon.side) return;
    icon.side = static_cast<uint16_t>(side);
    AskSizeLocked(icon);
    const uint32_t size[] = {icon.side, icon.side};
    xcb_configure_window(c_, icon.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  }

  // The picture over the tray's background, scaled to the window's size.
  void PaintLocked(const Icon& icon) {
    // The size is asked of the server because the tray may have given the window another one than
    // side. No reply means nothing to paint on.
    auto geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, icon.window), nullptr);
    if (!geometry) return;
    const int w = geometry->width, h = geometry->height;
    std::free(geometry);
    // The pixels are built as 32-bit words, so on a root of another depth the window is left
    // unpainted.
    if (screen_->root_depth != 24 && screen_->root_depth != 32) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, kBackground);
    if (icon.picture && icon.picture->Width() > 0 && icon.picture->Height() > 0) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Takes the nearest pixel without smoothing. As x is below w, the result stays below the
          // picture's width: 48 columns shown in 24 are read at 0, 2, 4 and so on up to 46.
          const uint32_t argb = icon.picture->GetPixel(x * icon.picture->Width() / w,
                                                       y * icon.picture->Height() / h);
          const uint32_t a = argb >> 24;
          uint32_t out = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            // Blends each colour byte by the picture's alpha. At alpha 128, a source of 255 over
            // 48 gives (255 * 128 + 48 * 127) / 255 = 151.
            const uint32_t src = (argb >> shift) & 0xFF, dst = (kBackground >> shift) & 0xFF;
            out |= ((src * a + dst * (255 - a)) / 255) << shift;
          }
          pixels[static_cast<size_t>(y) * w + x] = out;
        }
      }
    }
    xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, icon.window, 0, nullptr);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, icon.window, gc, static_cast<uint16_t>(w),
                  static_cast<uint16_t>(h), 0, 0, 0, screen_->root_depth,
                  static_cast<uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const uint8_t*>(pixels.data()));
    xcb_free_gc(c_, gc);
  }

  // Reads the X events: paints, docks when a tray appears, and posts the
  // mouse to the icon's window.
  void Run() {
    ReadX11Events(
        c_, wake_,
        [this] {
          std::lock_guard<std::mutex> lock(m_);
          return stop_;
        },
        [this](xcb_generic_event_t* event) { Handle(event); });
  }

  void Handle(xcb_generic_event_t* event) {
    // The top bit marks events that a client sent, such as a tray's announcement; it is masked off
    // so that they match their type as well.
    const uint8_t type = event->response_type & 0x7F;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (type == XCB_CLIENT_MESSAGE) {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        // A MANAGER message serves other selections too, so the one it names has to be this
        // screen's tray.
        if (message->type == manager_ && message->data.data32[1] == traySelection_) {
          // Icons already docked are sent again, since a new tray knows nothing of requests made
          // to an earlier one.
          for (auto& [key, icon] : icons_) DockLocked(icon);
        }
      } else if (type == XCB_CONFIGURE_NOTIFY &&
                 reinterpret_cast<xcb_configure_notify_event_t*>(event)->window ==
                     reinterpret_cast<xcb_configure_notify_event_t*>(event)->event) {
        // Changes of the root window arrive here as well, because Open selects them, and match no
        // icon.
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        for (auto& [key, icon] : icons_) {
          if (icon.window != configure->window) continue;
          FollowSlotLocked(icon, configure->width, configure->height);
          PaintLocked(icon);
        }
      } else if (type == XCB_EXPOSE || type == XCB_CONFIGURE_NOTIFY) {
        const xcb_window_t window = type == XCB_EXPOSE
                                        ? reinterpret_cast<xcb_expose_event_t*>(event)->window
                                        : reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
        for (auto& [key, icon] : icons_) {
          if (icon.window == window) PaintLocked(icon);
        }
      } else if (type == XCB_LEAVE_NOTIFY) {
        // The pointer went off the icon (not into a child of it, nor a grab's
        // passing leave).
        auto* leave = reinterpret_cast<xcb_leave_notify_event_t*>(event);
        if (leave->mode == XCB_NOTIFY_MODE_NORMAL && leave->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
          NoteCursorPos(POINT{leave->root_x, leave->root_y});
          for (auto& [key, icon] : icons_) {
            if (icon.window == leave->event && icon.callback)
              PostMessage(key.first, icon.callback, key.second, static_cast<LPARAM>(WM_MOUSELEAVE));
          }
        }
      } else if (type == XCB_BUTTON_PRESS || type == XCB_MOTION_NOTIFY) {
        xcb_window_t window = 0;
        UINT mouse = WM_MOUSEMOVE;
        if (type == XCB_BUTTON_PRESS) {
          auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
          window = press->event;
          mouse = press->detail == 3 ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
          // A second left press soon after the first is a double click.
          if (mouse == WM_LBUTTONDOWN && window == lastPressWindow_ &&
              press->time - lastPressTime_ < kDoubleClickMs) {
            mouse = WM_LBUTTONDBLCLK;
          }
          lastPressWindow_ = window;
          lastPressTime_ = press->time;
          // What the click asks for (bringing a window up) is weighed by it.
          NoteUserTime(press->time);
          NoteCursorPos(POINT{press->root_x, press->root_y});
        } else {
          auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
          window = motion->event;
          NoteCursorPos(POINT{motion->root_x, motion->root_y});
        }
        for (auto& [key, icon] : icons_) {
          // Posted: this thread never waits for a window's thread.
          if (icon.window == window && icon.callback) {
            // The window gets the message number it chose, with the icon's id as wParam and the
            // mouse message as lParam.
            PostMessage(key.first, icon.callback, key.second, static_cast<LPARAM>(mouse));
          }
        }
      }
      // Sends what the event's handling queued before the thread goes back to waiting.
      xcb_flush(c_);
    }
  }

  // In milliseconds of server time. The difference of two presses is unsigned, so it holds across
  // the wrap: 0x10 after 0xFFFFFFF0 is 32 ms.
  static constexpr uint32_t kDoubleClickMs = 500;

  std::mutex m_;
  xcb_connection_t* c_ = nullptr;
  int screenNumber_ = 0;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t traySelection_ = 0, trayOpcode_ = 0, xembedInfo_ = 0, manager_ = 0;
  std::map<std::pair<HWND, UINT>, Icon> icons_;
  std::thread reader_;
  bool stop_ = false;
  int wake_ = -1;
  xcb_window_t lastPressWindow_ = 0;
  xcb_timestamp_t lastPressTime_ = 0;
};

}  // namespace

// When Open failed, Get gives null: updates and removals then do nothing, and the queries answer
// false or 0.
void X11TrayUpdate(HWND hwnd, UINT id, UINT callbackMessage,
                   const std::shared_ptr<const gdi::Bitmap>& icon) {
  if (Tray* tray = Tray::Get()) tray->Update(hwnd, id, callbackMessage, icon);
}

void X11TrayRemove(HWND hwnd, UINT id) {
  if (Tray* tray = Tray::Get()) tray->Remove(hwnd, id);
}

bool X11TrayOwned() {
  Tray* tray = Tray::Get();
  return tray && tray->Owned();
}

uint32_t X11TrayWindow(HWND hwnd, UINT id) {
  Tray* tray = Tray::Get();
  return tray ? tray->Window(hwnd, id) : 0;
}

// On false, rect is left as it was.
bool X11TrayRect(HWND hwnd, UINT id, RECT* rect) {
  Tray* tray = Tray::Get();
  return tray && tray->Rect(hwnd, id, rect);
}

}  // namespace ui::detail
