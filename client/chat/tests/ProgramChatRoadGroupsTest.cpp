// A group as both its members meet it: alice's and bob's running programs
// side by side on the test's own X server, with a system tray, logged in
// through their login windows; both have nicknames. alice makes a group
// from the groups tab, invites bob from its menu, and bob accepts the
// invitation from his program; then both programs' group rows show the same
// count of members online, a line bob says in the group shows his
// nickname in alice's group chat, and alice's answer shows hers (the
// group's maker's) in bob's.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChatRoad.h"
#include "Golden.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/Process.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;
using testsupport::ClientDriver;
using testsupport::ProcessGuard;
using namespace chatroad;

constexpr gdi::POINT kGroupsTab{117, 271};
constexpr gdi::POINT kEmptyTree{120, 600};
constexpr int kCreateWidth = 360, kCreateHeight = 300;
constexpr gdi::POINT kCreateName{200, 79};
constexpr gdi::POINT kCreateConfirm{210, 275};
// The first row of the groups tab's tree: a group's name and its count.
constexpr gdi::RECT kGroupRow{30, 347, 200, 368};
constexpr gdi::RECT kTabs{8, 262, 240, 282};   // 联系人, 群组, 会议
constexpr gdi::POINT kTreeMenuCreate{40, 12};  // "创建群组" in the empty tree's menu
constexpr gdi::POINT kGroupRowMenuInvite{40, 60};  // "邀请好友入群" in the row's menu
// The invite dialog: the friends group's box (all its members), 确定.
constexpr int kInviteWidth = 460, kInviteHeight = 400;
constexpr gdi::POINT kInviteFriends{50, 76};
constexpr gdi::POINT kInviteConfirm{310, 372};
// The invitation notice: 发送.
constexpr int kNoticeWidth = 360, kNoticeHeight = 280;
constexpr gdi::POINT kNoticeSend{207, 253};
// The chat window's input box; the first line of its message view (the
// sender's picture and name, the text and its time).
constexpr gdi::POINT kInput{259 + 230, 578 + 80};
constexpr gdi::RECT kFirstLine{260, 225, 640, 285};
constexpr gdi::RECT kFirstLineTime{186, 0, 380, 25};  // in kFirstLine
// The second line, and its time beside a short text.
constexpr gdi::RECT kSecondLine{260, 295, 640, 355};
constexpr gdi::RECT kSecondLineTime{150, 0, 380, 25};  // in kSecondLine

class ProgramChatRoadGroups : public ChatRoadTest {
 protected:
  ProgramChatRoadGroups() : ChatRoadTest("qv-program-groups") {}

  // The account's own nickname stored on the server.
  void SetNickname(const std::string& user, const std::string& nickname) {
    auto driver = LoggedInDriver(user, "nick-" + user);
    ASSERT_EQ(driver->Command("set-nickname " + nickname), "ok") << driver->Transcript();
    EXPECT_EQ(driver->Finish(), 0);
  }

  // The groups tab of the program's main window.
  void OpenGroupsTab(const std::string& main) {
    ClickToFocus(main, kMainQuietSpot.x, kMainQuietSpot.y);
    Click(main, kGroupsTab.x, kGroupsTab.y);
  }

