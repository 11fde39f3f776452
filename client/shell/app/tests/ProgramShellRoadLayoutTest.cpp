// The main window's layout as a person sees it: the running Quorvane on the
// test's own X server, logged in to the development server stack through
// its login window and driven only from outside (xdotool's pointer events,
// ImageMagick's pictures of its windows). At each size the window can take
// (the normal layout's smallest, the contacts-only layout, maximised) the
// picture of the whole window matches its golden: every control whole,
// the caption buttons at the right edge, the pane's buttons at its bottom.
#include <optional>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Golden.h"
#include "ShellRoad.h"
#include "gdi/Codec.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;
using shellroad::ShellRoadTest;
using testsupport::ClientDriver;

// The caption buttons of the normal layout at the window's right edge
// (each 20 wide, 4 apart, the last 8 from the edge): maximise, the
// contacts-only layout.
gdi::POINT MaximizeButton(const Geometry& g) { return {g.width - 8 - 20 - 4 - 10, 16}; }
gdi::POINT SimpleButton(const Geometry& g) { return {g.width - 8 - 4 * 20 - 3 * 4 + 10, 16}; }

// The contacts pane (at its place in the main window) and its groups tab.
constexpr gdi::RECT kContactsPane{8, 258, 241, 722};
constexpr gdi::POINT kGroupsTab{8 + 116, 258 + 14};

class ProgramShellRoadLayout : public ShellRoadTest {
 protected:
  ProgramShellRoadLayout() : ShellRoadTest("qv-shell-layout", "shell-layout-") {}

  // A window of the program that was not shown before, of that width (0:
  // any); "" while there is none.
  std::string NewWindow(Program& program, const std::set<std::string>& before, int width = 0) {
    for (const std::string& w : ShownWindows(program.pid()))
      if (!before.count(w) && (width == 0 || WindowGeometry(w).width == width)) return w;
    return {};
  }

  std::set<std::string> Shown(Program& program) {
    const std::vector<std::string> shown = ShownWindows(program.pid());
    return {shown.begin(), shown.end()};
  }

  // The whole window matches the golden of that name.
  void ExpectWindowMatches(const std::string& window, const std::string& golden) {
    const Geometry g = WindowGeometry(window);
    ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
        window, gdi::RECT{0, 0, g.width, g.height}, {}, fs::path(QV_GOLDEN_DIR) / golden,
        dir_.path() / "shot.png", 3));
  }
};

TEST_F(ProgramShellRoadLayout, NoControlIsCutAtTheSmallestAndTheMaximisedSize) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "100", "100"});

  // The normal layout at its smallest size (the size it opens with).
  ExpectWindowMatches(main, "layout_normal.png");
  // The groups tab with its tool bar and its create button.
  // The chosen tab's blue foot shows under 群组; a click a loaded machine
  // lost is made again, but only after a while: a second click on its way
  // would do nothing more.
  std::optional<Clock::time_point> clicked;
  ASSERT_TRUE(WaitFor([&] {
    if (auto shot = Capture(main, dir_.path() / "groups-tab.png")) {
      for (int y = kContactsPane.top + 20; y < kContactsPane.top + 28; ++y) {
        const uint32_t p = shot->GetPixel(kGroupsTab.x, y);
        if (Blue(p) > Red(p) + 60) return true;
      }
    }
    if (!clicked || Clock::now() - *clicked > std::chrono::seconds(5)) {
      Click(main, kGroupsTab.x, kGroupsTab.y);
      clicked = Clock::now();
    }
    return false;
  })) << "the groups tab does not open";
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(main, kContactsPane, {},
                                                    fs::path(QV_GOLDEN_DIR) / "layout_groups_tab.png",
                                                    dir_.path() / "shot.png", 3));

  // Maximised by its caption button: the work area, the screen above the
  // panel.
  Geometry g = WindowGeometry(main);
  const Geometry area = WorkArea();
  ASSERT_EQ(area.width, 1920);
  ASSERT_EQ(area.height, 1080 - testsupport::kDesktopTrayHeight);
  Click(main, MaximizeButton(g).x, MaximizeButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.x == area.x && g.y == area.y && g.width == area.width && g.height == area.height;
  })) << WindowList(alice.pid());
  ExpectWindowMatches(main, "layout_maximized.png");

  // Restored by the same button, then the contacts-only layout (the pane
  // shows the tab last chosen).
  Click(main, MaximizeButton(g).x, MaximizeButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.width == kMainWidth && g.height == kMainHeight;
  })) << WindowList(alice.pid());
  Click(main, SimpleButton(g).x, SimpleButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.width == 249 && g.height == kMainHeight;
  })) << WindowList(alice.pid());
  ExpectWindowMatches(main, "layout_simple.png");

  alice.Stop();
}

