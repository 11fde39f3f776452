// Typing into a real X window: every key xkb knows reaches the window as its
// virtual key and the character xkb computed.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "ui/Window.h"

namespace {

struct Typed {
  std::u32string chars;
  std::u32string deadChars;  // WM_DEADCHAR
  std::vector<ui::MSG> keys;  // WM_KEYDOWN and WM_SYSKEYDOWN
  std::vector<ui::MSG> sysChars;
};

// A focused window under the pointer that records what it is typed.
ui::HWND TypingWindow(Typed& typed) {
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "typing", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300, 200, nullptr, 0, nullptr,
      [&typed](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_CHAR) typed.chars.push_back(static_cast<char32_t>(w));
        if (m == ui::WM_DEADCHAR) typed.deadChars.push_back(static_cast<char32_t>(w));
        if (m == ui::WM_SYSCHAR) typed.sysChars.push_back(ui::MSG{h, m, w, l, 0, {}});
        if (m == ui::WM_KEYDOWN || m == ui::WM_SYSKEYDOWN)
          typed.keys.push_back(ui::MSG{h, m, w, l, 0, {}});
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();
  // Without a window manager the keyboard follows the pointer.
  EXPECT_EQ(uitest::Tool({"xdotool", "mousemove", "200", "200"}).exit_code, 0);
  return hwnd;
}

// Gives each keysym a keycode of its own that had none, for good. xdotool
// then finds the keys and presses them as they are: for a keysym missing
// from the keymap it binds one around each key and restores the keymap
// right after, and a window slow to read that change reads the restored
// keymap and loses the key.
void BindSpareKeycodes(const std::vector<xcb_keysym_t>& keysyms) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(conn), 0);
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr);
  ASSERT_NE(map, nullptr);
  const uint8_t perKey = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  size_t next = 0;
  for (int code = setup->max_keycode; code >= setup->min_keycode && next < keysyms.size(); --code) {
    const xcb_keysym_t* row = syms + size_t(code - setup->min_keycode) * perKey;
    if (std::any_of(row, row + perKey, [](xcb_keysym_t k) { return k != 0; })) continue;
    std::vector<xcb_keysym_t> bound(perKey, 0);
    bound[0] = keysyms[next++];
    xcb_change_keyboard_mapping(conn, 1, static_cast<xcb_keycode_t>(code), perKey, bound.data());
  }
  std::free(map);
  EXPECT_EQ(next, keysyms.size()) << "no spare keycodes";
  // A round trip: the server has made the change before the keys are typed.
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

bool HasKey(const Typed& t, ui::UINT msg, int vk) {
  for (const auto& m : t.keys)
    if (m.message == msg && m.wParam == ui::WPARAM(vk)) return true;
  return false;
}

}  // namespace

TEST(X11Keyboard, TypedTextArrivesWhole) {
  uitest::PrivateDesktop desktop;
  Typed typed;
  ui::HWND hwnd = TypingWindow(typed);
  // Punctuation, shifted symbols and digits: every key of the US layout.
  const std::u32string text = U"Hi, a.b@c.com 1+1=2! [x]~;'\"|\\ {<?>}_-`";
  const std::string utf8(text.begin(), text.end());
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "5", utf8}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return typed.chars.size() >= text.size(); }))
      << "got " << typed.chars.size() << " characters";
  EXPECT_EQ(typed.chars, text);
  // The punctuation keys carry their own virtual keys.
  for (int vk : {ui::VK_OEM_COMMA, ui::VK_OEM_PERIOD, ui::VK_OEM_PLUS, ui::VK_OEM_4, ui::VK_OEM_1})
    EXPECT_TRUE(HasKey(typed, ui::WM_KEYDOWN, vk)) << std::hex << vk;
  ui::DestroyWindow(hwnd);
}

TEST(X11Keyboard, KeysWithoutCharactersAndAltCombinations) {
  uitest::PrivateDesktop desktop;
  Typed typed;
  ui::HWND hwnd = TypingWindow(typed);
  struct Case {
    const char* keys;  // xdotool key names
    ui::UINT msg;
    int vk;
  };
  const Case cases[] = {
      {"Insert", ui::WM_KEYDOWN, ui::VK_INSERT},
      {"KP_Add", ui::WM_KEYDOWN, ui::VK_ADD},
      {"F11", ui::WM_KEYDOWN, ui::VK_F1 + 10},
      {"alt+F4", ui::WM_SYSKEYDOWN, ui::VK_F4},
      {"alt+x", ui::WM_SYSKEYDOWN, 'X'},
      {"Caps_Lock", ui::WM_KEYDOWN, ui::VK_CAPITAL},
  };
  for (const auto& c : cases) {
    typed.keys.clear();
    ASSERT_EQ(uitest::Tool({"xdotool", "key", c.keys}).exit_code, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return HasKey(typed, c.msg, c.vk); })) << c.keys;
  }
  // Alt+x types its character as a system character.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !typed.sysChars.empty(); }));
  EXPECT_EQ(typed.sysChars.back().wParam, ui::WPARAM('x'));
  // Caps Lock is on now: letters come capitalised.
  typed.chars.clear();
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "q", "KP_7"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return typed.chars.size() >= 2; }));
  EXPECT_EQ(typed.chars[0], U'Q');
  ui::DestroyWindow(hwnd);
}

TEST(X11Keyboard, DeadKeysAndComposeSequencesTypeOneCharacter) {
  uitest::PrivateDesktop desktop;
  BindSpareKeycodes({0xFE51 /* dead_acute */, 0xFF20 /* Multi_key */});
  Typed typed;
  ui::HWND hwnd = TypingWindow(typed);
  // A dead acute then e; Multi_key o c (compose sequence for ©).
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "dead_acute", "e", "Multi_key", "o", "c", "z"})
                .exit_code,
            0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !typed.chars.empty() && typed.chars.back() == U'z'; }));
  EXPECT_EQ(typed.chars, U"é©z");
  // The dead key announced its accent; Multi_key is no dead key.
  EXPECT_EQ(typed.deadChars, U"\u00B4");
  ui::DestroyWindow(hwnd);
}

// A layout without Latin letters: the characters are its own, the keys keep
// the codes they have on a US keyboard.
TEST(X11Keyboard, NonLatinLayoutTypesItsCharacters) {
  uitest::PrivateDesktop desktop;
  ASSERT_EQ(uitest::Tool({"setxkbmap", "-layout", "ru"}).exit_code, 0);
  Typed typed;
  ui::HWND hwnd = TypingWindow(typed);
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "Cyrillic_zhe", "Cyrillic_ZHE", "Cyrillic_ef"})
                .exit_code,
            0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return typed.chars.size() >= 3; }));
  EXPECT_EQ(typed.chars, U"жЖф");
  EXPECT_TRUE(HasKey(typed, ui::WM_KEYDOWN, ui::VK_OEM_1));  // ж is on the ; key
  EXPECT_TRUE(HasKey(typed, ui::WM_KEYDOWN, 'A'));           // ф is on the A key
  ui::DestroyWindow(hwnd);
}
