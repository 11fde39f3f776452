// The contacts pane over scripted IM managers: the friends tree built from
// roster tables, presence across the trees, friend requests and their
// notices, chat and group events, notices acted on, conversations opened,
// the local search, the tool bar and the stop sequence. The library's
// threads are played by threads of the test; the pane window runs on the
// test's thread, which pumps its messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "PaneFixture.h"
#include "chat/AddFriendDlg.h"
#include "chat/ContactsPaneMenus.h"
#include "chat/FriendNoticeWnds.h"
#include "chat/MainMemberListPane.h"
#include "shell/TextConvert.h"
#include "testsupport/TempDir.h"

namespace {

using panetest::Roster;

std::u16string W(const std::string& s) { return AnsiToWide(s); }

im::GroupMember MemberOf(int64_t gid, const std::string& account, const std::u16string& nick,
                         im::GroupRole role, im::OnlineStatus show,
                         const std::string& resource = "windows") {
  im::GroupMember m(im::GID(gid), im::UID(account), nick, role);
  m.SetShow(show);
  m.SetResource(resource);
  return m;
}

using ContactsPaneTest = panetest::PaneFixture;

TEST_F(ContactsPaneTest, RosterTablesBuildTheFriendsTree) {
  struct Case {
    const char* what;
    std::vector<Roster::Entry> roster;
    std::vector<std::string> topLevel;
    std::map<std::string, std::string> groupTable;
  };
  const Case cases[] = {
      {"only the empty strangers group",
       {},
       {kMyFriendsGroup, kStrangersGroupName},
       {{"1", kStrangersGroupName}, {"2", kMyFriendsGroup}}},
      {"one group that sorts before Strangers",
       {{"bob@localhost", u"Bob", {u"Family"}}},
       {"Family", kStrangersGroupName},
       {{"1", "Family"}, {"2", kStrangersGroupName}}},
      {"a contact without a group stands in the default group",
       {{"bob@localhost", u"Bob", {}}, {"eve@localhost", u"", {im::kStrangersGroup}}},
       {kMyFriendsGroup, kStrangersGroupName},
       {{"1", kMyFriendsGroup}, {"2", kStrangersGroupName}}},
  };
  for (const Case& c : cases) {
    pane_->FriendsTree().RemoveAll();
    LoadRoster(c.roster);
    std::vector<std::string> top = pane_->FriendsTree().GetChildIds("");
    EXPECT_EQ(top, c.topLevel) << c.what;
    std::map<std::string, std::string> table;
    pane_->Contacts().GetRosterGroups(table);
    for (const auto& [key, name] : c.groupTable)
      EXPECT_EQ(table[key], name) << c.what << " " << key;
  }
  EXPECT_TRUE(pane_->IsRosterLoaded());
}

TEST_F(ContactsPaneTest, AContactInTwoGroupsIsShownOnceAndReloadsAddNothing) {
  std::vector<Roster::Entry> roster = {{"bob@localhost", u"Bob", {u"Family", u"Work"}},
                                       {"carol@localhost", u"", {u"Work"}}};
  LoadRoster(roster);
  LoadRoster(roster);
  CMemberTree& tree = pane_->FriendsTree();
  EXPECT_EQ(tree.GetChildIds("Family"), std::vector<std::string>{"bob@localhost"});
  EXPECT_EQ(tree.GetChildIds("Work"), std::vector<std::string>{"carol@localhost"});
  EXPECT_EQ(tree.GetChildIds(""),
            (std::vector<std::string>{"Family", "Work", kStrangersGroupName}));
  MemberTreeItem bob, carol;
  ASSERT_TRUE(tree.GetMemberCopy("bob@localhost", &bob));
  ASSERT_TRUE(tree.GetMemberCopy("carol@localhost", &carol));
  EXPECT_EQ(bob.name, "Bob");
  EXPECT_EQ(bob.buttons, (std::vector<int32_t>{0, 1}));
  // Without a roster name the cached nickname shows (empty for a new account).
  EXPECT_EQ(carol.name, pane_->Contacts().GetContactOrAdd("carol@localhost").nickname);
  EXPECT_EQ(pane_->Contacts().GetContactOrAdd("bob@localhost").remark, "Bob");
}

TEST_F(ContactsPaneTest, PresenceReachesEveryTreeAndTheCache) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  for (int64_t gid : {101, 102, 103}) {
    pane_->OnGroupAdded(im::Group(im::GID(gid)));
    pane_->OnMemberUpdated(
        MemberOf(gid, "bob@localhost", u"b", im::GroupRoleMember, im::OnlineStatusUnavailable));
  }
  Settle(6);
  Presence("bob@localhost", 3);
  Settle(1);
  MemberTreeItem r;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("bob@localhost", &r));
  EXPECT_EQ(r.status, 3);
  for (const char* gid : {"101", "102", "103"}) {
    ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy(std::string(gid) + "|bob@localhost", &r));
    EXPECT_EQ(r.status, 3) << gid;
  }
  EXPECT_EQ(pane_->Contacts().GetContactOrAdd("bob@localhost").presence, 3);
  EXPECT_EQ(pane_->FriendsTree().FindMember("Family")->onlineChildCount, 1u);
  // Someone outside the roster: only the cache learns it.
  pane_->OnNonRosterPresence(im::UID("dave@localhost"), "android", 1, u"");
  Settle(1);
  EXPECT_EQ(pane_->Contacts().GetContactOrAdd("dave@localhost").presence, 1);
  EXPECT_EQ(pane_->FriendsTree().FindItem("dave@localhost"), nullptr);
}

TEST_F(ContactsPaneTest, FriendRequestsRaiseNoticesWithEscapedIds) {
  LoadRoster(
      {{"bob@localhost", u"Bob", {u"Family"}}, {"eve@localhost", u"", {im::kStrangersGroup}}});
  struct Case {
    std::string from;
    int kind;
    std::string note;
    std::string id;  // "" no notice
    NoticeKind notice;
  };
  const Case cases[] = {
      {"dave@localhost", 1, "hi", "3|dave@localhost|hi", NoticeFriendRequest},
      {"dave@localhost", 1, "a|b\\c", "3|dave@localhost|a\\|b\\\\c", NoticeFriendRequest},
      {"dave@localhost", 1, "two\nlines", "3|dave@localhost|two lines", NoticeFriendRequest},
      {"dave@localhost", 3, "no", "5|dave@localhost|no", NoticeFriendRefused},
      // Someone who only sees the user's presence is asked about, not let in.
      {"eve@localhost", 1, "", "3|eve@localhost|", NoticeFriendRequest},
  };
  for (const Case& c : cases) {
    int kind = c.kind;
    host_.monitor.Update([&] { host_.notices.clear(); });
    pane_->OnSubscription(im::UID(c.from), kind, W(c.note));
    Settle(1);
    std::vector<ContactNotice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u) << c.note;
    EXPECT_EQ(notices[0].id, c.id);
    EXPECT_EQ(notices[0].kind, c.notice);
    EXPECT_EQ(notices[0].source, NoticeSource::kPane);
    EXPECT_EQ(notices[0].data.at(0), c.from);
  }
  // A friend asking again is accepted into the group the item stands in.
  host_.monitor.Update([&] { host_.notices.clear(); });
  int kind = 1;
  pane_->OnSubscription(im::UID("bob@localhost"), kind, u"again");
  Settle(1);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(root_.contacts.monitor.Read([&] { return root_.contacts.accepted; }),
            std::vector<std::string>{"bob@localhost|Family"});
  EXPECT_EQ(host_.monitor.Read([&] { return host_.systemSounds; }), 6);
}