// The personal information dialog of a friend shows the friend's card as
// the server has it now: alice's program knows bob as "Bob One" from her
// login; bob renames himself "Bob Two"; the dialog that alice opens from
// bob's row asks for his card and shows "Bob Two", whether the card comes
// before it has filled its fields from the cache or after (then it fills
// them again; the pane's tests make the card come after).
TEST_F(ProgramShellRoadLayout, AFriendsInformationShowsTheCardThatArrivesWhileItIsOpen) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  ClientDriver bob({dir_.path() / "driver-bob-card", {}});
  ASSERT_EQ(bob.Command("connect 127.0.0.1 " + std::to_string(gatePort_) + " " + domain_ + " " +
                        ca_.string()),
            "ok")
      << bob.Transcript();
  ASSERT_EQ(bob.Command("login bob " + os::HashPassword(DemoPassword("bob"))), "ok") << bob.Transcript();
  ASSERT_EQ(bob.Command("set-nickname Bob One"), "ok") << bob.Transcript();

  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  // The friends group opened; bob's row names him by the card alice's
  // program fetched after the login.
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(main, dir_.path() / "tree.png");
    if (!shot) return false;
    // While the friends group is closed, the next group's dark arrow stands
    // where bob's row will be; once it is open, his avatar is drawn left of
    // his name.
    if ((shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) < 0x90) {
      Click(main, kGroupArrow.x, kGroupArrow.y);
      return false;
    }
    for (int y = kFirstFriend.y - 10; y < kFirstFriend.y + 10; ++y)
      for (int x = kFirstFriend.x - 50; x < kFirstFriend.x - 25; ++x)
        if ((shot->GetPixel(x, y) & 0xFF) < 0x90) return true;
    return false;
  })) << alice.Log() << WindowList(alice.pid());
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
      main, gdi::RECT{kFirstFriend.x - 20, kFirstFriend.y - 12, kFirstFriend.x + 120, kFirstFriend.y + 12},
      {}, fs::path(QV_GOLDEN_DIR) / "userinfo_row_bob_one.png", dir_.path() / "shot.png", 30));

  ASSERT_EQ(bob.Command("set-nickname Bob Two"), "ok") << bob.Transcript();

  // bob's menu, its last row "查看资料" (rows 25 high inside a 4-pixel
  // bottom frame).
  std::set<std::string> before = Shown(alice);
  std::string menu;
  ASSERT_TRUE(WaitFor([&] {
    Tool({"xdotool", "mousemove", "--window", main, std::to_string(kFirstFriend.x),
          std::to_string(kFirstFriend.y), "click", "3"});
    return WaitFor([&] { return !(menu = NewWindow(alice, before)).empty(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid());
  const Geometry m = WindowGeometry(menu);
  before = Shown(alice);
  Click(menu, m.width / 2, m.height - 4 - 12);
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] { return !(dialog = NewWindow(alice, before, 420)).empty(); }))
      << WindowList(alice.pid()) << alice.Log();
  // The nickname field shows the new card.
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(dialog, gdi::RECT{84, 70, 300, 92}, {},
                                                    fs::path(QV_GOLDEN_DIR) / "userinfo_nickname_bob_two.png",
                                                    dir_.path() / "shot.png", 3));
  Key("Escape");
  EXPECT_EQ(bob.Finish(), 0);
  alice.Stop();
}

