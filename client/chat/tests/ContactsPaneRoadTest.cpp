// The contacts pane against the real server: this process is 10001 with the
// IM library and the pane (on the headless window backend), 10002 and 10003
// are IM libraries in client-driver processes, all through the gateway to
// Prosody with the group service as its component. Friend requests are
// made, accepted, refused and removed, presence is followed, and a chat
// group with its members reaches the groups tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FakeManagers.h"
#include "WidgetTestSupport.h"
#include "chat/AddFriendDlg.h"
#include "chat/FriendRequests.h"
#include "chat/MainMemberListPane.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/GroupServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

constexpr int kWaitMs = 20000;  // only bounds a hang

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class ContactsPaneRoad : public ::testing::Test {
 protected:
  ContactsPaneRoad() : server_(Options()), gate_(server_.c2s_port()), groups_(server_) {
    for (const char* user : {"10001", "10002", "10003"}) server_.CreateAccount(user, Digest(user));
  }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.component_domain = "group.localhost";
    options.extra_modules = {"quorvane_auth", "quorvane_contact", "private"};
    return options;
  }
  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  std::unique_ptr<testsupport::ClientDriver> Client(const std::string& user) {
    auto client = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / user, {}});
    EXPECT_EQ(client->Command("connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                              server_.domain() + " " + server_.ca_cert_path().string()),
              "ok")
        << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user)), "ok") << client->Transcript();
    return client;
  }

  // The friends or groups tree item's status, -1 without an item.
  int Status(CMemberTree& tree, const std::string& id) {
    MemberTreeItem r;
    return tree.GetMemberCopy(id, &r) ? r.status : -1;
  }
  bool HasNotice(const std::string& id) {
    return host_.monitor.Read([&] {
      for (const ContactNotice& n : host_.notices)
        if (n.id == id) return true;
      return false;
    });
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
  testsupport::GroupServiceProcess groups_;
  panetest::Host host_;
};

TEST_F(ContactsPaneRoad, RequestsPresenceRemovalAndAGroupReachThePane) {
  setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
  wtest::LoadSkin();
  const std::string alice = Jid("10001"), bob = Jid("10002"), carol = Jid("10003");

  im::protocol::SetImDomain(server_.domain());
  im::ClientSettings settings;
  settings.caCerts = {server_.ca_cert_path().string()};
  settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
  im::SetClientSettings(settings);
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  host_.root = root;
  host_.self = alice;
  host_.skin = QV_SKIN_DIR;

  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main",
                             ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 278, 480}, nullptr, 0));
  auto pane = std::make_unique<CUIMainMemberListPane>(host_);
  ASSERT_TRUE(pane->Create(frame.m_hWnd, gdi::RECT{0, 0, 278, 480}));
  CMemberTree& friends = pane->FriendsTree();
  CMemberTree& groupsTree = pane->GroupsTree();

  im::AccountManager* account = root->GetAccountManager();
  im::ContactManager* contacts = root->GetContactManager();
  im::GroupManager* groupManager = root->GetGroupManager();
  ASSERT_NE(groupManager, nullptr);
  ASSERT_EQ(root->Connect("127.0.0.1", gate_.port(), kWaitMs), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID(alice), Digest("10001"), im::OnlineStatusAvailable, u"", "windows");
  ASSERT_EQ(account->Login(login, kWaitMs), 0);
  // The roster arrives and the timer's reload builds the friends tree.
  ASSERT_TRUE(wtest::PumpUntil([&] { return pane->IsRosterLoaded(); }));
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
  // Accepted as the request notice's acceptance does when the requester is
  // added back: under a remark, in a group that did not exist yet.
  ASSERT_EQ(AcceptFriendRequest(root, FriendRequest{carol, "小卡", "同学", ""}, true), 0);
  pane->AddFriendToGroup(carol, "同学", "小卡");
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
  pane->StopWorkers();
  account->Logout(true);
  root->Release();
  root->Release();
  root->Release();
  pane.reset();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
