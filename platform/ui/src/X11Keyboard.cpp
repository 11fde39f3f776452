#include "X11Keyboard.h"

// The extension's header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/Types.h"

namespace ui::detail {

namespace {

// Keys without a character, by keysym.
int SpecialKey(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return VK_F1 + static_cast<int>(sym - XKB_KEY_F1);
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
    return VK_NUMPAD0 + static_cast<int>(sym - XKB_KEY_KP_0);
  switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_ISO_Enter:
      return VK_RETURN;
    case XKB_KEY_Escape:
      return VK_ESCAPE;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_KP_Tab:
      return VK_TAB;
    case XKB_KEY_BackSpace:
      return VK_BACK;
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
      return VK_SPACE;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return VK_LEFT;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return VK_RIGHT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return VK_UP;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return VK_DOWN;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return VK_PRIOR;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return VK_NEXT;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return VK_HOME;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return VK_END;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return VK_DELETE;
    case XKB_KEY_KP_Begin:
    case XKB_KEY_Clear:
      return VK_CLEAR;
    case XKB_KEY_KP_Multiply:
      return VK_MULTIPLY;
    case XKB_KEY_KP_Add:
      return VK_ADD;
    case XKB_KEY_KP_Separator:
      return VK_SEPARATOR;
    case XKB_KEY_KP_Subtract:
      return VK_SUBTRACT;
    case XKB_KEY_KP_Decimal:
      return VK_DECIMAL;
    case XKB_KEY_KP_Divide:
      return VK_DIVIDE;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return VK_SHIFT;
    case XKB_KEY_Control_L:
      return VK_LCONTROL;
    case XKB_KEY_Control_R:
      return VK_RCONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
      return VK_MENU;
    case XKB_KEY_Super_L:
      return VK_LWIN;
    case XKB_KEY_Super_R:
      return VK_RWIN;
    case XKB_KEY_Menu:
      return VK_APPS;
    case XKB_KEY_Caps_Lock:
      return VK_CAPITAL;
    case XKB_KEY_Num_Lock:
      return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock:
      return VK_SCROLL;
    case XKB_KEY_Pause:
    case XKB_KEY_Break:
      return VK_PAUSE;
    case XKB_KEY_Print:
    case XKB_KEY_Sys_Req:
      return VK_SNAPSHOT;
    case XKB_KEY_Select:
      return VK_SELECT;
    case XKB_KEY_Help:
      return VK_HELP;
    default:
      return 0;
  }
}

// Keys with a Latin character, by that character (the US keyboard's keys).
int LatinKey(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return static_cast<int>('A' + (sym - XKB_KEY_a));
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return static_cast<int>('A' + (sym - XKB_KEY_A));
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return static_cast<int>('0' + (sym - XKB_KEY_0));
  switch (sym) {
    case XKB_KEY_semicolon:
    case XKB_KEY_colon:
      return VK_OEM_1;
    case XKB_KEY_equal:
    case XKB_KEY_plus:
      return VK_OEM_PLUS;
    case XKB_KEY_comma:
    case XKB_KEY_less:
      return VK_OEM_COMMA;
    case XKB_KEY_minus:
    case XKB_KEY_underscore:
      return VK_OEM_MINUS;
    case XKB_KEY_period:
    case XKB_KEY_greater:
      return VK_OEM_PERIOD;
    case XKB_KEY_slash:
    case XKB_KEY_question:
      return VK_OEM_2;
    case XKB_KEY_grave:
    case XKB_KEY_asciitilde:
      return VK_OEM_3;
    case XKB_KEY_bracketleft:
    case XKB_KEY_braceleft:
      return VK_OEM_4;
    case XKB_KEY_backslash:
    case XKB_KEY_bar:
      return VK_OEM_5;
    case XKB_KEY_bracketright:
    case XKB_KEY_braceright:
      return VK_OEM_6;
    case XKB_KEY_apostrophe:
    case XKB_KEY_quotedbl:
      return VK_OEM_7;
    default:
      return 0;
  }
}

// The PC keyboard's main block by evdev code, for layouts whose keys carry
// no Latin symbol at all: the key keeps the code it has on a US keyboard.
int KeyByPlace(xkb_keycode_t code) {
  static const char kRows[][16] = {
      // evdev 2..13, 16..27, 30..41, 43..53
      "1234567890",
      "QWERTYUIOP",
      "ASDFGHJKL",
      "ZXCVBNM",
  };
  const unsigned evdev = code >= 8 ? code - 8 : 0;
  if (evdev >= 2 && evdev <= 11) return kRows[0][evdev - 2];
  if (evdev >= 16 && evdev <= 25) return kRows[1][evdev - 16];
  if (evdev >= 30 && evdev <= 38) return kRows[2][evdev - 30];
  if (evdev >= 44 && evdev <= 50) return kRows[3][evdev - 44];
  switch (evdev) {
    case 12: return VK_OEM_MINUS;
    case 13: return VK_OEM_PLUS;
    case 26: return VK_OEM_4;
    case 27: return VK_OEM_6;
    case 39: return VK_OEM_1;
    case 40: return VK_OEM_7;
    case 41: return VK_OEM_3;
    case 43: return VK_OEM_5;
    case 51: return VK_OEM_COMMA;
    case 52: return VK_OEM_PERIOD;
    case 53: return VK_OEM_2;
    case 86: return VK_OEM_102;
    default: return 0;
  }
}

// The locale whose compose table applies: the user's, or UTF-8's default.
std::string ComposeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      std::string s(v);
      if (s == "C" || s == "POSIX") break;
      return s;
    }
  }
  return "C.UTF-8";
}