// The login form's presence picker: "离开" chosen from its menu before the
// login is the presence the main window's own-user panel shows after it.
TEST_F(ProgramShellRoadLayout, ThePresenceChosenOnTheLoginFormIsTheOneLoggedInWith) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  alice.Start(gatePort_, ca_);
  const std::string login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());
  // The picker (at (130, 154) of the form, the form at (1, 140)) shows
  // "在线"; its menu's second row (rows 25 high below a 1-pixel frame) is
  // "离开".
  const gdi::RECT picker{1 + 130, 140 + 154, 1 + 240, 140 + 174};
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(login, picker, {},
                                                    fs::path(QV_GOLDEN_DIR) / "login_presence_online.png",
                                                    dir_.path() / "shot.png", 3));
  std::set<std::string> before = Shown(alice);
  std::string menu;
  ASSERT_TRUE(WaitFor([&] {
    Click(login, picker.left + 20, picker.top + 10);
    return WaitFor([&] { return !(menu = NewWindow(alice, before)).empty(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid());
  Click(menu, WindowGeometry(menu).width / 2, 1 + 25 + 12);
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(login, picker, {},
                                                    fs::path(QV_GOLDEN_DIR) / "login_presence_away.png",
                                                    dir_.path() / "shot.png", 3));

  ClickToFocus(login, kPasswordField.x, kPasswordField.y);
  Type(DemoPassword("alice"));
  Click(login, kLoginButton.x, kLoginButton.y);
  const std::string main = MainWindowOf(alice);
  ASSERT_FALSE(main.empty());
  // The own-user panel's presence button (at (8, 8) of the panel, the
  // panel at (8, 58)) says "离开" with its picture.
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(main, gdi::RECT{8 + 8, 58 + 8, 8 + 88, 58 + 30}, {},
                                                    fs::path(QV_GOLDEN_DIR) / "panel_presence_away.png",
                                                    dir_.path() / "shot.png", 3));
  alice.Stop();
}

// The login form's remembered accounts: alice logs in once with "记住账号"
// and "记住密码" ticked; the program started again for another account
// offers hers in the list under the account box, and choosing it fills the
// form so that the login needs no typing.
TEST_F(ProgramShellRoadLayout, ARememberedAccountIsChosenFromTheListUnderTheAccountBox) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const gdi::POINT rememberAccount{1 + 28, 140 + 138}, rememberPassword{1 + 138, 140 + 138};
  const gdi::POINT accountList{1 + 228, 140 + 44};
  alice.Start(gatePort_, ca_, 1);
  std::string login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());
  ClickToFocus(login, rememberAccount.x, rememberAccount.y);
  Click(login, rememberPassword.x, rememberPassword.y);
  Click(login, kPasswordField.x, kPasswordField.y);
  Type(DemoPassword("alice"));
  Click(login, kLoginButton.x, kLoginButton.y);
  ASSERT_FALSE(MainWindowOf(alice).empty());
  alice.Stop();

  // Started for carol's account; carol's password is never typed.
  alice.SetAccount("carol@example.org");
  alice.Start(gatePort_, ca_, 2);
  login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());
  std::set<std::string> before = Shown(alice);
  std::string list;
  ASSERT_TRUE(WaitFor([&] {
    Click(login, accountList.x, accountList.y);
    return WaitFor([&] { return !(list = NewWindow(alice, before)).empty(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid());
  // Its only row, alice's account, under the account box.
  const Geometry l = WindowGeometry(list);
  const Geometry w = WindowGeometry(login);
  EXPECT_NEAR(l.x, w.x + 1 + 20, 2);
  EXPECT_NEAR(l.y, w.y + 140 + 58, 2);
  Click(list, l.width / 2, 1 + 12);
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(login, gdi::RECT{1 + 20, 140 + 30, 1 + 240, 140 + 116}, {},
                                                    fs::path(QV_GOLDEN_DIR) / "login_remembered_alice.png",
                                                    dir_.path() / "shot.png", 3));
  Click(login, kLoginButton.x, kLoginButton.y);
  ASSERT_FALSE(MainWindowOf(alice).empty());
  alice.Stop();
}

}  // namespace
