// A hot key on a real X display: a Ctrl+Alt+X typed on the keyboard (XTest,
// through xdotool) reaches the owner whichever window has the focus, also
// with Num Lock on; a combination another program holds is refused.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "PrivateDesktop.h"
#include "ui/HotKey.h"
#include "ui/Window.h"

namespace {

TEST(X11HotKey, CtrlAltXTypedAnywhereReachesTheOwnerWindow) {
  uitest::PrivateDesktop desktop;
  std::vector<ui::MSG> hotKeys;
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "hot key owner", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
      [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_HOTKEY) hotKeys.push_back(ui::MSG{h, m, w, l, 0, {}});
        return ui::DefWindowProc(h, m, w, l);
      });
  const ui::UINT ctrlAlt = ui::MOD_CONTROL | ui::MOD_ALT;
  ASSERT_TRUE(ui::RegisterHotKey(hwnd, 10001, ctrlAlt, 'X'));

  // The owner is hidden and has no focus: the root window's grab takes it.
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "ctrl+alt+x"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return hotKeys.size() == 1; }));
  EXPECT_EQ(hotKeys[0].wParam, 10001u);
  EXPECT_EQ(hotKeys[0].lParam, ui::MAKELPARAM(static_cast<int>(ctrlAlt), 'X'));

  // Num Lock does not change the combination; a plain x is no hot key.
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "Num_Lock", "x", "ctrl+alt+x", "Num_Lock"}).exit_code,
            0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return hotKeys.size() == 2; }));

  // Another program holding a combination keeps it.
  ASSERT_TRUE(ui::UnregisterHotKey(hwnd, 10001));
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
  xcb_generic_error_t* error = xcb_request_check(
      other, xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                  XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  EXPECT_EQ(error, nullptr);
  std::free(error);
  EXPECT_FALSE(ui::RegisterHotKey(hwnd, 2, ctrlAlt, 'Y'));
  // Given back (and the server done with it), it can be had.
  xcb_ungrab_key(other, XCB_GRAB_ANY, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  xcb_disconnect(other);
  EXPECT_TRUE(ui::RegisterHotKey(hwnd, 2, ctrlAlt, 'Y'));
  EXPECT_TRUE(ui::UnregisterHotKey(hwnd, 2));
  ui::DestroyWindow(hwnd);
}

}  // namespace