char32_t FirstCodePoint(const char* utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  if (p[0] < 0x80) return p[0];
  int extra = p[0] >= 0xF0 ? 3 : p[0] >= 0xE0 ? 2 : 1;
  char32_t cp = p[0] & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return cp;
}

}  // namespace

int VirtualKeyOf(xkb_keysym_t sym) {
  if (int vk = SpecialKey(sym)) return vk;
  return LatinKey(sym);
}

KeyboardLayout::Compiled::~Compiled() {
  if (state) xkb_state_unref(state);
  if (keymap) xkb_keymap_unref(keymap);
}

X11Keyboard::X11Keyboard(xcb_connection_t* conn) : conn_(conn) {
  if (!xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                   &xkbEvent_, nullptr))
    return;
  ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  device_ = xkb_x11_get_core_keyboard_device_id(conn_);
  if (!ctx_ || device_ < 0) return;
  // Programs such as xdotool change the keymap to type characters it lacks:
  // follow every change.
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const uint16_t maps = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events(conn_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events,
                        maps, maps, nullptr);
  rowsConn_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(rowsConn_)) {
    xcb_disconnect(rowsConn_);
    rowsConn_ = conn_;
  }
  LoadKeymap(true);
  composeTable_ = xkb_compose_table_new_from_locale(ctx_, ComposeLocale().c_str(),
                                                    XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
}

X11Keyboard::~X11Keyboard() {
  if (rowsConn_ && rowsConn_ != conn_) {
    xcb_disconnect(rowsConn_);  // with the answers not read
  } else if (rowsConn_) {
    for (const RowRequest& r : pending_) xcb_discard_reply(conn_, r.cookie.sequence);
    for (const RowRequest& r : asked_) xcb_discard_reply(conn_, r.cookie.sequence);
  }
  if (compose_) xkb_compose_state_unref(compose_);
  if (composeTable_) xkb_compose_table_unref(composeTable_);
  layout_.reset();
  if (ctx_) xkb_context_unref(ctx_);
}