TEST_F(ContactsPaneTest, AnAcceptedRequestReloadsTheRosterBeforeItsNotice) {
  LoadRoster({});
  root_.contacts.SetRoster({{"bob@localhost", u"Bob", {W("我的好友")}}});
  int kind = 2;
  pane_->OnSubscription(im::UID("bob@localhost"), kind, u"");
  Settle(1);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].id, "4|bob@localhost|");
  EXPECT_NE(pane_->FriendsTree().FindItem("bob@localhost"), nullptr);
}

// The library's roster may show the new friend only after the reload that
// the acceptance started: the friend's first roster presence files it under
// its roster group then.
TEST_F(ContactsPaneTest, AFriendTheReloadMissedComesWithItsFirstPresence) {
  LoadRoster({{"carol@localhost", u"Carol", {u"Family"}}});
  int kind = 2;
  pane_->OnSubscription(im::UID("bob@localhost"), kind, u"");
  Settle(1);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(pane_->FriendsTree().FindItem("bob@localhost"), nullptr);
  panetest::RosterItem bob("bob@localhost", u"Bob", {u"Work"});
  pane_->OnRosterPresence(bob, "windows", 1, u"");
  panetest::RosterItem carol("carol@localhost", u"Carol", {u"Family"});
  pane_->OnRosterPresence(carol, "windows", 3, u"");
  Settle(2);
  EXPECT_EQ(pane_->FriendsTree().GetParentId("bob@localhost"), "Work");
  MemberTreeItem r;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("bob@localhost", &r));
  EXPECT_EQ(r.name, "Bob");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(pane_->FriendsTree().GetChildIds("Family"), std::vector<std::string>{"carol@localhost"});
}

TEST_F(ContactsPaneTest, ChatMessagesBlinkAndNoticeUnlessTheChatIsShown) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}, {"carol@localhost", u"Carol", {u"Family"}}});
  pane_->Contacts().SetContactName("bob@localhost", "Bobby");
  host_.visibleChats.insert("carol@localhost");
  host_.foreground = true;
  pane_->OnChatMessage(im::UID("bob@localhost"), u"hi", u"", 0);
  pane_->OnChatMessage(im::UID("carol@localhost"), u"hi", u"", 0);
  Settle(2);
  std::vector<ContactNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, NoticeContactChat);
  EXPECT_EQ(notices[0].id, "bob@localhost");
  EXPECT_EQ(notices[0].name, "Bobby");
  EXPECT_EQ(notices[0].source, NoticeSource::kFriendsTree);
  EXPECT_TRUE(pane_->FriendsTree().FindMember("bob@localhost")->blink);
  EXPECT_FALSE(pane_->FriendsTree().FindMember("carol@localhost")->blink);
  // The shown chat in the foreground window sounds at once; the other keeps
  // the pause rule.
  EXPECT_EQ(host_.monitor.Read([&] { return host_.messageSounds; }),
            (std::vector<std::string>{"bob@localhost", "carol@localhost!"}));
}

TEST_F(ContactsPaneTest, AChatMessageBeforeTheFirstRosterLoadWaitsWithoutHoldingTheQueue) {
  pane_->OnChatMessage(im::UID("bob@localhost"), u"hi", u"", 0);
  pane_->OnNonRosterPresence(im::UID("dave@localhost"), "", 1, u"");
  Settle(2);  // the presence behind it was applied
  EXPECT_TRUE(Notices().empty());
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  Settle(1);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].id, "bob@localhost");
}

TEST_F(ContactsPaneTest, GroupsAndMembersAreBuiltInOrder) {
  pane_->OnGroupAdded(im::Group(im::GID(500)));
  pane_->OnGroupUpdated(im::Group(im::GID(500), u"", u"", u"", u""));
  pane_->OnGroupAdded(im::Group(im::GID(501)));
  pane_->OnGroupUpdated(im::Group(im::GID(501), u"Chess", u"", u"", u""));
  pane_->OnMemberUpdated(
      MemberOf(501, "bob@localhost", u"knight", im::GroupRoleOwner, im::OnlineStatusAvailable));
  pane_->OnMemberUpdated(
      MemberOf(501, "carol@localhost", u"", im::GroupRoleMember, im::OnlineStatusAway));
  Settle(6);
  CMemberTree& groups = pane_->GroupsTree();
  MemberTreeItem r;
  ASSERT_TRUE(groups.GetMemberCopy("500", &r));
  EXPECT_EQ(r.name, "群组(500)");
  ASSERT_TRUE(groups.GetMemberCopy("501", &r));
  EXPECT_EQ(r.name, "Chess");
  EXPECT_EQ(r.childCount, 2u);
  EXPECT_EQ(r.onlineChildCount, 2u);
  ASSERT_TRUE(groups.GetMemberCopy("501|bob@localhost", &r));
  EXPECT_TRUE(r.admin);
  EXPECT_EQ(r.name, "knight");
  std::map<std::string, GroupInfo> cached;
  pane_->Contacts().GetGroups(cached);
  EXPECT_EQ(cached["501"].owner, "bob@localhost");
  // A change with presence 0 keeps the shown presence and the cache's.
  pane_->OnMemberUpdated(
      MemberOf(501, "carol@localhost", u"", im::GroupRoleMember, im::OnlineStatusUnknown));
  Settle(1);
  ASSERT_TRUE(groups.GetMemberCopy("501|carol@localhost", &r));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(pane_->Contacts().GetContactOrAdd("carol@localhost").presence, 3);
  // Removals.
  pane_->OnMemberRemoved(im::GID(501), "carol@localhost");
  pane_->OnGroupRemoved(im::GID(500));
  Settle(2);
  EXPECT_EQ(groups.FindItem("501|carol@localhost"), nullptr);
  EXPECT_EQ(groups.FindItem("500"), nullptr);
  EXPECT_EQ(host_.monitor.Read([&] { return host_.closed; }),
            (std::vector<std::string>{"501|carol@localhost", "500"}));
}

TEST_F(ContactsPaneTest, GroupEventsRaiseTheirNotices) {
  pane_->OnGroupAdded(im::Group(im::GID(7)));
  pane_->OnMemberUpdated(
      MemberOf(7, "bob@localhost", u"", im::GroupRoleMember, im::OnlineStatusAvailable));
  Settle(2);
  const im::GroupMember self(im::GID(7), im::UID("alice@localhost"));
  const im::GroupMember bob(im::GID(7), im::UID("bob@localhost"));
  const im::GroupMember carol(im::GID(7), im::UID("carol@localhost"));
  im::GroupApplyResult otherAnswer;
  otherAnswer.gid = im::GID(7);
  otherAnswer.firstUser = im::UID("bob@localhost");
  otherAnswer.secondUser = im::UID("carol@localhost");  // someone else's request
  im::GroupApplyResult ownAnswer = otherAnswer;
  ownAnswer.secondUser = im::UID("alice@localhost");
  ownAnswer.accepted = true;
  ownAnswer.reason = u"ok|fine";
  im::GroupChatMessage echo{im::GID(7), im::UID("alice@localhost"), u"", 0};

  pane_->OnGroupMessage(echo);                          // nothing: the user's own message
  pane_->OnGroupApplyResult(otherAnswer);               // nothing
  pane_->OnGroupApplyResult(ownAnswer);                 // 8
  pane_->OnMemberJoined(im::GID(7), self);              // nothing
  pane_->OnMemberJoined(im::GID(7), carol);             // 13
  pane_->OnMemberKicked(im::GID(7), self, carol);       // nothing: the user removed carol
  pane_->OnMemberKicked(im::GID(7), bob, carol);        // 12 with carol
  pane_->OnGroupDestroyed(im::Group(im::GID(7)), bob);  // 16, items stay
  Settle(8);
  ASSERT_NE(pane_->GroupsTree().FindItem("7"), nullptr);
  pane_->OnMemberKicked(im::GID(7), bob, self);  // 12, the group goes
  Settle(1);
  EXPECT_EQ(pane_->GroupsTree().FindItem("7"), nullptr);
  std::vector<std::string> ids;
  for (const ContactNotice& n : Notices()) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"8|7|bob@localhost|alice@localhost|ok\\|fine",
                                           "13|7|carol@localhost", "12|7|bob@localhost",
                                           "16|7|bob@localhost", "12|7|bob@localhost"}));
  EXPECT_EQ(Notices()[2].data, (std::vector<std::string>{"7", "bob@localhost", "carol@localhost"}));
  EXPECT_EQ(Notices()[4].data, (std::vector<std::string>{"7", "bob@localhost", ""}));
  EXPECT_EQ(Notices()[0].data.back(), "ok|fine");
}

