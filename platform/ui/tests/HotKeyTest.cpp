// Hot keys on the headless display: registration rules and the WM_HOTKEY
// an injected press posts to the owner.
#include <gtest/gtest.h>

#include <vector>

#include "Pump.h"
#include "ui/HotKey.h"
#include "ui/Window.h"

namespace {

// Records the WM_HOTKEY messages its window gets, so the tests can tell which of two windows a
// press reached. One test walks through the registrations that are accepted or refused; the other
// injects presses and pumps until the owner's message arrives. The window procedure keeps a
// pointer to this object, which must stay in place until the window is destroyed.
struct Recorder {
  std::vector<ui::MSG> hotKeys;
  ui::HWND Create() {
    return ui::CreateWindowEx(
        0, "", "hot key owner", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
        [this](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
          if (m == ui::WM_HOTKEY) hotKeys.push_back(ui::MSG{h, m, w, l, 0, {}});
          return ui::DefWindowProc(h, m, w, l);
        });
  }
};

TEST(HotKey, RegistrationRefusesTakenCombinationsIdsAndKeysItCannotGrab) {
  Recorder a, b;
  ui::HWND first = a.Create();
  ui::HWND second = b.Create();
  const ui::UINT ctrlAlt = ui::MOD_CONTROL | ui::MOD_ALT;
  ASSERT_TRUE(ui::RegisterHotKey(first, 10001, ctrlAlt, 'X'));
  struct Case {
    ui::HWND hwnd;
    int id;
    ui::UINT modifiers;
    ui::UINT vk;
    bool accepted;
  };
  // The rows run in order and accepted ones stay registered. Alt+Y is first refused to the first
  // window because its id 10001 is in use, then granted to the second, so the combination itself
  // was free.
  const Case cases[] = {
      {second, 1, ctrlAlt, 'X', false},        // the combination is taken
      {first, 10001, ui::MOD_ALT, 'Y', false},  // the id is taken on this window
      {second, 10001, ui::MOD_ALT, 'Y', true},  // the same id on another window
      {first, 2, ctrlAlt, 0x70, false},         // not a letter or a digit
      {nullptr, 3, ctrlAlt, 'Z', false},        // no window
      {first, 4, ui::MOD_SHIFT | ui::MOD_WIN, '7', true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::RegisterHotKey(c.hwnd, c.id, c.modifiers, c.vk) != 0, c.accepted)
        << c.id << " " << c.vk;
  }
  EXPECT_TRUE(ui::UnregisterHotKey(first, 10001));
  EXPECT_FALSE(ui::UnregisterHotKey(first, 10001));
  // Free again for another window.
  EXPECT_TRUE(ui::RegisterHotKey(second, 5, ctrlAlt, 'X'));
  // These are the three registrations still held: the two accepted rows and the reused Ctrl+Alt+X.
  // One left behind could make a later test's registration fail as taken.
  for (auto [hwnd, id] : {std::pair{second, 10001}, std::pair{first, 4}, std::pair{second, 5}})
    EXPECT_TRUE(ui::UnregisterHotKey(hwnd, id));
  ui::DestroyWindow(first);
  ui::DestroyWindow(second);
}

TEST(HotKey, APressReachesTheOwnerAsWmHotKeyWithItsIdAndCombination) {
  Recorder owner, other;
  ui::HWND hwnd = owner.Create();
  ui::HWND otherHwnd = other.Create();
  const ui::UINT ctrlAlt = ui::MOD_CONTROL | ui::MOD_ALT;
  ASSERT_TRUE(ui::RegisterHotKey(hwnd, 10001, ctrlAlt, 'X'));
  // The same key with Alt alone is a different combination, so both registrations hold.
  ASSERT_TRUE(ui::RegisterHotKey(otherHwnd, 7, ui::MOD_ALT, 'X'));
  // Modifiers must match exactly: an added Shift triggers neither registration.
  EXPECT_FALSE(ui::InjectHotKey(ctrlAlt | ui::MOD_SHIFT, 'X'));  // not registered
  EXPECT_TRUE(ui::InjectHotKey(ctrlAlt, 'X'));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !owner.hotKeys.empty(); }));
  EXPECT_EQ(owner.hotKeys[0].wParam, 10001u);
  // The low word carries the modifiers and the high word the key, so Ctrl+Alt+X gives 3 and 0x58,
  // or 0x580003.
  EXPECT_EQ(owner.hotKeys[0].lParam, ui::MAKELPARAM(static_cast<int>(ctrlAlt), 'X'));
  EXPECT_TRUE(other.hotKeys.empty());
  ASSERT_TRUE(ui::UnregisterHotKey(hwnd, 10001));
  EXPECT_FALSE(ui::InjectHotKey(ctrlAlt, 'X'));
  ASSERT_TRUE(ui::UnregisterHotKey(otherHwnd, 7));
  ui::DestroyWindow(hwnd);
  ui::DestroyWindow(otherHwnd);
}

}  // namespace
