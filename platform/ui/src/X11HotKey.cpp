/*
 * Keeps a table of grabbed key combinations and calls the matching callback when one is pressed.
 * The two functions at the end go through one process-wide HotKeys object, whose first use opens
 * the connection. Grab adds to grabs_ and starts the reader thread if none runs; Ungrab removes
 * the entry and, after the last one, stops and joins the thread. Callers and reader share grabs_
 * and stop_ under m_, while callbacks run on the reader without it.
 */
#include "X11HotKey.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "X11Side.h"
#include "ui/HotKey.h"

namespace ui::detail {

namespace {

// The X modifiers of the MOD_* ones (Alt is Mod1, the Windows key Mod4).
uint16_t XModifiers(UINT modifiers) {
  // Bits other than these four are ignored, so they neither reach the grab nor the key of grabs_.
  uint16_t x = 0;
  if (modifiers & MOD_SHIFT) x |= XCB_MOD_MASK_SHIFT;
  if (modifiers & MOD_CONTROL) x |= XCB_MOD_MASK_CONTROL;
  if (modifiers & MOD_ALT) x |= XCB_MOD_MASK_1;
  if (modifiers & MOD_WIN) x |= XCB_MOD_MASK_4;
  return x;
}

// Caps Lock and Num Lock (Mod2) do not change a hot key: each combination
// is grabbed with every state of the two.
constexpr uint16_t kLockStates[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that tell hot keys apart; Handle uses it to strip lock and button bits from an
// event's state.
constexpr uint16_t kHotKeyMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class HotKeys {
 public:
  static HotKeys* Get() {
    // Opened once, on first use. A failure is remembered as null, so later calls fail at once
    // without trying again.
    static HotKeys* keys = [] {
      auto* k = new HotKeys();  // lives as long as the process, as the display does
      if (!k->Open()) {
        delete k;
        return static_cast<HotKeys*>(nullptr);
      }
      return k;
    }();
    return keys;
  }

  bool Grab(UINT modifiers, UINT vk, HotKeyPressed pressed) {
    std::lock_guard<std::mutex> lock(m_);
    const xcb_keycode_t code = KeycodeOf(vk);
    if (code == 0) return false;
    const uint16_t mods = XModifiers(modifiers);
    bool refused = false;
    for (uint16_t lockState : kLockStates) {
      xcb_void_cookie_t cookie =
          xcb_grab_key_checked(c_, 1, screen_->root, mods | lockState, code,
                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      // The check waits for the server's verdict on this one grab, which an unchecked request
      // would deliver as an event instead.
      if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
        refused = true;  // BadAccess: another client holds it
        std::free(error);
      }
    }
    if (refused) {
      // All or nothing: if one lock state is refused, those already granted are given back, or the
      // key would work only with some lock states.
      for (uint16_t lockState : kLockStates) xcb_ungrab_key(c_, code, screen_->root, mods | lockState);
      xcb_flush(c_);
      return false;
    }
    xcb_flush(c_);
    // Keyed by keycode and X modifiers, the two values a key press event carries. Grabbing the
    // same combination again replaces its callback.
    grabs_[{code, mods}] = Grabbed{modifiers, vk, std::move(pressed)};
    if (!reader_.joinable()) {
      // An earlier Ungrab may have left the flag set, and a new reader must start with it clear.
      stop_ = false;
      reader_ = std::thread([this] { Run(); });
    }
    return true;
  }

  // Must not be called from a HotKeyPressed callback: removing the last grab joins the reader, and
  // a thread cannot join itself.
  void Ungrab(UINT modifiers, UINT vk) {
    std::thread reader;
    {
      std::lock_guard<std::mutex> lock(m_);
      const xcb_keycode_t code = KeycodeOf(vk);
      const uint16_t mods = XModifiers(modifiers);
      // A combination that was never grabbed, or is already released, leaves the server and the
      // reader untouched.
      if (grabs_.erase({code, mods}) == 0) return;
      for (uint16_t lockState : kLockStates) xcb_ungrab_key(c_, code, screen_->root, mods | lockState);
      xcb_flush(c_);
      if (grabs_.empty() && reader_.joinable()) {
        stop_ = true;
        // Moved out under the lock, so that reader_ is no longer joinable and a later Grab starts
        // a new thread.
        reader = std::move(reader_);
      }
    }
    // The last grab is gone: the reader ends (joined without the lock, which
    // it takes for each event).
    if (reader.joinable()) {
      // The reader may be waiting for events; stop_ was set before this, so it finds the flag when
      // it wakes.
      WakeX11Reader(wake_);
      reader.join();
    }
  }

 private:
  struct Grabbed {
    UINT modifiers;
    UINT vk;
    HotKeyPressed pressed;
  };

  bool Open() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (!c_ || xcb_connection_has_error(c_)) return false;
    screen_ = ScreenOf(c_, screenNumber);
    if (!screen_) return false;
    wake_ = eventfd(0, EFD_CLOEXEC);
    return wake_ >= 0;
  }

  // The key that carries the letter or digit in the keyboard's mapping; 0
  // when none does.
  xcb_keycode_t KeycodeOf(UINT vk) {
    // Letters are looked up by their lower-case keysym: 'Q' (0x51) becomes 'q' (0x71). Digits have
    // the same value in both systems.
    const xcb_keysym_t wanted = vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const xcb_keycode_t first = setup->min_keycode;
    // X keycodes start at 8 or above, so the count is at most 248 and fits the uint8_t of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, first, static_cast<uint8_t>(count)), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKey = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int key = 0; key < count && found == 0; ++key) {
      // Only the plain and the shifted level are searched. The second finds digits on layouts that
      // need Shift for them.
      for (int level = 0; level < perKey && level < 2; ++level) {
        const xcb_keysym_t sym = syms[key * perKey + level];
        if (sym == wanted || (vk >= 'A' && vk <= 'Z' && sym == vk)) {
          found = static_cast<xcb_keycode_t>(first + key);
          break;
        }
      }
    }
    std::free(reply);
    return found;
  }

