// The tray icon in a real system tray: trayer on the test's own X server
// takes the icon in (XEmbed), a right press on it reaches the main window's
// listener as the tray menu's trigger, and two quick left presses as a
// double click.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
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

  // A press of a button at an X server time, as the tray passes it on.
  auto pressAt = [&](uint8_t button, xcb_timestamp_t time) {
    xcb_button_press_event_t press{};
    press.response_type = XCB_BUTTON_PRESS;
    press.detail = button;
    press.event = window;
    press.root = root;
    press.time = time;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS,
                   reinterpret_cast<const char*>(&press));
    xcb_flush(c);
  };
  auto received = [&](UINT message) {
    return std::count(presses.messages.begin(), presses.messages.end(), message);
  };
  pressAt(3, 1000);  // the right button
  ASSERT_TRUE(PumpUntil([&] { return received(ui::WM_RBUTTONDOWN) == 1; }));

  // Left presses: a second one within half a second of the first is a
  // double click; one later is a press again.
  struct Press {
    xcb_timestamp_t time;
    UINT message;
  };
  const Press lefts[] = {{2000, ui::WM_LBUTTONDOWN},
                         {2300, ui::WM_LBUTTONDBLCLK},
                         {5000, ui::WM_LBUTTONDOWN}};
  for (const Press& p : lefts) {
    const auto before = received(p.message);
    pressAt(1, p.time);
    ASSERT_TRUE(PumpUntil([&] { return received(p.message) == before + 1; })) << p.time;
  }
  EXPECT_EQ(received(ui::WM_LBUTTONDBLCLK), 1);

  // Deleting the icon takes it out of the tray.
  icon.DeleteIcon();
  EXPECT_EQ(ui::TrayIconXWindow(icon.m_hWnd, CNotifyIcon::kIconId), 0u);
  xcb_disconnect(c);
  icon.DestroyWindow();
}

}  // namespace
