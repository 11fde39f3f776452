// The tray icon in a real system tray: trayer on the test's own X server
// takes the icon in (XEmbed), and a right press on it reaches the main
// window's listener as the tray menu's trigger.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "LoginTestSupport.h"
#include "app/NotifyIcon.h"
#include "app/TrayPictures.h"
#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"
#include "ui/Display.h"
#include "ui/Tray.h"

namespace {

using apptest::PumpUntil;

class Presses : public INotifyIcon {
 public:
  void OnNotifyIcon(UINT, UINT message) override { messages.push_back(message); }
  std::vector<UINT> messages;
};

// The parent of an X window (its tray's socket once docked).
xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t window) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  const xcb_window_t parent = tree ? tree->parent : 0;
  std::free(tree);
  return parent;
}

TEST(TrayX11Test, TrayerDocksTheIconAndAPressOnItReachesTheListener) {
  testsupport::PrivateDisplay display;
  display.UseInThisProcess();
  ASSERT_EQ(ui::DisplayName(), "x11");
  testsupport::ProcessGuard::Options options;
  options.extra_env = display.Environment();
  testsupport::ProcessGuard trayer({"/usr/bin/trayer", "--edge", "bottom", "--align", "right",
                                    "--widthtype", "request", "--height", "24"},
                                   options);

  CNotifyIcon icon;
  ASSERT_TRUE(icon.Create(nullptr));
  Presses presses;
  icon.AddListener(&presses);
  icon.SetIcon(PresenceTrayPicture(1), "Quorvane\nalice [在线]");
  const uint32_t window = ui::TrayIconXWindow(icon.m_hWnd, CNotifyIcon::kIconId);
  ASSERT_NE(window, 0u);

  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.name().c_str(), &screen);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Docked: the tray (started before or after the icon) reparents it.
  ASSERT_TRUE(PumpUntil([&] { return ParentOf(c, window) != root && ParentOf(c, window) != 0; }));

  xcb_button_press_event_t press{};
  press.response_type = XCB_BUTTON_PRESS;
  press.detail = 3;  // the right button
  press.event = window;
  press.root = root;
  press.time = 1000;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&press));
  xcb_flush(c);
  ASSERT_TRUE(PumpUntil([&] {
    return std::find(presses.messages.begin(), presses.messages.end(),
                     static_cast<UINT>(ui::WM_RBUTTONDOWN)) != presses.messages.end();
  }));

  // Deleting the icon takes it out of the tray.
  icon.DeleteIcon();
  EXPECT_EQ(ui::TrayIconXWindow(icon.m_hWnd, CNotifyIcon::kIconId), 0u);
  xcb_disconnect(c);
  icon.DestroyWindow();
}

}  // namespace
