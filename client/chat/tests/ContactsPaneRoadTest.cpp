// The contacts pane against the real server (see PaneRoad.h): friend
// requests are made, accepted, refused and removed, presence is followed,
// and a chat group with its members reaches the groups tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PaneRoad.h"
#include "chat/AddFriendDlg.h"
#include "chat/FriendNoticeWnds.h"
#include "chat/FriendRequests.h"
#include "gdi/Codec.h"
#include "chat/ContactsPaneMenus.h"
#include "widgets/UserInfoDlg.h"

namespace {

using ContactsPaneRoad = panetest::PaneRoad;
using panetest::kWaitMs;

TEST_F(ContactsPaneRoad, RequestsPresenceRemovalAndAGroupReachThePane) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::string alice = Jid("10001"), bob = Jid("10002"), carol = Jid("10003");
  im::ManagerBase* root = root_;
  CWnd& frame = frame_;
  CMemberTree& friends = pane_->FriendsTree();
  CMemberTree& groupsTree = pane_->GroupsTree();
  auto& pane = pane_;
  im::AccountManager* account = account_;
  im::ContactManager* contacts = root->GetContactManager();
  im::GroupManager* groupManager = root->GetGroupManager();
  ASSERT_NE(groupManager, nullptr);
  EXPECT_NE(friends.FindItem(kMyFriendsGroup), nullptr);

  auto bobClient = Client("10002");
  auto carolClient = Client("10003");