TEST_F(ContactsPaneTest, GroupAndTemporaryMessagesNoticeOnlyWhatHasAnItem) {
  pane_->OnGroupAdded(im::Group(im::GID(9)));
  pane_->OnMemberUpdated(
      MemberOf(9, "bob@localhost", u"Bobo", im::GroupRoleMember, im::OnlineStatusAvailable));
  Settle(2);
  pane_->OnGroupMessage({im::GID(9), im::UID("bob@localhost"), u"", 0});
  pane_->OnGroupMessage(
      {im::GID(10), im::UID("bob@localhost"), u"", 0});  // no item: flash and sound
  pane_->OnTempMessage({im::GID(9), im::UID("bob@localhost"), u"", 0});
  pane_->OnTempMessage({im::GID(9), im::UID("zed@localhost"), u"", 0});  // no member item
  Settle(4);
  std::vector<ContactNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].kind, NoticeGroupChat);
  EXPECT_EQ(notices[0].id, "9");
  EXPECT_EQ(notices[1].kind, NoticeTemporaryChat);
  EXPECT_EQ(notices[1].id, "1|9|bob@localhost");
  EXPECT_EQ(notices[1].name, "与Bobo临时聊天");
  EXPECT_EQ(notices[1].data, std::vector<std::string>{"9|bob@localhost"});
  EXPECT_TRUE(pane_->GroupsTree().FindMember("9")->blink);
  EXPECT_EQ(host_.monitor.Read([&] { return host_.flashes; }), 4);
}

TEST_F(ContactsPaneTest, NoticesOpenTheirConversationWithTheRightTarget) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  pane_->FriendsTree().SetItemBlink("bob@localhost", true);
  struct Case {
    ContactNotice notice;
    int mediaState;
    bool handled;
    std::vector<OpenChatRequest> opened;
  };
  const Case cases[] = {
      {{NoticeContactChat, "bob@localhost", "Bob", NoticeSource::kFriendsTree, {}}, 1, false, {}},
      {{NoticeContactChat, "bob@localhost", "Bob", NoticeSource::kFriendsTree, {}},
       0,
       true,
       {{ChatTargetContact, "bob@localhost", "Bob"}}},
      {{NoticeGroupChat, "9", "Chess", NoticeSource::kGroupsTree, {}},
       0,
       true,
       {{ChatTargetGroup, "9", "Chess"}}},
      {{NoticeTemporaryChat,
        "1|9|bob@localhost",
        "与Bob临时聊天",
        NoticeSource::kGroupsTree,
        {"9|bob@localhost"}},
       0,
       true,
       {{ChatTargetTemporary, "9|bob@localhost", "与Bob临时聊天"}}},
      {{NoticeMemberLeft,
        "15|9|bob@localhost",
        "群组通知",
        NoticeSource::kPane,
        {"9", "bob@localhost"}},
       0,
       true,
       {}},
  };
  for (const Case& c : cases) {
    host_.opened.clear();
    host_.mediaState = c.mediaState;
    // Whatever the notice does, the main window shows (restored) first.
    const int shownBefore = host_.mainShown;
    EXPECT_EQ(pane_->OnMsgTip(c.notice), c.handled) << c.notice.id;
    EXPECT_EQ(host_.mainShown, shownBefore + 1) << c.notice.id;
    ASSERT_EQ(host_.opened.size(), c.opened.size()) << c.notice.id;
    for (size_t i = 0; i < c.opened.size(); ++i) {
      EXPECT_EQ(host_.opened[i].kind, c.opened[i].kind);
      EXPECT_EQ(host_.opened[i].key, c.opened[i].key);
      EXPECT_EQ(host_.opened[i].displayName, c.opened[i].displayName);
    }
  }
  EXPECT_EQ(host_.texts, std::vector<std::string>{CUIMainMemberListPane::kInMeetingText});
  EXPECT_FALSE(pane_->FriendsTree().FindMember("bob@localhost")->blink);
  ASSERT_EQ(host_.windows.size(), 1u);
  EXPECT_EQ(host_.windows[0].text, "Bob 退出了群组 9(9)");  // the remark from the roster
  const int shownBefore = host_.mainShown;
  EXPECT_FALSE(pane_->OnMsgTip(Notices().empty() ? ContactNotice{} : Notices()[0], true));
  EXPECT_EQ(host_.mainShown, shownBefore) << "a mouse move shows nothing";
}

TEST_F(ContactsPaneTest, DoubleClicksOpenTheRightConversation) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}, {"alice@localhost", u"Me", {u"Family"}}});
  pane_->OnGroupAdded(im::Group(im::GID(9)));
  pane_->OnMemberUpdated(
      MemberOf(9, "bob@localhost", u"", im::GroupRoleMember, im::OnlineStatusAvailable));
  pane_->OnMemberUpdated(
      MemberOf(9, "zed@localhost", u"Zed", im::GroupRoleMember, im::OnlineStatusAvailable));
  pane_->OnMemberUpdated(
      MemberOf(9, "alice@localhost", u"", im::GroupRoleMember, im::OnlineStatusAvailable));
  Settle(4);
  struct Case {
    CMemberTree* tree;
    std::string id;
    std::vector<std::string> expected;  // kind:key:name
  };
  const Case cases[] = {
      {&pane_->FriendsTree(), "bob@localhost", {"0:bob@localhost:Bob"}},
      {&pane_->FriendsTree(), "alice@localhost", {}},  // the user's own item
      {&pane_->FriendsTree(), "Family", {}},           // groups open and close
      {&pane_->GroupsTree(), "9", {"2:9:群组(9)"}},
      {&pane_->GroupsTree(), "9|bob@localhost", {"0:bob@localhost:Bob"}},  // a friend: one-to-one
      {&pane_->GroupsTree(), "9|zed@localhost", {"1:9|zed@localhost:与Zed临时聊天"}},
      {&pane_->GroupsTree(), "9|alice@localhost", {}},
  };
  for (const Case& c : cases) {
    host_.opened.clear();
    MemberTreeItem r;
    ASSERT_TRUE(c.tree->GetMemberCopy(c.id, &r)) << c.id;
    if (c.id == "9|bob@localhost") r.name = "Bob";
    pane_->OnItemDblClick(c.tree, &r);
    std::vector<std::string> got;
    for (const OpenChatRequest& o : host_.opened)
      got.push_back(std::to_string(o.kind) + ":" + o.key + ":" + o.displayName);
    EXPECT_EQ(got, c.expected) << c.id;
  }
}

