// The contacts pane drawn on the X server: the friends tree with its roster
// groups, presence markers, device marks and avatars, and the groups tab with
// a chat group and its members, each compared with a golden picture.
#include <gtest/gtest.h>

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

}  // namespace