  // Request and acceptance: the accepted friend has an item before the notice.
  // The request goes as the add-friend dialog's worker sends it: no group
  // chosen files bob under "我的好友".
  ASSERT_EQ(SendFriendRequest(root, FriendRequest{bob, "", "", "hello"}), 0);
  ASSERT_EQ(bobClient->Command("expect-event request " + alice), "ok request " + alice)
      << bobClient->Transcript();
  ASSERT_EQ(bobClient->Command("accept " + alice), "ok") << bobClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return HasNotice("4|" + bob + "|"); }));
  EXPECT_EQ(friends.GetParentId(bob), kMyFriendsGroup);

  // Presence followed: bob is online, then gone.
  ASSERT_TRUE(wtest::PumpUntil([&] { return !IsOfflineStatus(Status(friends, bob)); }));
  EXPECT_EQ(pane->Contacts().GetContactOrAdd(bob).presence, Status(friends, bob));
  ASSERT_EQ(bobClient->Command("quit"), "ok");
  bobClient->Finish();
  ASSERT_TRUE(wtest::PumpUntil([&] { return IsOfflineStatus(Status(friends, bob)); }));
  bobClient = Client("10002");
  ASSERT_TRUE(wtest::PumpUntil([&] { return !IsOfflineStatus(Status(friends, bob)); }));

  // Refusal of a request sent from the add-friend dialog: the note typed,
  // the first group offered.
  {
    CUIAddFriend dialog(frame.m_hWnd, root, pane->Contacts());
    dialog.account = carol;
    std::vector<std::string> shown;
    dialog.showText = [&](const std::string& text) { shown.push_back(text); };
    wtest::InsideLoop([&] {
      dialog.GetSkinControl(1440)->SetWindowText("  hi carol  ");
      dialog.SendMessage(ui::WM_COMMAND, 1172);
    });
    ASSERT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"添加联系人成功，请等待对方确认."});
    EXPECT_EQ(dialog.note, "hi carol");
    EXPECT_EQ(dialog.group, kMyFriendsGroup);
  }
  ASSERT_EQ(carolClient->Command("expect-event request " + alice), "ok request " + alice)
      << carolClient->Transcript();
  ASSERT_EQ(carolClient->Command("refuse " + alice), "ok") << carolClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return HasNotice("5|" + carol + "|"); }));

  // A request from someone who is not a friend becomes a notice.
  ASSERT_EQ(carolClient->Command("subscribe " + alice), "ok") << carolClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] {
    return host_.monitor.Read([&] {
      for (const ContactNotice& n : host_.notices)
        if (n.kind == NoticeFriendRequest && n.data.at(0) == carol) return true;
      return false;
    });
  }));
  // Accepted through the request's notice and its acceptance dialog, the
  // requester added back under a remark, in a group made in the dialog.
  {
    const ContactNotice request = host_.monitor.Read([&] {
      for (const ContactNotice& n : host_.notices)
        if (n.kind == NoticeFriendRequest && n.data.at(0) == carol) return n;
      return ContactNotice{};
    });
    std::vector<std::string> shown;
    pane->SetNoticeTextSink([&](const std::string& t) { shown.push_back(t); });
    pane->SetAgreeRunner([&](CUIAgreeToAddFriend& agree) {
      agree.askGroupName = [](std::string* name) {
        *name = "同学";
        return true;
      };
      wtest::InsideLoop([&] {
        agree.GetSkinControl(CUIAgreeToAddFriend::kRemark)->SetWindowText("小卡");
        agree.SendMessage(ui::WM_COMMAND, CUIAgreeToAddFriend::kNewGroup);
        agree.SendMessage(ui::WM_COMMAND, CUIAgreeToAddFriend::kConfirm);
      });
      return agree.DoModal();
    });
    ASSERT_TRUE(pane->OnMsgTip(request, false));
    auto* notify = dynamic_cast<CUIAddFriendNotify*>(pane->NoticeWindows().back().get());
    ASSERT_NE(notify, nullptr);
    notify->SendMessage(ui::WM_COMMAND, CUIAddFriendNotify::kConfirm);  // "accept and add back" is preselected
    ASSERT_TRUE(wtest::PumpUntil([&] { return notify->GetSafeHwnd() == nullptr; }));
    EXPECT_TRUE(shown.empty());
  }
  ASSERT_EQ(carolClient->Command("expect-event accepted " + alice), "ok accepted " + alice)
      << carolClient->Transcript();
  EXPECT_EQ(friends.GetParentId(carol), "同学");
  MemberTreeItem carolItem;
  ASSERT_TRUE(friends.GetMemberCopy(carol, &carolItem));
  EXPECT_EQ(carolItem.name, "小卡");
  std::map<std::string, std::string> rosterGroups;
  pane->Contacts().GetRosterGroups(rosterGroups);
  EXPECT_TRUE(std::any_of(rosterGroups.begin(), rosterGroups.end(),
                          [](const auto& entry) { return entry.second == "同学"; }));

  // A chat group: bob creates it and invites alice and carol, who accept.
  const std::string created = bobClient->Command("group-create Tea room");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << bobClient->Transcript();
  const std::string gid = created.substr(3);
  ASSERT_EQ(bobClient->Command("group-invite " + gid + " " + alice), "ok");
  ASSERT_TRUE(
      wtest::PumpUntil([&] { return HasNotice("9|" + gid + "|" + bob + "|" + alice + "|"); }));
  im::GroupInviteResult answer;
  answer.gid = im::GID(gid);
  answer.firstUser = im::UID(bob);
  answer.accepted = true;
  ASSERT_EQ(groupManager->ReplyInvitation(answer), 0);
  ASSERT_TRUE(wtest::PumpUntil([&] {
    MemberTreeItem r;
    return groupsTree.GetMemberCopy(gid, &r) && r.name == "Tea room";
  }));
  ASSERT_TRUE(wtest::PumpUntil([&] { return groupsTree.FindItem(gid + "|" + bob) != nullptr; }));
  EXPECT_TRUE(wtest::PumpUntil([&] {
    MemberTreeItem owner;
    return groupsTree.GetMemberCopy(gid + "|" + bob, &owner) && owner.admin;
  }));

  ASSERT_EQ(bobClient->Command("group-invite " + gid + " " + carol), "ok");
  ASSERT_EQ(carolClient->Command("expect-event group-invite " + gid),
            "ok group-invite " + gid + " " + bob)
      << carolClient->Transcript();
  ASSERT_EQ(carolClient->Command("group-accept " + gid + " " + bob), "ok");
  ASSERT_TRUE(wtest::PumpUntil([&] { return groupsTree.FindItem(gid + "|" + carol) != nullptr; }));
  ASSERT_TRUE(
      wtest::PumpUntil([&] { return !IsOfflineStatus(Status(groupsTree, gid + "|" + carol)); }));

  // Removal: bob leaves the friends tree.
  ASSERT_EQ(contacts->RemoveContact(im::UID(bob), u""), 0);
  ASSERT_TRUE(wtest::PumpUntil([&] { return friends.FindItem(bob) == nullptr; }));
  EXPECT_TRUE(wtest::PumpUntil([&] {
    return host_.monitor.Read([&] {
      return std::find(host_.closed.begin(), host_.closed.end(), bob) != host_.closed.end();
    });
  }));

  EXPECT_EQ(bobClient->Command("quit"), "ok");
  EXPECT_EQ(carolClient->Command("quit"), "ok");
  (void)account;
  root->Release();  // the contact manager's use
  root->Release();  // the group manager's
}

