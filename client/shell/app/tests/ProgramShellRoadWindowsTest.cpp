// The program's windows among other programs' on a desktop with a window
// manager (openbox) and no system tray: the running Quorvane on the test's
// own X server, logged in through its login window and driven only from
// outside (xdotool, ImageMagick's pictures of the screen, xprop): a message
// that arrives behind another window marks the main window as demanding
// attention, a move from outside is followed, the windows notices open
// show on the main window, and the cover shown while the link to the
// server is lost dims the main window in place without a compositor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "ShellRoad.h"
#include "gdi/Codec.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;
using testsupport::ClientDriver;
using testsupport::ProcessGuard;
using shellroad::ShellRoadTest;

class ProgramShellRoadWindows : public ShellRoadTest {
 protected:
  // A desktop without a tray: the tray icon's other ways (a
  // StatusNotifierItem, the window's own attention) are what is tested.
  ProgramShellRoadWindows()
      : ShellRoadTest("qv-shell-road-windows", "shell-road-windows-",
                      testsupport::DesktopTray::None) {}

  // The screen as the X server shows it.
  std::optional<gdi::Bitmap> Screen() { return Capture("root", dir_.path() / "screen.png"); }

  // The test's own session bus; its address.
  std::string StartSessionBus() {
    const fs::path socket = dir_.path() / "bus";
    const std::string address = "unix:path=" + socket.string();
    ProcessGuard::Options options;
    options.stdout_file = dir_.path() / "dbus.txt";
    options.stderr_file = dir_.path() / "dbus.txt";
    bus_ = ProcessGuard({"dbus-daemon", "--session", "--nofork", "--address=" + address}, options);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(socket); })) << ReadText(dir_.path() / "dbus.txt");
    return address;
  }

  // A StatusNotifierWatcher on the bus, once it has its name there.
  void StartWatcher(const std::string& address) {
    ProcessGuard::Options options;
    options.extra_env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
    options.stdout_file = dir_.path() / "watcher.txt";
    options.stderr_file = dir_.path() / "watcher.txt";
    watcher_ = ProcessGuard({"status-notifier-watcher"}, options);
    EXPECT_TRUE(WaitFor([&] {
      return BusCall(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                     {"org.kde.StatusNotifierWatcher"})
                 .find("true") != std::string::npos;
    })) << ReadText(dir_.path() / "watcher.txt");
  }

  static std::string BusCall(const std::string& address, const std::string& dest, const std::string& path,
                             const std::string& method, std::vector<std::string> args) {
    std::vector<std::string> argv{"gdbus", "call", "--address", address, "--dest", dest,
                                  "--object-path", path, "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return Tool(argv).output;
  }

  // The bus name of the first item the watcher knows ("" while none; a path
  // after the name, if any, is the usual one).
  static std::string RegisteredItem(const std::string& address) {
    const std::string listed =
        BusCall(address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
    const auto open = listed.find('\'');
    if (open == std::string::npos) return {};
    return listed.substr(open + 1, listed.find_first_of("'/", open + 1) - open - 1);
  }

  ProcessGuard bus_;
  ProcessGuard watcher_;
};

// With no tray to flash, a message from bob while another program's window
// has the keyboard marks alice's main window as demanding attention; her
// coming back to it ends that.
TEST_F(ProgramShellRoadWindows, WithoutATrayAMessageBehindAnotherWindowDemandsAttention) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  ASSERT_TRUE(Tool({"xprop", "-root", "_NET_SYSTEM_TRAY_S0"}).output.find("window id") == std::string::npos);
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 100);
  ASSERT_FALSE(main.empty());

  ProcessGuard::Options options;
  options.extra_env = display_->Environment();
  options.stdout_file = dir_.path() / "xmessage.txt";
  options.stderr_file = dir_.path() / "xmessage.txt";
  ProcessGuard other({"xmessage", "-geometry", "+1300+400", "another program"}, options);
  std::string otherWindow;
  ASSERT_TRUE(WaitFor([&] {
    const auto found = Lines(Tool({"xdotool", "search", "--onlyvisible", "--class", "xmessage"}).output);
    if (!found.empty()) otherWindow = found[0];
    return !otherWindow.empty();
  }));
  // The other program's text, away from its button.
  ClickToFocus(otherWindow, 8, 8);
  ASSERT_FALSE(DemandsAttention(main));

  ClientDriver bob({dir_.path() / "driver-bob-chat", {}});
  ASSERT_EQ(bob.Command(DriverConnectCommand()), "ok") << bob.Transcript();
  ASSERT_EQ(bob.Command("login bob " + os::HashPassword(DemoPassword("bob"))), "ok") << bob.Transcript();
  ASSERT_EQ(bob.Command("send-chat " + Jid("alice") + " hello"), "ok") << bob.Transcript();
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(main); })) << alice.Log();

  ClickToFocus(main, kMainQuietSpot.x, kMainQuietSpot.y);
  EXPECT_TRUE(WaitFor([&] { return !DemandsAttention(main); })) << "the main window still demands attention";
  EXPECT_EQ(bob.Finish(), 0);
  alice.Stop();
}