TEST_F(ContactsPaneTest, AFriendsCallButtonsOpenTheConversationAndPlaceTheCall) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}, {"alice@localhost", u"Me", {u"Family"}}});
  pane_->OnGroupAdded(im::Group(im::GID(9)));
  pane_->OnMemberUpdated(
      MemberOf(9, "zed@localhost", u"Zed", im::GroupRoleMember, im::OnlineStatusAvailable));
  Settle(2);
  struct Case {
    CMemberTree* tree;
    std::string id;
    int button;
    int mediaState;
    std::vector<std::string> calls;
    size_t opened;
  };
  const Case cases[] = {
      {&pane_->FriendsTree(), "bob@localhost", 0, 0, {"bob@localhost voice"}, 1},
      {&pane_->FriendsTree(), "bob@localhost", 1, 0, {"bob@localhost video"}, 1},
      {&pane_->FriendsTree(), "bob@localhost", 2, 0, {}, 1},  // not a call button
      // A call already runs: the conversation's own buttons say so.
      {&pane_->FriendsTree(), "bob@localhost", 1, 2, {"bob@localhost video"}, 1},
      {&pane_->FriendsTree(), "bob@localhost", 0, 1, {}, 0},  // in a meeting
      {&pane_->FriendsTree(), "alice@localhost", 0, 0, {}, 0},
      {&pane_->FriendsTree(), "Family", 0, 0, {}, 0},
      {&pane_->GroupsTree(), "9|zed@localhost", 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + std::to_string(c.button) + " " + std::to_string(c.mediaState));
    host_.opened.clear();
    host_.placedCalls.clear();
    host_.texts.clear();
    host_.mediaState = c.mediaState;
    MemberTreeItem r;
    ASSERT_TRUE(c.tree->GetMemberCopy(c.id, &r));
    pane_->OnButtonClick(c.tree, c.button, &r);
    EXPECT_EQ(host_.placedCalls, c.calls);
    EXPECT_EQ(host_.opened.size(), c.opened);
    EXPECT_EQ(host_.texts, c.mediaState == 1 ? std::vector<std::string>{"正在会议，不能打开其他聊天窗口"}
                                             : std::vector<std::string>{});
  }
}

TEST_F(ContactsPaneTest, TheCreateMeetingButtonRunsTheDialogOverThePaneWhileItIsDisabled) {
  const ui::HWND button = pane_->GetDlgItem(CUIMainMemberListPane::kCreateMeeting);
  ASSERT_NE(button, nullptr);
  pane_->SendMessage(ui::WM_COMMAND, CUIMainMemberListPane::kCreateMeeting);
  EXPECT_EQ(host_.createParents, std::vector<ui::HWND>{pane_->m_hWnd});
  EXPECT_EQ(host_.createButtonEnabled, std::vector<bool>{false});
  EXPECT_TRUE(ui::IsWindowEnabled(button)) << "enabled again once the dialog ended";
}

TEST_F(ContactsPaneTest, LocalSearchFindsByPinyinInitialsAndListsOnlyTreeItems) {
  LoadRoster({{"zhangsan@localhost", W("张三"), {u"Family"}},
              {"lisi@localhost", u"Lisi", {u"Family"}},
              {"zoe@localhost", u"ZsZ", {u"Family"}}});
  pane_->Contacts().GetContactOrAdd("stranger@localhost");  // cached, not a friend
  pane_->Contacts().SetContactName("stranger@localhost", "张顺");
  struct Case {
    std::string typed;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"zs", {"zhangsan@localhost"}},
      {"ZS", {"zhangsan@localhost"}},
      {"Zs", {"zhangsan@localhost", "zoe@localhost"}},  // typed "Zs", lower "zs", upper "ZS"
      {"sZ", {"zoe@localhost"}},
      {"lisi", {"lisi@localhost"}},
      {"张", {"zhangsan@localhost"}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    pane_->SearchDropDown().Search(c.typed);
    EXPECT_EQ(pane_->SearchDropDown().Tree().GetChildIds(""), c.found) << c.typed;
  }
}

TEST_F(ContactsPaneTest, TheSearchBoxShowsItsHintAndNeverSearchesForIt) {
  HWND edit = pane_->GetDlgItem(CUIMainMemberListPane::kSearchBox);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(ui::GetWindowText(edit), CUIMainMemberListPane::kSearchHint);
  EXPECT_FALSE(pane_->SearchDropDown().IsWindowVisible());
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  ui::SetWindowText(edit, "bo");
  EXPECT_TRUE(pane_->SearchDropDown().IsWindowVisible());
  EXPECT_EQ(pane_->SearchDropDown().Tree().GetChildIds(""),
            std::vector<std::string>{"bob@localhost"});
  ui::SetWindowText(edit, "");
  EXPECT_FALSE(pane_->SearchDropDown().IsWindowVisible());
}

TEST_F(ContactsPaneTest, TabsShowOneTreeAndTheToolBarPostsItsCommand) {
  EXPECT_TRUE(pane_->FriendsTree().IsWindowVisible());
  EXPECT_FALSE(pane_->GroupsTree().IsWindowVisible());
  pane_->SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(CUIMainMemberListPane::kGroupsTab, 0), 0);
  EXPECT_TRUE(pane_->GroupsTree().IsWindowVisible());
  EXPECT_TRUE(pane_->GroupToolBar().IsWindowVisible());
  EXPECT_FALSE(pane_->FriendsTree().IsWindowVisible());
  EXPECT_EQ(ui::GetWindowText(pane_->GroupToolBar().GetDlgItem(CUIGroupToolBar::kTitle)),
            "群组列表");
  // The bar's button reaches the pane as a posted command, after the click.
  pane_->GroupToolBar().SendMessage(ui::WM_COMMAND,
                                    ui::MAKEWPARAM(CUIGroupToolBar::kCreateGroup, 0), 0);
  ui::MSG m;
  ASSERT_TRUE(ui::PeekMessage(&m, pane_->m_hWnd, ui::WM_COMMAND, ui::WM_COMMAND));
  EXPECT_EQ(ui::LOWORD(m.wParam), static_cast<ui::WPARAM>(CUIGroupToolBar::kCreateGroup));
  pane_->SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(CUIMainMemberListPane::kMeetingTab, 0), 0);
  EXPECT_TRUE(pane_->MeetingTree().IsWindowVisible());
  EXPECT_FALSE(pane_->GroupToolBar().IsWindowVisible());
}