// A friend's remark, changed by the menu command and in the friend's
// personal information (opened by the profile command), is the name of the
// friend's roster item on the server and the name the trees show.
TEST_F(ContactsPaneRoad, AFriendsRemarkFromTheMenuAndFromTheProfile) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::string alice = Jid("10001"), bob = Jid("10002");
  CMemberTree& friends = pane_->FriendsTree();
  auto bobClient = Client("10002");
  ASSERT_EQ(SendFriendRequest(root_, FriendRequest{bob, "", "", "hello"}), 0);
  ASSERT_EQ(bobClient->Command("expect-event request " + alice), "ok request " + alice)
      << bobClient->Transcript();
  ASSERT_EQ(bobClient->Command("accept " + alice), "ok") << bobClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return HasNotice("4|" + bob + "|"); }));
  im::ContactManager* contacts = root_->GetContactManager();
  // The name of bob's item in the roster the server sends now.
  auto serverName = [&] {
    std::u16string name = u"(none)";
    if (contacts->RefreshRoster(kWaitMs) != 0) return name;
    im::WideRoster* roster = contacts->GetRoster();
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    for (auto& [group, items] : groups)
      for (im::WideRosterItem* item : items)
        if (item->jid() == bob) name = item->name();
    contacts->ReleaseRoster(roster);
    return name;
  };
  auto shownName = [&] {
    MemberTreeItem item;
    return friends.GetMemberCopy(bob, &item) ? item.name : std::string("(no item)");
  };
  // The remark is stored in the roster item the server pushes for bob,
  // which can come after the notice of his answer.
  auto inRoster = [&] {
    im::WideRoster* roster = contacts->GetRoster();
    if (!roster) return false;
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    bool found = false;
    for (auto& [group, items] : groups)
      for (im::WideRosterItem* item : items) found = found || item->jid() == bob;
    contacts->ReleaseRoster(roster);
    return found;
  };
  ASSERT_TRUE(wtest::PumpUntil(inRoster));

  std::vector<std::string> prompts;
  std::string typed = "老鲍";
  pane_->SetQuestions(nullptr, [&](const std::string& prompt, std::string& text) {
    prompts.push_back(prompt);
    text = typed;
    return true;
  });
  MemberTreeItem item;
  ASSERT_TRUE(friends.GetMemberCopy(bob, &item));
  pane_->OnContactCommand(kCmdRemark, item);
  ASSERT_TRUE(wtest::PumpUntil([&] { return !pane_->IsRequestRunning(); }));
  EXPECT_EQ(prompts, std::vector<std::string>{"请输入备注名称:"});
  EXPECT_EQ(shownName(), "老鲍");
  EXPECT_EQ(pane_->Contacts().GetContact(bob).remark, "老鲍");
  EXPECT_EQ(serverName(), u"老鲍");
  // The same text again sends nothing.
  ASSERT_TRUE(friends.GetMemberCopy(bob, &item));
  pane_->OnContactCommand(kCmdRemark, item);
  EXPECT_FALSE(pane_->IsRequestRunning());

  bool shown = false;
  wtest::InsideLoop([&] {
    CUIUpdateUserInfoDlg* dialog = nullptr;
    for (HWND h : ui::GetTopLevelWindows())
      if (auto* d = dynamic_cast<CUIUpdateUserInfoDlg*>(CWnd::FromHandle(h))) dialog = d;
    ASSERT_NE(dialog, nullptr);
    shown = true;
    EXPECT_FALSE(dialog->IsOwn());
    EXPECT_EQ(dialog->GetSkinControl(CUIUpdateUserInfoDlg::kAccountLine)->GetWindowText(), bob);
    LibUIDK::CSkinControl* remark = dialog->GetSkinControl(CUIUpdateUserInfoDlg::kRemark);
    EXPECT_TRUE(remark->IsWindowVisible());
    EXPECT_EQ(remark->GetWindowText(), "老鲍");
    remark->SetWindowText("小鲍");
    dialog->SendMessage(ui::WM_COMMAND, CUIUpdateUserInfoDlg::kOk, 0);
  });
  pane_->OnContactCommand(kCmdProfile, item);
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownName(), "小鲍");
  EXPECT_EQ(pane_->Contacts().GetContact(bob).remark, "小鲍");
  EXPECT_EQ(serverName(), u"小鲍");
  root_->Release();  // the contact manager's use
}

