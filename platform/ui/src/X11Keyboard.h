// The keyboard of the x11 backend: X key events become virtual keys and the
// characters xkb computes for them, with dead keys and compose sequences.
// Display thread only.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>

namespace ui::detail {

struct KeyStroke {
  int vk = 0;
  bool down = false;
  char32_t ch = 0;   // the character typed; 0 for none (or while composing)
  uint8_t scan = 0;  // the key's scan code (evdev code, as on a PC keyboard)
  bool dead = false;  // a dead key: ch is the accent it waits to put on a letter
};

// Virtual key of a keysym, or of the key's place on the keyboard for keys
// whose symbol is not a Latin one (other layouts keep the keys' codes).
int VirtualKeyOf(xkb_keysym_t sym);

class X11Keyboard {
 public:
  explicit X11Keyboard(xcb_connection_t* conn);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  bool ready() const { return keymap_ != nullptr; }
  // Takes the keyboard extension's notices (a changed keymap); true when the
  // event was one of them.
  bool HandleEvent(const xcb_generic_event_t* e);
  // Translates a key press or release with the modifiers the event carries.
  std::optional<KeyStroke> Translate(const xcb_key_press_event_t* e);
  // The virtual key of the event's key alone: no character, no dead-key or
  // compose state touched (for keys an input method took).
  int VirtualKey(const xcb_key_press_event_t* e);

 private:
  void LoadKeymap();
  int VirtualKeyOfKey(xkb_keycode_t code, xkb_keysym_t sym) const;

  xcb_connection_t* conn_;
  uint8_t xkbEvent_ = 0;  // first event code of the extension
  int32_t device_ = -1;
  xkb_context* ctx_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
};

}  // namespace ui::detail