TEST_F(ContactsPaneTest, AvatarUploadsNameTheirFormat) {
  struct Case {
    gdi::ImageFormat format;
    int type;
  };
  const Case cases[] = {{gdi::ImageFormat::Jpeg, 1},
                        {gdi::ImageFormat::Png, 2},
                        {gdi::ImageFormat::Gif, 3},
                        {gdi::ImageFormat::Bmp, 1}};
  gdi::Bitmap picture(8, 8);
  picture.Fill(0xFF336699);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(gdi::EncodeImage(picture, c.format, 90, bytes), gdi::CodecError::None);
    EXPECT_TRUE(pane_->UploadAvatar(bytes.data(), static_cast<int>(bytes.size())));
  }
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(pane_->UploadAvatar(junk, sizeof junk));
  EXPECT_FALSE(pane_->UploadAvatar(nullptr, 10));
  EXPECT_EQ(root_.contacts.uploadTypes, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(ContactsPaneTest, StoppingEndsTheWorkerAndASecondStopDoesNothing) {
  LoadRoster({});
  for (int i = 0; i < 50; ++i) pane_->OnGroupAdded(im::Group(im::GID(1000 + i)));
  pane_->StopWorkers();
  EXPECT_TRUE(pane_->IsStopping());
  const uint64_t applied = pane_->AppliedJobs();
  pane_->StopWorkers();
  // Stopped: callbacks queue nothing more and nothing is applied.
  pane_->OnGroupAdded(im::Group(im::GID(1)));
  Presence("bob@localhost", 1);
  EXPECT_EQ(pane_->AppliedJobs(), applied);
  EXPECT_LE(pane_->PendingJobs(), 50u);
  // The next login starts over.
  pane_->OnLogin(im::UID("alice@localhost"), "", "", "");
  EXPECT_FALSE(pane_->IsStopping());
  expected_ = applied;
  Settle(pane_->PendingJobs());
}

TEST_F(ContactsPaneTest, AvatarTipsNamePresenceAndDeviceAndAskForTheCardLater) {
  pane_->Contacts().StopRefresh();  // only the hover asks for cards here
  struct Case {
    bool meeting;
    int status;
    std::string resource;
    std::string ending;
  };
  const Case cases[] = {
      {false, 6, "windows", "\n状态：离线"},
      {false, 0, "", "\n状态：离线"},
      {false, 1, "windows", "\n状态：Windows在线"},
      {false, 3, "android", "\n状态：在线"},
      {true, 1, "iphone", "\n状态：正在会议, iPhone在线"},
      {true, 6, "ipad", "\n状态：不在会议"},
  };
  for (const Case& c : cases) {
    MemberTreeItem r;
    r.id = c.meeting ? std::string(kMeetingEntryItemId) + "|bob@localhost" : "bob@localhost";
    r.noEnlarge = c.meeting;
    r.status = c.status;
    r.resource = c.resource;
    const std::string tip = pane_->ContactTipText(r);
    ASSERT_GE(tip.size(), c.ending.size());
    EXPECT_EQ(tip.substr(tip.size() - c.ending.size()), c.ending) << tip;
    EXPECT_EQ(tip.rfind("账号：bob\n", 0), 0u) << tip;
  }
  MemberTreeItem bob;
  bob.id = "9|bob@localhost";
  pane_->OnAvatarHover(&pane_->GroupsTree(), &bob);
  EXPECT_EQ(pane_->ToolTip().text.rfind("账号：bob\n", 0), 0u);
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kVCardTimer, 0);
  EXPECT_EQ(root_.contacts.monitor.Read([&] { return root_.contacts.vCardFetches; }),
            std::vector<std::string>{"bob@localhost"});
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kVCardTimer, 0);  // asked once
  EXPECT_EQ(root_.contacts.monitor.Read([&] { return root_.contacts.vCardFetches.size(); }), 1u);
}

TEST_F(ContactsPaneTest, ALoginRightAfterAStopAlwaysHasAWorker) {
  // The worker of the stopped login may not have ended (or even begun) when
  // the next login comes: one worker goes on applying jobs either way.
  for (int i = 0; i < 20; ++i) {
    pane_->StopWorkers();
    pane_->OnLogin(im::UID("alice@localhost"), "", "", "");
    pane_->OnGroupAdded(im::Group(im::GID(2000 + i)));
    Settle(1);
  }
  EXPECT_EQ(pane_->GroupsTree().GetChildIds("").size(), 20u);
}

TEST_F(ContactsPaneTest, TheRosterTimerStartsOneReloadOnceLoggedInAndTheRosterArrived) {
  host_.loggedIn = false;
  root_.contacts.SetRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kRosterTimer, 0);
  pane_->OnRosterReceived(nullptr);
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kRosterTimer, 0);
  EXPECT_EQ(pane_->RosterLoads(), 0u);
  host_.loggedIn = true;
  pane_->SendMessage(ui::WM_TIMER, CUIMainMemberListPane::kRosterTimer, 0);
  ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->RosterLoads() == 1; }));
  pane_->StartRosterReload();
  pane_->StartRosterReload();
  ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->RosterLoads() == 3; }));
  EXPECT_NE(pane_->FriendsTree().FindItem("bob@localhost"), nullptr);
}

std::vector<int> Ids(const std::vector<PaneMenuEntry>& menu) {
  std::vector<int> ids;
  for (const PaneMenuEntry& e : menu) {
    ids.push_back(e.id);
    for (const PaneMenuEntry& sub : e.entries) ids.push_back(sub.id);
  }
  return ids;
}

TEST(ContactsPaneMenus, EachKindOfItemGetsItsEntries) {
  const std::map<std::string, std::string> groups = {
      {"1", "Family"}, {"2", kStrangersGroupName}, {"3", "Work"}};
  auto item = [](const std::string& id, bool group, bool meeting = false) {
    MemberTreeItem r;
    r.id = id;
    r.name = id;
    r.isGroup = group;
    r.noEnlarge = meeting;
    return r;
  };
  const std::string self = "alice@localhost";
  struct Case {
    const char* what;
    std::vector<PaneMenuEntry> menu;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"friend in Family",
       BuildContactMenu(item("bob@localhost", false), "Family", self, groups),
       {8, 0, 3, 1, 0, 23, 6, 2, 7}},
      {"stranger",
       BuildContactMenu(item("eve@localhost", false), kStrangersGroupName, self, groups),
       {3, 5, 2, 7}},
      {"own entry", BuildContactMenu(item(self, false), "Family", self, groups), {}},
      {"roster group", BuildContactMenu(item("Family", true), "", self, groups), {9, 0, 4}},
      {"strangers group", BuildContactMenu(item(kStrangersGroupName, true), "", self, groups), {}},
      {"meeting member",
       BuildContactMenu(item("x|bob@localhost", false, true), "", self, groups),
       {}},
      {"no group item", BuildGroupMenu(nullptr, false, self, false), {101}},
      {"own group",
       BuildGroupMenu(&static_cast<const MemberTreeItem&>(item("9", true)), true, self, false),
       {110, 0, 106, 105, 107, 102}},
      {"someone's group",
       BuildGroupMenu(&static_cast<const MemberTreeItem&>(item("9", true)), false, self, false),
       {110, 0, 106, 108, 103}},
      {"member, user owns",
       BuildGroupMenu(&static_cast<const MemberTreeItem&>(item("9|bob@localhost", false)), true,
                      self, false),
       {104, 111, 5}},
      {"member who is a friend",
       BuildGroupMenu(&static_cast<const MemberTreeItem&>(item("9|bob@localhost", false)), false,
                      self, true),
       {111}},
      {"the user as member",
       BuildGroupMenu(&static_cast<const MemberTreeItem&>(item("9|alice@localhost", false)), true,
                      self, false),
       {109, 111}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.menu), c.ids) << c.what;
}

TEST(ContactsPaneMenus, NewGroupNamesMustBeFreeAndNotReserved) {
  const std::map<std::string, std::string> groups = {{"1", "Family"}, {"2", kStrangersGroupName}};
  const std::pair<std::string, std::string> cases[] = {
      {"Work", ""},
      {"Family", "分组名称已存在，请输入别的名称."},
      {kStrangersGroupName, "不能使用该分组名称"},
      {"新分组...", "不能使用该分组名称"},
      {"新建分组", "不能使用该分组名称"},
  };
  for (const auto& [name, answer] : cases)
    EXPECT_EQ(CheckNewGroupName(name, groups), answer) << name;
}