// A friend's personal information, open while the friend's new card
// arrives (bob renames himself and the card is asked for again), shows the
// new nickname without being opened again.
TEST_F(ContactsPaneRoad, AFriendsOpenProfileShowsTheCardThatArrivesMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::string alice = Jid("10001"), bob = Jid("10002");
  CMemberTree& friends = pane_->FriendsTree();
  auto bobClient = Client("10002");
  ASSERT_EQ(bobClient->Command("set-nickname 老鲍"), "ok") << bobClient->Transcript();
  ASSERT_EQ(SendFriendRequest(root_, FriendRequest{bob, "", "", "hello"}), 0);
  ASSERT_EQ(bobClient->Command("expect-event request " + alice), "ok request " + alice)
      << bobClient->Transcript();
  ASSERT_EQ(bobClient->Command("accept " + alice), "ok") << bobClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return HasNotice("4|" + bob + "|"); }));
  ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->Contacts().GetContactOrAdd(bob).nickname == "老鲍"; }));

  auto nickname = [](CUIUpdateUserInfoDlg& dialog) {
    return dialog.GetSkinControl(CUIUpdateUserInfoDlg::kNickname)->GetWindowText();
  };
  bool shown = false;
  wtest::InsideLoop([&] {
    CUIUpdateUserInfoDlg* dialog = nullptr;
    for (HWND h : ui::GetTopLevelWindows())
      if (auto* d = dynamic_cast<CUIUpdateUserInfoDlg*>(CWnd::FromHandle(h))) dialog = d;
    ASSERT_NE(dialog, nullptr);
    shown = true;
    // The card the opening asked for has come (the same name).
    ASSERT_TRUE(wtest::PumpUntil([&] { return nickname(*dialog) == "老鲍"; }));
    ASSERT_EQ(bobClient->Command("set-nickname 小鲍"), "ok") << bobClient->Transcript();
    ASSERT_TRUE(pane_->RequestVCard(bob));
    EXPECT_TRUE(wtest::PumpUntil([&] { return nickname(*dialog) == "小鲍"; })) << nickname(*dialog);
    dialog->EndDialog(2);
  });
  MemberTreeItem item;
  ASSERT_TRUE(friends.GetMemberCopy(bob, &item));
  pane_->OnContactCommand(kCmdProfile, item);
  EXPECT_TRUE(shown);
  EXPECT_EQ(bobClient->Command("quit"), "ok");
}

// The avatar service's stamp of the user's avatar, as the server answers
// the stamp query.
constexpr int64_t kServiceStamp = 1734500000;

class OwnAvatarRoad : public panetest::PaneRoad {
 protected:
  OwnAvatarRoad()
      : PaneRoad({"quorvane_accounts = { [\"10001\"] = { avatar = " + std::to_string(kServiceStamp) +
                  " } }"}) {}
};

// After an upload the pane stores the new own avatar with the stamp the
// server gives for it, so the cache does not fetch the same picture again.
TEST_F(OwnAvatarRoad, TheNewOwnAvatarIsStoredWithTheServicesStamp) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::string self = Jid("10001");
  gdi::Bitmap blue(40, 40);
  blue.Fill(0xFF2020E0);
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(gdi::EncodeImage(blue, gdi::ImageFormat::Jpeg, 90, jpeg), gdi::CodecError::None);
  pane_->OnOwnAvatarUploaded(jpeg);
  ASSERT_TRUE(wtest::PumpUntil([&] { return !pane_->IsRequestRunning(); }));
  const ContactInfo record = pane_->Contacts().GetContact(self);
  EXPECT_EQ(record.avatarStamp, kServiceStamp);
  std::ifstream stored(record.avatarPath, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stored), {}};
  EXPECT_EQ(bytes, jpeg);
}

}  // namespace
