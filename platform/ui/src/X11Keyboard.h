// The keyboard of the x11 backend: X key events become virtual keys and the
// characters xkb computes for them, with dead keys and compose sequences.
// Display thread only.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ui::detail {

struct KeyStroke {
  int vk = 0;
  bool down = false;
  char32_t ch = 0;    // the character typed; 0 for none (or while composing)
  uint8_t scan = 0;   // the key's scan code (evdev code, as on a PC keyboard)
  bool dead = false;  // a dead key: ch is the accent it waits to put on a letter
};

// Virtual key of a keysym, or of the key's place on the keyboard for keys
// whose symbol is not a Latin one (other layouts keep the keys' codes).
int VirtualKeyOf(xkb_keysym_t sym);

// The keyboard as one key event was typed under: the keymap compiled from
// the server and, for keys whose symbols changed since, the symbols the
// server listed for them at the time (core rows: group 1 levels 1 and 2,
// group 2 …). Tools that type characters the keymap lacks (xdotool, a
// password manager's auto-type) bind a spare keycode to each character
// around its one key press and take it back right after: a key must be read
// with the symbols of its moment, not the ones the server has by the time
// the event is handled. Immutable once made; display thread only (the
// compiled keymap's state is scratch for translating).
struct KeyboardLayout {
  struct Compiled {
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    Compiled(xkb_keymap* k, xkb_state* s) : keymap(k), state(s) {}
    ~Compiled();
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
  };
  std::shared_ptr<Compiled> compiled;
  std::map<xkb_keycode_t, std::vector<xkb_keysym_t>> changed;
};
using KeyboardLayoutRef = std::shared_ptr<const KeyboardLayout>;

// Translating is display-thread work; AskForRows alone runs on the thread
// that reads the connection's events.
class X11Keyboard {
 public:
  explicit X11Keyboard(xcb_connection_t* conn);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  bool ready() const { return layout_ != nullptr; }
  // Called for every event the moment it is read from the connection (the
  // reading thread), before the display thread handles it: a notice that
  // some keys' symbols changed asks the server for those keys' rows at
  // once, while the program that changed them (xdotool binds a keycode for
  // one press and unbinds it about a millisecond later) has not yet changed
  // them again. The answer is read when a key needs it. The question goes
  // over a connection of its own: on the program's it would wait behind
  // the pictures the windows send.
  void AskForRows(const xcb_generic_event_t* e);
  // Takes the keyboard extension's notices (display thread, in the order
  // they were read); true when the event was one of them. Other changes
  // than keys' symbols load the whole keymap again.
  bool HandleEvent(const xcb_generic_event_t* e);
  // The keyboard as of the events handled so far (null before a keymap
  // loaded): what a key event handled now was typed under, to be kept with
  // it while an input method holds it.
  KeyboardLayoutRef Layout();
  // Translates a key press or release with the modifiers the event carries,
  // under the given layout (the current one when none).
  std::optional<KeyStroke> Translate(const xcb_key_press_event_t* e,
                                     const KeyboardLayoutRef& layout = nullptr);
  // The virtual key of the event's key alone: no character, no dead-key or
  // compose state touched (for keys an input method took).
  int VirtualKey(const xcb_key_press_event_t* e, const KeyboardLayoutRef& layout = nullptr);

 private:
  struct RowRequest {
    xcb_get_keyboard_mapping_cookie_t cookie;
    xkb_keycode_t first;
    uint8_t count;
  };
  // The core keyboard's notice that some keys' symbols (and the actions the
  // server derives from them) changed, as a core mapping request does.
  bool ChangesRowsOnly(const xcb_generic_event_t* e) const;
  // Loads the server's keymap as of now; `newLayout`: a layout replaced the
  // old one (rather than another keyboard of the same coming into use).
  void LoadKeymap(bool newLayout);
  // Reads the answers to the row requests of the notices handled so far
  // into the layout.
  void Settle();

  xcb_connection_t* conn_;
  // Set by the constructor, read by both threads:
  xcb_connection_t* rowsConn_ = nullptr;  // for the row requests; conn_ when it failed
  uint8_t xkbEvent_ = 0;                  // first event code of the extension
  int32_t device_ = -1;
  xkb_context* ctx_ = nullptr;
  // Row requests sent by the reading thread whose notices the display
  // thread has not handled yet, in the notices' order.
  std::mutex askedMutex_;
  std::deque<RowRequest> asked_;  // guarded by askedMutex_
  // Display thread:
  KeyboardLayoutRef layout_;
  std::deque<RowRequest> pending_;  // of notices handled, answers not read yet
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
};

}  // namespace ui::detail