TEST_F(ContactsPaneTest, MenuCommandsAskTheManagerOffTheWindowThreadAndFollowItsAnswer) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}, {"carol@localhost", u"Carol", {u"Work"}}});
  std::vector<std::string> asked;
  std::string typed;
  pane_->SetQuestions(
      [&](const std::string& q) {
        asked.push_back(q);
        return true;
      },
      [&](const std::string& prompt, std::string& text) {
        asked.push_back(prompt);
        text = typed;
        return true;
      });
  auto calls = [&] { return root_.contacts.monitor.Read([&] { return root_.contacts.calls; }); };
  auto idle = [&] { return wtest::PumpUntil([&] { return !pane_->IsRequestRunning(); }); };
  MemberTreeItem bob, work;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("bob@localhost", &bob));

  // A name that is taken is refused before anything is asked of the server.
  typed = "Work";
  pane_->OnContactCommand(kCmdNewGroup, bob);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(host_.texts.back(), "分组名称已存在，请输入别的名称.");

  // Moved into a new group: the emptied old group goes, the new one comes.
  typed = "Chess";
  pane_->OnContactCommand(kCmdNewGroup, bob);
  ASSERT_TRUE(idle());
  EXPECT_EQ(calls(), std::vector<std::string>{"move Family Chess bob@localhost"});
  EXPECT_EQ(pane_->FriendsTree().GetParentId("bob@localhost"), "Chess");
  EXPECT_EQ(pane_->FriendsTree().FindItem("Family"), nullptr);

  // Renamed: the group keeps its contacts under the new name.
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("Work", &work));
  typed = "Office";
  pane_->OnContactCommand(kCmdRenameGroup, work);
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane_->FriendsTree().GetParentId("carol@localhost"), "Office");
  std::map<std::string, std::string> table;
  pane_->Contacts().GetRosterGroups(table);
  EXPECT_EQ(
      std::count_if(table.begin(), table.end(), [](const auto& e) { return e.second == "Office"; }),
      1);

  // A refused removal changes nothing; an accepted one deletes the item.
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("bob@localhost", &bob));
  root_.contacts.callResult = 5;
  pane_->OnContactCommand(kCmdDeleteContact, bob);
  ASSERT_TRUE(idle());
  EXPECT_NE(pane_->FriendsTree().FindItem("bob@localhost"), nullptr);
  EXPECT_EQ(host_.texts.back(), "删除失败.");
  root_.contacts.callResult = 0;
  pane_->OnContactCommand(kCmdDeleteContact, bob);
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane_->FriendsTree().FindItem("bob@localhost"), nullptr);
  EXPECT_EQ(pane_->FriendsTree().FindItem("Chess"), nullptr);
  EXPECT_EQ(host_.monitor.Read([&] { return host_.closed; }),
            std::vector<std::string>{"bob@localhost"});
  EXPECT_EQ(asked,
            (std::vector<std::string>{"请输入分组名称:", "请输入分组名称:", "请输入分组名称:",
                                      "确定删除该联系人吗？", "确定删除该联系人吗？"}));
}

// The groups tree's commands: dialogs through the host (an invitation
// without the group's members), requests on the worker with their failure
// texts, and the user's nick in the group.
TEST_F(ContactsPaneTest, MeetingCommandsArrangeWithTheirPeopleUnlessBusy) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}, {"carol@localhost", u"Carol", {u"Family"}}});
  pane_->OnGroupAdded(im::Group(im::GID(501)));
  for (const char* member : {"bob@localhost", "dan@localhost", "alice@localhost"}) {
    pane_->OnMemberUpdated(MemberOf(501, member, u"", im::GroupRoleMember, im::OnlineStatusAvailable));
  }
  Settle(4);
  MemberTreeItem bob, family, group;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("bob@localhost", &bob));
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("Family", &family));
  ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy("501", &group));

  pane_->OnContactCommand(kCmdMeetingWithContact, bob);
  pane_->OnContactCommand(kCmdMeetingWithGroup, family);
  pane_->OnGroupCommand(kCmdGroupMeeting, &group);
  EXPECT_EQ(host_.conferences,
            (std::vector<std::pair<std::string, int>>{{"bob@localhost", 0}, {"Family", -2}, {"501", 2}}));
  // Busy with a meeting or a call: the text instead.
  host_.mediaState = 1;
  pane_->OnGroupCommand(kCmdGroupMeeting, &group);
  EXPECT_EQ(host_.conferences.size(), 3u);
  EXPECT_EQ(host_.texts.back(), "请停止当前正在进行的语音、视频或会议");

  // Whom each kind invites: never the user.
  using People = std::map<std::string, std::string>;
  EXPECT_EQ(pane_->MeetingInvitees("bob@localhost", 0), (People{{"bob@localhost", bob.name}}));
  EXPECT_EQ(pane_->MeetingInvitees("Family", -2).size(), 2u);
  const People chatGroup = pane_->MeetingInvitees("501", 2);
  EXPECT_EQ(chatGroup.size(), 2u);
  EXPECT_EQ(chatGroup.count("alice@localhost"), 0u);
  EXPECT_EQ(pane_->MeetingInvitees("501|dan@localhost", 1).count("dan@localhost"), 1u);
  EXPECT_TRUE(pane_->MeetingInvitees("501|alice@localhost", 1).empty());
  EXPECT_TRUE(pane_->MeetingInvitees("nobody", 2).empty());
}