// A move from outside (a tool's, through the window manager) puts the main
// window where it was asked, and the program knows it there: the about box
// opens centred on it, and the window stays put afterwards.
TEST_F(ProgramShellRoadWindows, AMoveFromOutsideIsFollowedUnderAWindowManager) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  for (const auto& [x, y] : {std::pair{500, 200}, std::pair{733, 61}}) {
    Tool({"xdotool", "windowmove", "--sync", main, std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(WaitFor([&] {
      const Geometry g = WindowGeometry(main);
      return g.x == x && g.y == y;
    })) << WindowGeometry(main).x << "," << WindowGeometry(main).y;
    const std::optional<Geometry> about = AboutBox(alice, main);
    ASSERT_TRUE(about.has_value());
    const Geometry g = WindowGeometry(main);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    EXPECT_NEAR(about->x + about->width / 2, x + g.width / 2, 2) << "moved to " << x << "," << y;
    EXPECT_NEAR(about->y + about->height / 2, y + g.height / 2, 2) << "moved to " << x << "," << y;
  }
  alice.Stop();
}

// The link to the server lost: the cover over the main window sits exactly
// on it and shows the window dimmed (neither black nor unchanged), with no
// compositor on the display.
TEST_F(ProgramShellRoadWindows, TheDisconnectCoverDimsTheMainWindowInPlaceWithoutACompositor) {
  ASSERT_TRUE(Tool({"xprop", "-root", "_NET_WM_CM_S0"}).output.find("window id") == std::string::npos);
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "700", "200"});
  ASSERT_TRUE(WaitFor([&] {
    const Geometry g = WindowGeometry(main);
    return g.x == 700 && g.y == 200;
  }));
  const Geometry g = WindowGeometry(main);
  // The main window as it shows, once it has settled.
  std::optional<gdi::Bitmap> before;
  ASSERT_TRUE(WaitFor([&] {
    auto first = Screen();
    auto second = Screen();
    if (!first || !second || gditest::DifferingFraction(*first, *second, 0) > 0) return false;
    before = std::move(second);
    return true;
  }));

  std::set<std::string> shown;
  for (const std::string& w : ShownWindows(alice.pid())) shown.insert(w);
  stack_.Stop();
  // The cover: a new window of the main window's size.
  std::string cover;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid())) {
      const Geometry c = WindowGeometry(w);
      if (!shown.count(w) && c.width == g.width && c.height == g.height) cover = w;
    }
    return !cover.empty();
  })) << WindowList(alice.pid()) << alice.Log();
  const Geometry c = WindowGeometry(cover);
  EXPECT_EQ(c.x, g.x);
  EXPECT_EQ(c.y, g.y);

  // Points of the main window away from the banner in its middle: each as
  // it was, darkened by the cover's black at the same share, none black
  // where it was light.
  const std::vector<gdi::POINT> points{{30, 60}, {120, 300}, {120, 600}, {g.width - 60, 80},
                                       {g.width - 100, g.height - 60}, {300, g.height - 30}};
  std::optional<gdi::Bitmap> after;
  std::string why;
  const bool dimmed = WaitFor([&] {
    after = Screen();
    if (!after) return false;
    why.clear();
    for (const gdi::POINT& p : points) {
      const uint32_t was = before->GetPixel(g.x + p.x, g.y + p.y);
      const uint32_t now = after->GetPixel(g.x + p.x, g.y + p.y);
      using Channel = int (*)(uint32_t);
      const std::pair<Channel, const char*> channels[] = {{Red, "red"}, {Green, "green"}, {Blue, "blue"}};
      for (const auto& [channel, name] : channels) {
        // The cover's black at 100 of 255: 155/255 of each channel remains.
        const int expected = channel(was) * 155 / 255;
        if (std::abs(channel(now) - expected) > 6)
          why += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") " + name + " " +
                 std::to_string(channel(now)) + " for " + std::to_string(channel(was));
      }
    }
    return why.empty();
  });
  if (after) SaveShot(*after, fs::path(::testing::TempDir()), "shell-road-windows-cover");
  EXPECT_TRUE(dimmed) << why;
  alice.Stop();
}

