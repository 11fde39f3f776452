// The contacts pane drawn on the X server: the friends tree with its roster
// groups, presence markers, device marks and avatars, and the groups tab with
// a chat group and its members, each compared with a golden picture.
#include <gtest/gtest.h>

#include <cstdio>

#include "PaneFixture.h"
#include "shell/TextConvert.h"

namespace {

class ContactsPaneX11 : public panetest::PaneFixture {
 protected:
  gdi::Bitmap Shot() {
    wtest::PumpAll();
    ui::UpdateWindow(frame_.m_hWnd);
    for (HWND c : ui::GetChildren(frame_.m_hWnd)) ui::UpdateWindow(c);
    for (HWND c : ui::GetChildren(pane_->m_hWnd)) ui::UpdateWindow(c);
    std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(frame_.m_hWnd);
    return shot ? std::move(*shot) : gdi::Bitmap();
  }
};

TEST_F(ContactsPaneX11, FriendsAndGroupsWithPresenceAndAvatarsMatchGolden) {
  LoadRoster({{"zhangsan@localhost", AnsiToWide("张三"), {AnsiToWide("我的好友")}},
              {"lisi@localhost", AnsiToWide("李四"), {AnsiToWide("我的好友")}},
              {"wangwu@localhost", AnsiToWide("王五"), {AnsiToWide("我的好友")}},
              {"zhaoliu@localhost", AnsiToWide("赵六"), {AnsiToWide("同事")}},
              {"eve@localhost", u"", {im::kStrangersGroup}}});
  Presence("zhangsan@localhost", 1, "windows");
  Presence("lisi@localhost", 3, "android");
  Presence("zhaoliu@localhost", 4, "ipad");
  Settle(3);
  // The first group opens with a click, as the user would open it.
  gdi::RECT row{};
  ASSERT_TRUE(pane_->FriendsTree().GetItemRect(pane_->FriendsTree().FindItem("我的好友"), &row));
  pane_->FriendsTree().SendMessage(ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(120, row.top + 5));
  pane_->FriendsTree().SendMessage(ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(120, row.top + 5));
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kSortTimer, 0);
  EXPECT_TRUE(wtest::MatchesGolden(Shot(), "contacts_pane_friends.png"));

  pane_->OnGroupAdded(im::Group(im::GID(301)));
  pane_->OnGroupUpdated(im::Group(im::GID(301), AnsiToWide("周末羽毛球"), u"", u"", u""));
  im::GroupMember owner(im::GID(301), im::UID("zhangsan@localhost"), u"", im::GroupRoleOwner);
  owner.SetShow(im::OnlineStatusAvailable);
  owner.SetResource("windows");
  im::GroupMember member(im::GID(301), im::UID("wangwu@localhost"), AnsiToWide("小王"), im::GroupRoleMember);
  member.SetShow(im::OnlineStatusUnavailable);
  pane_->OnMemberUpdated(owner);
  pane_->OnMemberUpdated(member);
  Settle(4);
  pane_->SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(CUIMainMemberListPane::kGroupsTab, 0), 0);
  CMemberTree& groups = pane_->GroupsTree();
  groups.Expand(groups.FindItem("301"), LibUIDK::TVE_EXPAND);
  groups.SortChildren(groups.FindItem("301"));
  EXPECT_TRUE(wtest::MatchesGolden(Shot(), "contacts_pane_groups.png"));
}

// More friends than the pane's height: the friends tree shows the skin's
// scroll bar along its right edge, drawn from the skin's pictures, and its
// down arrow scrolls the tree by one row.
TEST_F(ContactsPaneX11, ALongFriendsListGetsTheSkinsScrollBar) {
  std::vector<panetest::Roster::Entry> roster;
  for (int i = 0; i < 30; ++i) {
    char account[32];
    std::snprintf(account, sizeof account, "friend%02d@localhost", i);
    roster.push_back({account, u"", {AnsiToWide("我的好友")}});
  }
  LoadRoster(roster);
  Settle(0);
  CMemberTree& tree = pane_->FriendsTree();
  tree.Expand(tree.FindItem("我的好友"), LibUIDK::TVE_EXPAND);
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kSortTimer, 0);
  gdi::Bitmap shot = Shot();
  LibUIDK::CSkinScrollBar* bar = tree.GetSkinScrollBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->IsWindowVisible());
  EXPECT_EQ(bar->GetThickness(), 19);  // the skin's pictures are loaded
  gdi::RECT row{};
  ASSERT_TRUE(tree.GetItemRect(tree.FindItem("我的好友"), &row));
  EXPECT_EQ(row.right, tree.GetClientRect().right - 19);
  EXPECT_TRUE(wtest::MatchesGolden(shot, "contacts_pane_scroll_bar.png"));

  gdi::RECT down = bar->PartRect(LibUIDK::CSkinScrollBar::kSecondArrow);
  LPARAM at = ui::MAKELPARAM(down.left + 5, down.top + 5);
  bar->SendMessage(ui::WM_LBUTTONDOWN, 0, at);
  bar->SendMessage(ui::WM_LBUTTONUP, 0, at);
  EXPECT_EQ(tree.GetScrollOffset(), 26);
}

}  // namespace