TEST_F(ContactsPaneTest, GroupMenuCommandsOpenTheDialogsAndSendTheRequests) {
  pane_->OnGroupAdded(im::Group(im::GID(501)));
  pane_->OnGroupUpdated(im::Group(im::GID(501), u"Chess", u"", u"", u""));
  pane_->OnMemberUpdated(MemberOf(501, "bob@localhost", u"", im::GroupRoleMember, im::OnlineStatusAvailable));
  pane_->OnMemberUpdated(MemberOf(501, "alice@localhost", u"queen", im::GroupRoleOwner, im::OnlineStatusAvailable));
  Settle(4);
  std::vector<std::string> asked;
  bool yes = true;
  std::string typed;
  pane_->SetQuestions(
      [&](const std::string& q) {
        asked.push_back(q);
        return yes;
      },
      [&](const std::string& prompt, std::string& text) {
        asked.push_back(prompt + text);
        text = typed;
        return true;
      });
  auto idle = [&] { return wtest::PumpUntil([&] { return !pane_->IsRequestRunning(); }); };
  auto requests = [&] { return root_.groups.monitor.Read([&] { return root_.groups.requests; }); };
  MemberTreeItem group, bob, self;
  ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy("501", &group));
  ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy("501|bob@localhost", &bob));
  ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy("501|alice@localhost", &self));

  pane_->OnGroupCommand(kCmdCreateGroup, nullptr);
  pane_->OnGroupCommand(kCmdEditGroup, &group);
  pane_->OnGroupCommand(kCmdViewGroup, &group);
  pane_->OnGroupCommand(kCmdInviteFriends, &group);
  pane_->GroupToolBar().SendMessage(ui::WM_COMMAND, CUIGroupToolBar::kCreateGroup);
  wtest::PumpAll();
  // The add button opens the search pop-up.
  pane_->SendMessage(ui::WM_COMMAND, CUIMainMemberListPane::kAddContact);
  EXPECT_EQ(host_.searches, 1);
  const std::vector<std::pair<GroupDialogKind, std::string>> dialogs = {
      {GroupDialogKind::kCreate, ""}, {GroupDialogKind::kEdit, "501"}, {GroupDialogKind::kView, "501"},
      {GroupDialogKind::kInvite, "501"}, {GroupDialogKind::kCreate, ""}};
  ASSERT_EQ(host_.groupDialogs.size(), dialogs.size());
  for (size_t i = 0; i < dialogs.size(); ++i) {
    EXPECT_EQ(host_.groupDialogs[i].kind, dialogs[i].first) << i;
    EXPECT_EQ(host_.groupDialogs[i].groupId, dialogs[i].second) << i;
  }
  EXPECT_EQ(host_.groupDialogs[3].members, (std::set<std::string>{"alice@localhost", "bob@localhost"}));

  struct Case {
    int command;
    const MemberTreeItem* item;
    bool confirm;
    int result;
    std::string request;  // "" when nothing is sent
    std::string failure;  // "" when nothing is shown
  };
  const Case cases[] = {
      {kCmdLeaveGroup, &group, false, 0, "", ""},
      {kCmdLeaveGroup, &group, true, 0, "leave 501", ""},
      {kCmdLeaveGroup, &group, true, 8, "leave 501", "退出群组失败."},
      {kCmdDestroyGroup, &group, true, 8, "destroy 501", "删除群组失败."},
      {kCmdKickMember, &bob, true, 8, "kick 501 bob@localhost", "请出群组失败."},
  };
  for (const Case& c : cases) {
    root_.groups.monitor.Update([&] { root_.groups.requests.clear(); });
    host_.texts.clear();
    yes = c.confirm;
    root_.groups.requestResult = c.result;
    pane_->OnGroupCommand(c.command, c.item);
    ASSERT_TRUE(idle());
    EXPECT_EQ(requests(), c.request.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.request})
        << c.command;
    EXPECT_EQ(host_.texts, c.failure.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failure})
        << c.command;
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"确定离开该群组吗？", "确定离开该群组吗？", "确定离开该群组吗？",
                                             "确定删除该群组吗？", "确定把该成员请出群组吗？"}));

  // The nick: asked pre-filled with the current one; unchanged sends nothing.
  asked.clear();
  root_.groups.monitor.Update([&] { root_.groups.requests.clear(); });
  root_.groups.requestResult = 0;
  typed = "queen";
  pane_->OnGroupCommand(kCmdGroupNick, &self);
  typed = "rook";
  pane_->OnGroupCommand(kCmdGroupNick, &self);
  ASSERT_TRUE(idle());
  EXPECT_EQ(asked, (std::vector<std::string>{"请输入群昵称:queen", "请输入群昵称:queen"}));
  EXPECT_EQ(requests(), (std::vector<std::string>{"get-member 501 alice@localhost", "nick 501 rook"}));
  ASSERT_TRUE(pane_->GroupsTree().GetMemberCopy("501|alice@localhost", &self));
  EXPECT_EQ(self.name, "rook");
}

}  // namespace

namespace {

// The add-friend dialog over the scripted library: its group list, a new
// group typed in, and the ways it ends without a request going out.
TEST_F(ContactsPaneTest, AddFriendDialogGroupsAndEndings) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  struct Case {
    const char* what;
    std::string typed;  // "" with confirm false: the input box was cancelled
    bool confirm;
    std::vector<std::string> shown;
    std::vector<std::string> rows;
    std::string selected;
  };
  const Case cases[] = {
      {"cancelled", "", false, {}, {"Family"}, "Family"},
      {"empty", "", true, {"分组名称不能为空."}, {"Family"}, "Family"},
      {"reserved", "陌生人", true, {"不能使用该分组名称."}, {"Family"}, "Family"},
      {"new", "同学", true, {}, {"Family", "同学"}, "同学"},
      {"listed once", "Family", true, {}, {"Family"}, "Family"},
  };
  for (const Case& c : cases) {
    CUIAddFriend dialog(nullptr, &root_, pane_->Contacts());
    dialog.account = "carol@localhost";
    std::vector<std::string> shown;
    dialog.showText = [&](const std::string& text) { shown.push_back(text); };
    dialog.askGroupName = [&](std::string* name) {
      *name = c.typed;
      return c.confirm;
    };
    std::vector<std::string> rows;
    std::string selected;
    wtest::InsideLoop([&] {
      dialog.SendMessage(ui::WM_COMMAND, 1436);
      auto* combo = dialog.GetSkinControl<LibUIDK::CSkinCombo>(1241);
      for (int i = 0; combo && i < combo->GetCount(); ++i) rows.push_back(combo->GetText(i));
      if (combo) selected = combo->GetText(combo->GetCurSel());
      dialog.SendMessage(ui::WM_COMMAND, 1169);
    });
    EXPECT_EQ(dialog.DoModal(), 2) << c.what;
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(rows, c.rows) << c.what;
    EXPECT_EQ(selected, c.selected) << c.what;
  }