// The windows that notices open, on a main window away from the corner:
// the group invitation's box (opened from the message pop-up over the
// tray) opens centred on the main window and stays there from its first
// showing, and the incoming-call pop-up opens over the chat host.
TEST_F(ProgramShellRoadWindows, NoticeWindowsOpenOnTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  ASSERT_NO_FATAL_FAILURE(MakeFriendsOf("alice", "carol"));
  ASSERT_NO_FATAL_FAILURE(StartPanelTray());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "400", "120"});
  ASSERT_TRUE(WaitFor([&] {
    const Geometry g = WindowGeometry(main);
    return g.x == 400 && g.y == 120;
  }));
  const Geometry g = WindowGeometry(main);
  std::string icon;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : Lines(Tool({"xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"}).output)) {
      const Geometry i = WindowGeometry(w);
      if (i.width >= 16 && i.width <= 64 && i.height <= 64) icon = w;
    }
    return !icon.empty();
  }));
  auto shownNow = [&] {
    std::set<std::string> shown;
    for (const std::string& w : ShownWindows(alice.pid())) shown.insert(w);
    return shown;
  };
  // A window of alice's that was not shown before, of at most this width.
  auto newWindow = [&](const std::set<std::string>& before, int widest) {
    std::string found;
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w) && WindowGeometry(w).width <= widest) found = w;
    return found;
  };
  // Every place the window shows at for a second: where it first showed.
  auto expectCentredFromTheStart = [&](const std::string& window, int cx, int cy, const char* what) {
    for (auto end = Clock::now() + std::chrono::seconds(1); Clock::now() < end;) {
      const Geometry w = WindowGeometry(window);
      if (w.width == 0) continue;
      ASSERT_NEAR(w.x + w.width / 2, cx, 2) << what << " at " << w.x << "," << w.y;
      ASSERT_NEAR(w.y + w.height / 2, cy, 2) << what << " at " << w.x << "," << w.y;
    }
  };

  // carol's group invitation, opened from the pop-up over the tray.
  ClientDriver carol({dir_.path() / "driver-carol-group", {}});
  ClientDriver bob({dir_.path() / "driver-bob-call", {}});
  const std::string connect = DriverConnectCommand();
  for (ClientDriver* peer : {&carol, &bob}) ASSERT_EQ(peer->Command(connect), "ok") << peer->Transcript();
  ASSERT_EQ(carol.Command("login carol " + os::HashPassword(DemoPassword("carol"))), "ok") << carol.Transcript();
  ASSERT_EQ(bob.Command("login bob " + os::HashPassword(DemoPassword("bob"))), "ok") << bob.Transcript();
  const std::string created = carol.Command("group-create 周末");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << carol.Transcript();
  ASSERT_EQ(carol.Command("group-invite " + created.substr(3) + " " + Jid("alice")), "ok") << carol.Transcript();
  // The pointer comes onto the icon from elsewhere and rests there, as a
  // hovering pointer does, until the pop-up shows; a click on its row opens
  // the invitation (again while the invitation is still on its way).
  std::set<std::string> before;
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    std::string tip;
    const Geometry i = WindowGeometry(icon);
    Tool({"xdotool", "mousemove", "10", "10"});
    for (int dy : {-1, 1})
      Tool({"xdotool", "mousemove", "--window", icon, std::to_string(i.width / 2), std::to_string(i.height / 2 + dy)});
    const bool tipShown = WaitFor(
        [&] {
          for (const std::string& w : ShownWindows(alice.pid())) {
            const Geometry t = WindowGeometry(w);
            if (t.width == 200 && t.height >= 60) tip = w;
          }
          return !tip.empty();
        },
        std::chrono::seconds(3));
    if (!tipShown) return false;
    before = shownNow();
    Click(tip, 100, 42);
    return WaitFor([&] { return !(box = newWindow(before, 600)).empty(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid()) << alice.Log();
  expectCentredFromTheStart(box, g.x + g.width / 2, g.y + g.height / 2, "the group invitation");

  // bob's call: the pop-up over the chat host.
  before = shownNow();
  ASSERT_EQ(bob.Command("video-invite " + Jid("alice") + " voice"), "ok") << bob.Transcript();
  std::string popup;
  ASSERT_TRUE(WaitFor([&] { return !(popup = newWindow(before, 600)).empty(); })) << WindowList(alice.pid());
  expectCentredFromTheStart(popup, g.x + (kChatHost.left + kChatHost.right) / 2,
                            g.y + (kChatHost.top + kChatHost.bottom) / 2, "the call pop-up");
  bob.Command("video-cancel " + Jid("alice"));
  EXPECT_EQ(bob.Finish(), 0);
  EXPECT_EQ(carol.Finish(), 0);
  alice.Stop();
}

// A desktop whose panel shows StatusNotifierItems instead of an XEmbed
// tray: the test's own session bus with a StatusNotifierWatcher on it, and
// the test as the host. The program's icon registers there with its
// picture; the host's ContextMenu opens the program's menu at the place it
// gives, and Activate brings the minimized main window back.
TEST_F(ProgramShellRoadWindows, WithoutAnXEmbedTrayTheIconIsAStatusNotifierItem) {
  const std::string address = StartSessionBus();
  ASSERT_NO_FATAL_FAILURE(StartWatcher(address));
  auto call = [&](const std::string& dest, const std::string& path, const std::string& method,
                  std::vector<std::string> args) { return BusCall(address, dest, path, method, std::move(args)); };

  Program alice(dir_.path() / "alice", "alice", display_->name(), {{"DBUS_SESSION_BUS_ADDRESS", address}});
  const std::string main = LogIn(alice, DemoPassword("alice"), 300);
  ASSERT_FALSE(main.empty());

  std::string item;
  ASSERT_TRUE(WaitFor([&] { return !(item = RegisteredItem(address)).empty(); }))
      << ReadText(dir_.path() / "watcher.txt") << alice.Log();
  const std::string itemPath = "/StatusNotifierItem";
  // Its picture: at least 16 x 16.
  const std::string pixmap = call(item, itemPath, "org.freedesktop.DBus.Properties.Get",
                                  {"org.kde.StatusNotifierItem", "IconPixmap"});
  int width = 0, height = 0;
  if (const auto at = pixmap.find("[("); at != std::string::npos)
    std::sscanf(pixmap.c_str() + at, "[(%d, %d,", &width, &height);
  EXPECT_GE(width, 16) << pixmap.substr(0, 200);
  EXPECT_GE(height, 16) << pixmap.substr(0, 200);
  // No XEmbed icon besides it.
  for (const std::string& w : Lines(Tool({"xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"}).output))
    EXPECT_GT(WindowGeometry(w).width, 64) << "an XEmbed icon shows too";

  // The menu at the host's place.
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(alice.pid())) before.insert(w);
  call(item, itemPath, "org.kde.StatusNotifierItem.ContextMenu", {"1500", "700"});
  std::string menu;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid())) {
      if (before.count(w)) continue;
      const Geometry m = WindowGeometry(w);
      if (m.height > 120 && std::abs(m.x - 1500) <= 2 && std::abs(m.y - 700) <= 2) menu = w;
    }
    return !menu.empty();
  })) << WindowList(alice.pid());
  // A press elsewhere closes it.
  Tool({"xdotool", "mousemove", "50", "1000", "click", "1"});
  EXPECT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), menu) == shown.end();
  }));

  // Activate shows the minimized main window again.
  Tool({"xdotool", "windowminimize", "--sync", main});
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), main) == shown.end();
  }));
  call(item, itemPath, "org.kde.StatusNotifierItem.Activate", {"1500", "700"});
  EXPECT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), main) != shown.end();
  })) << WindowList(alice.pid());
  alice.Stop();
  // The item goes with the program.
  EXPECT_TRUE(WaitFor([&] { return RegisteredItem(address).empty(); }));
}

// A panel that starts after the program: the icon moves to it once its
// watcher is on the bus.
TEST_F(ProgramShellRoadWindows, AWatcherThatComesLaterGetsTheIcon) {
  const std::string address = StartSessionBus();
  Program alice(dir_.path() / "alice", "alice", display_->name(), {{"DBUS_SESSION_BUS_ADDRESS", address}});
  const std::string main = LogIn(alice, DemoPassword("alice"), 300);
  ASSERT_FALSE(main.empty());
  ASSERT_NO_FATAL_FAILURE(StartWatcher(address));
  EXPECT_TRUE(WaitFor([&] { return !RegisteredItem(address).empty(); }))
      << ReadText(dir_.path() / "watcher.txt") << alice.Log();
  alice.Stop();
}

}  // namespace