  // The menu that a right click at the place opens: clicks its entry at y.
  bool MenuEntry(Program& program, const std::string& main, gdi::POINT at, int entryY) {
    const Geometry m = WindowGeometry(main);
    Tool({"xdotool", "mousemove", "--window", main, std::to_string(at.x), std::to_string(at.y),
          "click", "3"});
    return WaitFor(
        [&] {
          for (const std::string& w : ShownWindows(program.pid())) {
            const Geometry g = WindowGeometry(w);
            if (w != main && g.x == m.x + at.x && g.y == m.y + at.y) {
              Click(w, 40, entryY);
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(5));
  }
};

TEST_F(ProgramChatRoadGroups, BothMembersOfANewGroupSeeTheSameCountAndEachOthersNicknames) {
  ASSERT_NO_FATAL_FAILURE(SetNickname("alice", "Alice Liddell"));
  ASSERT_NO_FATAL_FAILURE(SetNickname("bob", "Bobby Tables"));
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string aliceMain = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(aliceMain.empty());
  std::vector<std::string> aliceIcons;
  ASSERT_TRUE(WaitFor([&] {
    aliceIcons = TrayIcons();
    return !aliceIcons.empty();
  }));
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string bobMain = LogIn(bob, "bob12345", 1000, 1);
  ASSERT_FALSE(bobMain.empty());

  // alice makes the group from the empty groups tab's menu.
  std::optional<gdi::Bitmap> emptyRow;
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    dialog = ShownWindowOfSize(alice.pid(), kCreateWidth, kCreateHeight);
    if (!dialog.empty()) return true;
    OpenGroupsTab(aliceMain);
    emptyRow = Look(aliceMain, kGroupRow);
    MenuEntry(alice, aliceMain, kEmptyTree, kTreeMenuCreate.y);
    return false;
  })) << WindowList(alice.pid());
  ClickToFocus(dialog, kCreateName.x, kCreateName.y);
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--window", dialog, std::to_string(kCreateName.x),
                  std::to_string(kCreateName.y), "click", "1", "type", "--delay", "1", "weekend"})
                .exit_code,
            0);
  Click(dialog, kCreateConfirm.x, kCreateConfirm.y);
  ASSERT_TRUE(WaitFor([&] {
    return ShownWindowOfSize(alice.pid(), kCreateWidth, kCreateHeight).empty();
  })) << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] {
    auto row = Look(aliceMain, kGroupRow);
    return row && gditest::DifferingFraction(*row, *emptyRow, 40) > 0.01;
  })) << "the new group does not show";

  // alice invites bob from the group row's menu, checking the friends group.
  std::string invite;
  ASSERT_TRUE(WaitFor([&] {
    invite = ShownWindowOfSize(alice.pid(), kInviteWidth, kInviteHeight);
    if (invite.empty())
      MenuEntry(alice, aliceMain, {kGroupRow.left + 50, (kGroupRow.top + kGroupRow.bottom) / 2},
                kGroupRowMenuInvite.y);
    return !invite.empty();
  })) << WindowList(alice.pid());
  const std::optional<gdi::Bitmap> unchecked = Look(invite, std::nullopt);
  ASSERT_TRUE(unchecked.has_value());
  // Bob shows among the chosen (the list on the right).
  constexpr gdi::RECT kChosenFirst{240, 64, 444, 90};
  const auto chosen = [&] {
    auto now = Look(invite, std::nullopt);
    return now && gditest::DifferingFraction(now->CloneRect(kChosenFirst),
                                             unchecked->CloneRect(kChosenFirst), 40) > 0.02;
  };
  ASSERT_TRUE(WaitFor([&] {
    // Clicked again only when a click did not take (a second would uncheck).
    if (chosen()) return true;
    Click(invite, kInviteFriends.x, kInviteFriends.y);
    return WaitFor(chosen, std::chrono::seconds(3));
  })) << "bob is not chosen";
  Click(invite, kInviteConfirm.x, kInviteConfirm.y);
  ASSERT_TRUE(WaitFor(
      [&] { return ShownWindowOfSize(alice.pid(), kInviteWidth, kInviteHeight).empty(); }))
      << WindowList(alice.pid());

  // bob opens the invitation from the pop-up over his tray icon.
  std::string icon;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : TrayIcons())
      if (std::find(aliceIcons.begin(), aliceIcons.end(), w) == aliceIcons.end()) icon = w;
    return !icon.empty();
  })) << Tool({"xdotool", "search", "--name", "Quorvane"}).output;
  const std::string tip = ShowMsgTip(bob, icon);
  ASSERT_FALSE(tip.empty()) << WindowList(bob.pid());
  Click(tip, kMsgTipFirstRow.x, kMsgTipFirstRow.y);
  Tool({"xdotool", "mousemove", "600", "900"});
  std::string notice;
  ASSERT_TRUE(WaitFor([&] {
    notice = ShownWindowOfSize(bob.pid(), kNoticeWidth, kNoticeHeight);
    return !notice.empty();
  })) << WindowList(bob.pid());
  // "同意加入" is chosen: 发送.
  Click(notice, kNoticeSend.x, kNoticeSend.y);
  ASSERT_TRUE(
      WaitFor([&] { return ShownWindowOfSize(bob.pid(), kNoticeWidth, kNoticeHeight).empty(); }))
      << WindowList(bob.pid());
  // bob's groups tab, its tabs as alice's show them.
  ASSERT_TRUE(WaitFor([&] {
    OpenGroupsTab(bobMain);
    auto mine = Look(bobMain, kTabs);
    auto hers = Look(aliceMain, kTabs);
    return mine && hers && gditest::DifferingFraction(*mine, *hers, 0) == 0;
  })) << "bob's groups tab does not open";

  // Both rows read "weekend [2/2]": the same picture, alice's and bob's.
  Tool({"xdotool", "mousemove", "600", "900"});
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(aliceMain, kGroupRow, {},
                                                    fs::path(QV_GOLDEN_DIR) / "group-row-2-of-2.png",
                                                    dir_.path() / "alice-row.png", 5));
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(bobMain, kGroupRow, {},
                                                    fs::path(QV_GOLDEN_DIR) / "group-row-2-of-2.png",
                                                    dir_.path() / "bob-row.png", 5));

  // Both open the group's chat from its row; bob says a line.
  for (const std::string& main : {aliceMain, bobMain}) {
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "open.png");
      if (!shot) return false;
      // The chat window's light background instead of the empty host's dark.
      if ((shot->GetPixel(kChatHost.left + 300, kChatHost.top + 400) & 0xFF) > 0xC0) return true;
      ClickToFocus(main, kMainQuietSpot.x, kMainQuietSpot.y);
      Click(main, kGroupRow.left + 50, (kGroupRow.top + kGroupRow.bottom) / 2, 2);
      return false;
    })) << "no group chat";
  }
  ClickToFocus(bobMain, kInput.x, kInput.y);
  Type("hello group");
  Key("Return");
  // alice's chat shows the line under bob's nickname (the time beside the
  // text masked).
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(aliceMain, kFirstLine, {kFirstLineTime},
                                                    fs::path(QV_GOLDEN_DIR) / "group-line-nickname.png",
                                                    dir_.path() / "alice-line.png", 5));

  // alice, who made the group, answers; bob's chat shows her line, under
  // his own, with her nickname (the time beside the text masked).
  ClickToFocus(aliceMain, kInput.x, kInput.y);
  Type("hi bob");
  Key("Return");
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(bobMain, kSecondLine, {kSecondLineTime},
                                                    fs::path(QV_GOLDEN_DIR) / "group-line-owner-nickname.png",
                                                    dir_.path() / "bob-line.png", 5));
}

}  // namespace