  // Without the library the request fails and says so.
  CUIAddFriend dialog(nullptr, nullptr, pane_->Contacts());
  dialog.account = "carol@localhost";
  dialog.fallbackName = "Carol & Co";
  std::vector<std::string> shown;
  std::string info;
  dialog.showText = [&](const std::string& text) { shown.push_back(text); };
  wtest::InsideLoop([&] {
    info = dialog.GetSkinControl(1437)->GetWindowText();
    dialog.SendMessage(ui::WM_COMMAND, 1172);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(shown, std::vector<std::string>{"添加好友失败."});
  EXPECT_NE(info.find("昵称："), std::string::npos);
}

}  // namespace

namespace {

// A request from someone known only by the account: the dialog names the
// account until the profile comes, then the nickname (the refresh worker
// completes the record on its own thread).
TEST_F(ContactsPaneTest, AFriendRequestDialogShowsTheNicknameOnceTheProfileComes) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  pane_->SetNoticeTextSink([](const std::string&) {});
  ContactNotice notice{NoticeFriendRequest, "3|zoe@localhost|hi", "添加好友请求", NoticeSource::kPane,
                       {"zoe@localhost", "hi"}};
  ASSERT_TRUE(pane_->OnMsgTip(notice, false));
  auto* w = dynamic_cast<CUIAddFriendNotify*>(pane_->NoticeWindows().back().get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetSkinControl(1166)->GetWindowText(), "zoe 请求添加您为好友");
  im::WideVCard card;
  card.setNickname(u"佐伊");
  std::thread([&] { pane_->Contacts().SetContact("zoe@localhost", card); }).join();
  EXPECT_TRUE(wtest::PumpUntil(
      [&] { return w->GetSkinControl(1166)->GetWindowText() == "佐伊 请求添加您为好友"; }))
      << w->GetSkinControl(1166)->GetWindowText();
  w->SendMessage(ui::WM_CLOSE);
  ASSERT_TRUE(wtest::PumpUntil([&] { return w->GetSafeHwnd() == nullptr; }));
  // Closed, it hears nothing more.
  card.setNickname(u"另一个");
  pane_->Contacts().SetContact("zoe@localhost", card);
  wtest::PumpAll();
}

// A friend request's notice: accepted and added back under a remark and a
// group, accepted plainly (the requester among the strangers), refused;
// each failure said; the notice closes after its answer.
TEST_F(ContactsPaneTest, FriendRequestNoticesAnswerThroughTheirDialogs) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Family"}}});
  std::vector<std::string> shown;
  pane_->SetNoticeTextSink([&](const std::string& t) { shown.push_back(t); });
  struct Case {
    int option;  // 1446 add back, 1447 accept, 1448 refuse
    int acceptResult, callResult;
    std::vector<std::string> accepted, calls, shown;
    std::string parent;  // of eve in the friends tree afterwards ("" none)
  };
  const Case cases[] = {
      {1446, 0, 0, {"eve@localhost|Family"}, {"add eve@localhost 小夏 Family"}, {}, "Family"},
      {1447, 0, 0, {"eve@localhost|"}, {}, {}, kStrangersGroupName},
      {1448, 0, 0, {}, {"refuse eve@localhost"}, {}, ""},
      {1447, 7, 0, {"eve@localhost|"}, {}, {"发送同意信息失败."}, ""},
      {1446, 0, 5, {"eve@localhost|Family"}, {"add eve@localhost 小夏 Family"}, {"添加好友失败."}, ""},
      {1448, 0, 5, {}, {"refuse eve@localhost"}, {"拒绝失败."}, ""},
  };
  for (const Case& c : cases) {
    pane_->FriendsTree().DeleteMember("eve@localhost", false);
    root_.contacts.monitor.Update([&] {
      root_.contacts.accepted.clear();
      root_.contacts.calls.clear();
    });
    root_.contacts.acceptResult = c.acceptResult;
    root_.contacts.callResult = c.callResult;
    shown.clear();
    pane_->SetAgreeRunner([&](CUIAgreeToAddFriend& dialog) {
      if (c.option == 1446) {
        wtest::InsideLoop([&] {
          dialog.GetSkinControl(1439)->SetWindowText(" 小夏 ");
          dialog.SendMessage(ui::WM_COMMAND, 1172);
        });
      }
      return dialog.DoModal();
    });
    ContactNotice notice{NoticeFriendRequest, "3|eve@localhost|hi & hello", "添加好友请求", NoticeSource::kPane,
                         {"eve@localhost", "hi & hello"}};
    ASSERT_TRUE(pane_->OnMsgTip(notice, false));
    ASSERT_FALSE(pane_->NoticeWindows().empty());
    auto* w = dynamic_cast<CUIAddFriendNotify*>(pane_->NoticeWindows().back().get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetSkinControl(1166)->GetWindowText(), "eve 请求添加您为好友");
    EXPECT_EQ(w->GetSkinControl(1442)->GetWindowText(), "hi && hello");
    w->PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE);  // not closed by Escape
    wtest::PumpAll();
    ASSERT_TRUE(w->GetSafeHwnd());
    w->SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(c.option));
    w->SendMessage(ui::WM_COMMAND, 1172);
    ASSERT_TRUE(wtest::PumpUntil([&] { return w->GetSafeHwnd() == nullptr; })) << c.option;
    EXPECT_EQ(root_.contacts.monitor.Read([&] { return root_.contacts.accepted; }), c.accepted) << c.option;
    EXPECT_EQ(root_.contacts.monitor.Read([&] { return root_.contacts.calls; }), c.calls) << c.option;
    EXPECT_EQ(shown, c.shown) << c.option;
    EXPECT_EQ(pane_->FriendsTree().GetParentId("eve@localhost"), c.parent) << c.option;
  }
  root_.contacts.acceptResult = 0;
  root_.contacts.callResult = 0;

  // The refusal of one of the user's requests.
  ContactNotice refusal{NoticeFriendRefused, "5|carol@localhost|no", "好友请求拒绝", NoticeSource::kPane,
                        {"carol@localhost", "no & no"}};
  ASSERT_TRUE(pane_->OnMsgTip(refusal, false));
  auto* r = dynamic_cast<CUIRefuseToAddFriendNotify*>(pane_->NoticeWindows().back().get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pane_->NoticeWindows().size(), 1u);  // the closed ones are gone
  EXPECT_EQ(r->GetSkinControl(1166)->GetWindowText(), "carol 拒绝了您的好友请求");
  EXPECT_EQ(r->GetSkinControl(1461)->GetWindowText(), "好友请求拒绝");
  EXPECT_EQ(r->GetSkinControl(1440)->GetWindowText(), "no && no");
  EXPECT_EQ(r->GetSkinControl(1169)->GetWindowText(), "确 定");
  r->SendMessage(ui::WM_COMMAND, 1169);
  EXPECT_TRUE(wtest::PumpUntil([&] { return r->GetSafeHwnd() == nullptr; }));
}

// "添加为好友" on a stranger opens the add-friend dialog; a request that went
// out files the contact under the chosen group (made when missing), one
// that did not leaves the tree alone.
TEST_F(ContactsPaneTest, AddingAStrangerAsFriendFilesItUnderTheChosenGroup) {
  LoadRoster(
      {{"bob@localhost", u"Bob", {u"Family"}}, {"eve@localhost", u"Eve", {im::kStrangersGroup}}});
  MemberTreeItem eve;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("eve@localhost", &eve));
  struct Case {
    int result;
    std::string parent;
  };
  const Case cases[] = {{2, kStrangersGroupName}, {1, "同学"}};
  for (const Case& c : cases) {
    std::string asked;
    pane_->SetAddFriendRunner([&](CUIAddFriend& dialog) {
      asked = dialog.account;
      dialog.group = "同学";
      dialog.remark = "小夏";
      return c.result;
    });
    pane_->OnContactCommand(kCmdAddAsFriend, eve);
    EXPECT_EQ(asked, "eve@localhost");
    EXPECT_EQ(pane_->FriendsTree().GetParentId("eve@localhost"), c.parent) << c.result;
  }
  MemberTreeItem added;
  ASSERT_TRUE(pane_->FriendsTree().GetMemberCopy("eve@localhost", &added));
  EXPECT_EQ(added.name, "小夏");
  EXPECT_EQ(pane_->FriendsTree().GetChildIds(""),
            (std::vector<std::string>{"Family", "同学", kStrangersGroupName}));
}

}  // namespace

namespace {

TEST_F(ContactsPaneTest, TheMeetingTreesMenuAndTipComeFromTheMeetingSide) {
  std::vector<std::string> menus;
  CUIMainMemberListPane::MeetingTreeHooks hooks;
  hooks.showMenu = [&](const MemberTreeItem& r, int x, int y) {
    menus.push_back(r.id + "@" + std::to_string(x) + "," + std::to_string(y));
  };
  hooks.infoText = [] { return std::string("主持人：alice"); };
  pane_->SetMeetingTreeHooks(std::move(hooks));
  MemberTreeItem group;
  group.id = kMeetingEntryItemId;
  group.isGroup = true;
  group.noEnlarge = true;
  MemberTreeItem member = group;
  member.id = std::string(kMeetingEntryItemId) + "|bob@localhost";
  member.isGroup = false;
  MemberTreeItem notMeeting;
  notMeeting.id = "bob@localhost";
  // A right click on a meeting item of the meeting tree opens its menu at
  // the cursor; other items and a click beside the items open nothing.
  pane_->OnItemRClick(&pane_->MeetingTree(), &group);
  pane_->OnItemRClick(&pane_->MeetingTree(), &member);
  pane_->OnItemRClick(&pane_->MeetingTree(), &notMeeting);
  pane_->OnItemRClick(&pane_->MeetingTree(), nullptr);
  pane_->ShowMemberMenu(nullptr, 10, 20);
  pane_->ShowMemberMenu(&group, 10, 20);  // the meeting window's button
  EXPECT_EQ(menus, (std::vector<std::string>{group.id + "@-1,-1", member.id + "@-1,-1",
                                             group.id + "@10,20"}));
  // Hovering the meeting's group item shows the meeting's information.
  pane_->OnItemHover(&pane_->MeetingTree(), &group);
  EXPECT_EQ(pane_->ToolTip().text, "主持人：alice");
  pane_->SetMeetingTreeHooks({});
  pane_->ShowMemberMenu(&group, 10, 20);
  EXPECT_EQ(menus.size(), 3u);
}

}  // namespace