void X11Keyboard::LoadKeymap(bool newLayout) {
  // The rows asked for keys changed before this notice go into the layout
  // first: the keymap loaded now is the server's as of now, which may be
  // past a key bound for one press that events still to come carry.
  Settle();
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(ctx_, conn_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;  // keep the one we had
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  auto next = std::make_shared<KeyboardLayout>();
  next->compiled = std::make_shared<KeyboardLayout::Compiled>(keymap, state);
  // Keys known by their rows keep them (their notices keep them up to
  // date) unless a new layout defines them: a spare keycode bound for one
  // press is defined by none.
  if (layout_)
    for (const auto& [code, row] : layout_->changed)
      if (!newLayout || xkb_keymap_num_layouts_for_key(keymap, code) == 0)
        next->changed.emplace(code, row);
  layout_ = std::move(next);
}

void X11Keyboard::Settle() {
  std::shared_ptr<KeyboardLayout> next;
  while (!pending_.empty()) {
    const RowRequest r = pending_.front();
    pending_.pop_front();
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(rowsConn_, r.cookie, nullptr);
    if (!reply) continue;
    const int perKey = reply->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    if (layout_ && perKey > 0) {
      if (!next) next = std::make_shared<KeyboardLayout>(*layout_);
      for (int i = 0; i < r.count && (i + 1) * perKey <= length; ++i)
        next->changed[r.first + static_cast<xkb_keycode_t>(i)] =
            std::vector<xkb_keysym_t>(syms + i * perKey, syms + (i + 1) * perKey);
    }
    free(reply);
  }
  if (next) layout_ = std::move(next);
}

KeyboardLayoutRef X11Keyboard::Layout() {
  Settle();
  return layout_;
}

bool X11Keyboard::ChangesRowsOnly(const xcb_generic_event_t* e) const {
  if (!ctx_ || (e->response_type & 0x7F) != xkbEvent_) return false;
  // The extension's events share one code; the kind is the second byte.
  if (reinterpret_cast<const uint8_t*>(e)[1] != XCB_XKB_MAP_NOTIFY) return false;
  const auto* m = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(e);
  constexpr uint16_t kKeysOnly = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                                 XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                 XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  return m->deviceID == device_ && (m->changed & ~kKeysOnly) == 0 &&
         (m->changed & XCB_XKB_MAP_PART_KEY_SYMS) && m->nKeySyms > 0;
}

void X11Keyboard::AskForRows(const xcb_generic_event_t* e) {
  if (!ChangesRowsOnly(e)) return;
  const auto* m = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(e);
  std::lock_guard<std::mutex> lock(askedMutex_);
  asked_.push_back(RowRequest{xcb_get_keyboard_mapping(rowsConn_, m->firstKeySym, m->nKeySyms),
                              m->firstKeySym, m->nKeySyms});
  xcb_flush(rowsConn_);
}

bool X11Keyboard::HandleEvent(const xcb_generic_event_t* e) {
  if (!ctx_ || (e->response_type & 0x7F) != xkbEvent_) return false;
  const uint8_t kind = reinterpret_cast<const uint8_t*>(e)[1];
  if (ChangesRowsOnly(e)) {
    std::lock_guard<std::mutex> lock(askedMutex_);
    if (!asked_.empty()) {
      pending_.push_back(asked_.front());
      asked_.pop_front();
    }
  } else if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
    // Another keyboard came into use (its keymap may be another), or a new
    // layout was loaded by name (setxkbmap).
    const auto* n = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(e);
    if (n->deviceID == device_) LoadKeymap(n->requestMinor == XCB_XKB_GET_KBD_BY_NAME);
  } else if (kind == XCB_XKB_MAP_NOTIFY) {
    const auto* m = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(e);
    if (m->deviceID == device_) LoadKeymap(true);
  }
  return true;
}

namespace {

// The virtual key of a compiled keymap's key: its symbol's own, else its
// unshifted Latin symbol in any layout (so a key keeps its code whatever
// layout is active), else its place on the keyboard.
int VirtualKeyOfKey(xkb_keymap* keymap, xkb_keycode_t code, xkb_keysym_t sym) {
  if (int vk = SpecialKey(sym)) return vk;
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, code);
  for (xkb_layout_index_t l = 0; l < layouts; ++l) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, code, l, 0, &syms) > 0)
      if (int vk = LatinKey(syms[0])) return vk;
  }
  if (int vk = LatinKey(sym)) return vk;
  return KeyByPlace(code);
}

// The same for a key known by its core row.
int VirtualKeyOfRow(const std::vector<xkb_keysym_t>& row, xkb_keycode_t code, xkb_keysym_t sym) {
  if (int vk = SpecialKey(sym)) return vk;
  for (size_t i = 0; i < row.size(); i += 2)
    if (int vk = LatinKey(row[i])) return vk;
  if (int vk = LatinKey(sym)) return vk;
  return KeyByPlace(code);
}

constexpr uint32_t kShiftMask = 1u << 0, kLockMask = 1u << 1, kControlMask = 1u << 2;

// The symbol of a key known by its core row under the event's modifiers and
// group, read as the core protocol reads a row: a group without symbols is
// the first group's; a lone letter is its lower case, and its upper case
// with Shift or Caps Lock.
xkb_keysym_t SymOfRow(const std::vector<xkb_keysym_t>& row, uint32_t mods, uint32_t group) {
  auto at = [&row](size_t i) { return i < row.size() ? row[i] : XKB_KEY_NoSymbol; };
  size_t g = group;
  if (at(2 * g) == XKB_KEY_NoSymbol && at(2 * g + 1) == XKB_KEY_NoSymbol) g = 0;
  xkb_keysym_t first = at(2 * g), second = at(2 * g + 1);
  bool letter = false;
  if (second == XKB_KEY_NoSymbol) {
    const xkb_keysym_t lower = xkb_keysym_to_lower(first), upper = xkb_keysym_to_upper(first);
    letter = lower != upper;
    if (letter) {
      first = lower;
      second = upper;
    } else {
      second = first;
    }
  }
  const bool shifted = ((mods & kShiftMask) != 0) != (letter && (mods & kLockMask) != 0);
  return shifted ? second : first;
}