  void Run() {
    ReadX11Events(
        c_, wake_,
        [this] {
          std::lock_guard<std::mutex> lock(m_);
          return stop_;
        },
        [this](xcb_generic_event_t* event) { Handle(event); });
  }

  void Handle(const xcb_generic_event_t* event) {
    // The top bit marks events sent by another client; masking it off leaves the type. Key
    // releases are ignored.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    UINT modifiers = 0, vk = 0;
    HotKeyPressed pressed;
    {
      std::lock_guard<std::mutex> lock(m_);
      // With Num Lock on, Ctrl+Alt arrives as state 0x1C; the mask makes it 0x0C, the value Grab
      // stored.
      auto it = grabs_.find({press->detail, static_cast<uint16_t>(press->state & kHotKeyMask)});
      if (it == grabs_.end()) return;
      modifiers = it->second.modifiers;
      vk = it->second.vk;
      // Copied, because Ungrab may erase the entry once the lock is released.
      pressed = it->second.pressed;
    }
    // Without the lock: the report posts to the owner's thread.
    pressed(modifiers, vk);
  }

  std::mutex m_;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::map<std::pair<xcb_keycode_t, uint16_t>, Grabbed> grabs_;  // guarded by m_
  std::thread reader_;
  bool stop_ = false;
  int wake_ = -1;
};

}  // namespace

bool X11HotKeyGrab(UINT modifiers, UINT vk, HotKeyPressed pressed) {
  HotKeys* keys = HotKeys::Get();
  return keys && keys->Grab(modifiers, vk, std::move(pressed));
}

void X11HotKeyUngrab(UINT modifiers, UINT vk) {
  if (HotKeys* keys = HotKeys::Get()) keys->Ungrab(modifiers, vk);
}

}  // namespace ui::detail