// A key's symbol, character and virtual key under a layout.
struct KeyReading {
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
  char32_t ch = 0;
  int vk = 0;
};

KeyReading ReadKey(const KeyboardLayout& layout, const xcb_key_press_event_t* e) {
  const xkb_keycode_t code = e->detail;
  // The modifiers and group the event carries: right for events an input
  // method hands back later, too.
  const uint32_t mods = e->state & 0xFF;
  const uint32_t group = (e->state >> 13) & 3;
  KeyReading r;
  if (auto row = layout.changed.find(code); row != layout.changed.end()) {
    r.sym = SymOfRow(row->second, mods, group);
    r.ch = xkb_keysym_to_utf32(r.sym);
    if ((mods & kControlMask) && r.ch >= U'@' && r.ch < 0x7F) r.ch &= 0x1F;
    r.vk = VirtualKeyOfRow(row->second, code, r.sym);
    return r;
  }
  xkb_state* state = layout.compiled->state;
  xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
  r.sym = xkb_state_key_get_one_sym(state, code);
  r.ch = xkb_state_key_get_utf32(state, code);
  r.vk = VirtualKeyOfKey(layout.compiled->keymap, code, r.sym);
  return r;
}

// The spacing accent a dead key shows while it waits for its letter; 0 for
// other keys that start a sequence (Multi_key).
char32_t AccentOfDeadKey(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_dead_grave: return U'`';
    case XKB_KEY_dead_acute: return U'\u00B4';
    case XKB_KEY_dead_circumflex: return U'^';
    case XKB_KEY_dead_tilde: return U'~';
    case XKB_KEY_dead_macron: return U'\u00AF';
    case XKB_KEY_dead_breve: return U'\u02D8';
    case XKB_KEY_dead_abovedot: return U'\u02D9';
    case XKB_KEY_dead_diaeresis: return U'\u00A8';
    case XKB_KEY_dead_abovering: return U'\u02DA';
    case XKB_KEY_dead_doubleacute: return U'\u02DD';
    case XKB_KEY_dead_caron: return U'\u02C7';
    case XKB_KEY_dead_cedilla: return U'\u00B8';
    case XKB_KEY_dead_ogonek: return U'\u02DB';
    default: return 0;
  }
}

}  // namespace

int X11Keyboard::VirtualKey(const xcb_key_press_event_t* e, const KeyboardLayoutRef& layout) {
  const KeyboardLayoutRef use = layout ? layout : Layout();
  return use ? ReadKey(*use, e).vk : 0;
}

std::optional<KeyStroke> X11Keyboard::Translate(const xcb_key_press_event_t* e,
                                                const KeyboardLayoutRef& layout) {
  const KeyboardLayoutRef use = layout ? layout : Layout();
  if (!use) return std::nullopt;
  const bool down = (e->response_type & 0x7F) == XCB_KEY_PRESS;
  const xkb_keycode_t code = e->detail;
  const KeyReading read = ReadKey(*use, e);
  const xkb_keysym_t sym = read.sym;
  KeyStroke k;
  k.down = down;
  k.scan = static_cast<uint8_t>(code >= 8 ? code - 8 : 0);
  k.vk = read.vk;
  if (down) {
    k.ch = read.ch;
    if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
      switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
          k.ch = AccentOfDeadKey(sym);
          k.dead = k.ch != 0;
          break;
        case XKB_COMPOSE_COMPOSED: {
          char buf[64];
          xkb_compose_state_get_utf8(compose_, buf, sizeof buf);
          xkb_keysym_t result = xkb_compose_state_get_one_sym(compose_);
          k.ch = result != XKB_KEY_NoSymbol ? xkb_keysym_to_utf32(result) : 0;
          if (!k.ch) k.ch = FirstCodePoint(buf);  // a sequence of several characters
          xkb_compose_state_reset(compose_);
          break;
        }
        case XKB_COMPOSE_CANCELLED:
          k.ch = 0;
          xkb_compose_state_reset(compose_);
          break;
        case XKB_COMPOSE_NOTHING:
          break;
      }
    }
    if (sym == XKB_KEY_Delete || sym == XKB_KEY_KP_Delete) k.ch = 0;  // no character, as on the system
  }
  if (!k.vk && k.ch) k.vk = VK_PACKET;
  if (!k.vk) return std::nullopt;
  return k;
}

}  // namespace ui::detail
