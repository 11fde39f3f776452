// The chat-group dialogs and notice windows against the real server (see
// PaneRoad.h): alice (this process) creates a group in the create dialog,
// invites bob from the picker, approves carol's application in its notice
// window, accepts bob's invitation into another group in its notice window,
// and applies to carol's group in the join dialog, which carol refuses.
#include <gtest/gtest.h>

#include "PaneRoad.h"
#include "chat/FriendRequests.h"
#include "chat/GroupDialogs.h"
#include "chat/GroupNoticeWnds.h"

namespace {

using GroupDialogsRoad = panetest::PaneRoad;

// One long story in which each step needs the one before, so most checks are fatal: a missed event
// would only make the later ones wait in vain.
TEST_F(GroupDialogsRoad, GroupsAreMadeJoinedAndAnsweredThroughTheDialogs) {
  // A fatal failure inside LogIn only leaves LogIn; this wrapper makes it end the test as well.
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::string alice = Jid("10001"), bob = Jid("10002"), carol = Jid("10003");
  CMemberTree& groupsTree = pane_->GroupsTree();
  auto bobClient = Client("10002");
  auto carolClient = Client("10003");
  // bob is alice's friend, so the picker offers him.
  ASSERT_EQ(SendFriendRequest(root_, FriendRequest{bob, "", "", ""}), 0);
  // The event is awaited before the answer, since bob can only accept a request that has reached
  // his client.
  ASSERT_EQ(bobClient->Command("expect-event request " + alice), "ok request " + alice);
  ASSERT_EQ(bobClient->Command("accept " + alice), "ok") << bobClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->FriendsTree().FindItem(bob) != nullptr; }));

  // Looks through the top rows of the groups tree by name, as the server picks the id. An empty
  // string means the group is not there yet, which is what the waiting loops test for.
  auto groupNamed = [&](const std::string& name) {
    for (const std::string& id : groupsTree.GetChildIds("")) {
      MemberTreeItem r;
      if (groupsTree.GetMemberCopy(id, &r) && r.name == name) return id;
    }
    return std::string();
  };
  // The list is searched under the host's monitor and the notice is returned by copy, so it can be
  // used after the lock is gone. The group id is the notice's first piece of data; a notice
  // without an id stands for "not found".
  auto noticeOf = [&](NoticeKind kind, const std::string& gid) {
    return host_.monitor.Read([&] {
      for (const ContactNotice& n : host_.notices)
        if (n.kind == kind && !n.data.empty() && n.data[0] == gid) return n;
      return ContactNotice{};
    });
  };
  auto hasNotice = [&](NoticeKind kind, const std::string& gid) { return !noticeOf(kind, gid).id.empty(); };
  std::vector<std::string> shown;
  GroupNoticeContext context;
  context.root = root_;
  context.contacts = &pane_->Contacts();
  context.self = alice;
  context.showText = [&](const std::string& t) { shown.push_back(t); };
  GroupNoticeWindows windows(frame_.m_hWnd, context);
  // Show puts the new window at the end of the list. The list keeps ownership, so the pointer
  // returned here is only borrowed.
  auto openNotice = [&](const ContactNotice& n) {
    NoticeWindowRequest request;
    request.kind = n.kind;
    request.data = n.data;
    EXPECT_TRUE(windows.Show(request));
    return windows.Windows().empty() ? nullptr : windows.Windows().back().get();
  };

  // Created in the dialog: the group reaches the tree through the library.
  {
    CUICreateGroup dialog(frame_.m_hWnd, root_, pane_->Contacts());
    dialog.showText = [&](const std::string& t) { shown.push_back(t); };
    // The steps are queued before DoModal is called and run inside its message loop, when the
    // dialog and its controls exist.
    wtest::InsideLoop([&] {
      dialog.GetSkinControl(CUICreateGroup::kName)->SetWindowText("读书会");
      dialog.GetSkinControl(CUICreateGroup::kAnnouncement)->SetWindowText("周五见");
      dialog.SendMessage(ui::WM_COMMAND, CUICreateGroup::kConfirm);
    });
    // 1 is the result of a request that went through; a refusal or a cancel ends with 2.
    ASSERT_EQ(dialog.DoModal(), 1);
  }
  ASSERT_TRUE(wtest::PumpUntil([&] { return !groupNamed("读书会").empty(); }));
  const std::string club = groupNamed("读书会");
  EXPECT_EQ(pane_->Contacts().GetGroup(club).announcement, "周五见");

  // bob invited from the picker, who accepts.
  {
    CUIAddUserToGroup dialog(frame_.m_hWnd, root_, pane_->Contacts(), alice);
    dialog.targetId = club;
    dialog.excludedIds = {alice};
    wtest::InsideLoop([&] {
      CMemberTree& contacts = dialog.ContactsTree();
      {
        // The row is changed under the tree's lock, and the lock is given back before the dialog
        // is told.
        os::CriticalSectionLock hold(contacts.TreeLock());
        contacts.FindMember(bob)->checked = true;
      }
      MemberTreeItem row;
      contacts.GetMemberCopy(bob, &row);
      // Setting the flag directly notifies nobody, so the test makes the call that lets the dialog
      // put bob into its selection.
      dialog.OnItemCheckChanged(&contacts, &row);
      dialog.SendMessage(ui::WM_COMMAND, CUIAddUserTemplate::kConfirm);
    });
    ASSERT_EQ(dialog.DoModal(), 1);
  }
  ASSERT_EQ(bobClient->Command("expect-event group-invite " + club), "ok group-invite " + club + " " + alice)
      << bobClient->Transcript();
  ASSERT_EQ(bobClient->Command("group-accept " + club + " " + alice), "ok");
  // A member's row in the groups tree is named "<group>|<account>". It appears only once the
  // server's news of bob's answer has been handled by this thread's message loop.
  ASSERT_TRUE(wtest::PumpUntil([&] { return groupsTree.FindItem(club + "|" + bob) != nullptr; }));
  ASSERT_TRUE(wtest::PumpUntil([&] { return hasNotice(NoticeInvitationAccepted, club); }));

  // carol applies; alice approves in the application window.
  ASSERT_EQ(carolClient->Command("group-apply " + club + " " + carol + " Carol"), "ok");
  ASSERT_TRUE(wtest::PumpUntil([&] { return hasNotice(NoticeJoinRequest, club); }));
  {
    // The cast checks that the notice's kind led to the right class. It also gives null when Show
    // opened nothing, so one assertion covers both.
    auto* w = dynamic_cast<CUIJoinGroupNotify*>(openNotice(noticeOf(NoticeJoinRequest, club)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->applicant, carol);
    // No option is chosen first, so this sends the preset answer, which is to accept, as carol's
    // client confirms below.
    w->SendMessage(ui::WM_COMMAND, CUIGroupNoticeBase::kSend);
    // The window is gone when its handle is; the object itself stays in the list, so w may still
    // be asked here.
    ASSERT_TRUE(wtest::PumpUntil([&] { return w->GetSafeHwnd() == nullptr; }));
  }
  ASSERT_EQ(carolClient->Command("expect-event group-apply-result " + club),
            "ok group-apply-result " + club + " accepted")
      << carolClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return groupsTree.FindItem(club + "|" + carol) != nullptr; }));

  // bob's own group, joined through the invitation window.
  const std::string created = bobClient->Command("group-create Tea room");
  // rfind at position 0 tests for a prefix. What follows "ok " is the new group's id, so substr(3)
  // yields it.
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << bobClient->Transcript();
  const std::string tea = created.substr(3);
  ASSERT_EQ(bobClient->Command("group-invite " + tea + " " + alice), "ok");
  ASSERT_TRUE(wtest::PumpUntil([&] { return hasNotice(NoticeGroupInvitation, tea); }));
  {
    auto* w = dynamic_cast<CUIInviteGroupNotify*>(openNotice(noticeOf(NoticeGroupInvitation, tea)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->inviter, bob);
    w->SendMessage(ui::WM_COMMAND, CUIGroupNoticeBase::kSend);
    ASSERT_TRUE(wtest::PumpUntil([&] { return w->GetSafeHwnd() == nullptr; }));
  }
  // Only the beginning is compared, because the client adds more words after the group id.
  ASSERT_EQ(bobClient->Command("expect-event group-invite-result " + tea).rfind("ok group-invite-result " + tea, 0),
            0u)
      << bobClient->Transcript();
  ASSERT_TRUE(wtest::PumpUntil([&] { return groupNamed("Tea room") == tea; }));

  // alice applies to carol's group in the join dialog; carol refuses.
  const std::string chess = carolClient->Command("group-create Chess");
  ASSERT_EQ(chess.rfind("ok ", 0), 0u) << carolClient->Transcript();
  const std::string chessId = chess.substr(3);
  {
    CUIJoinGroup dialog(frame_.m_hWnd, root_, pane_->Contacts(), alice);
    // The dialog needs only the id: alice is not a member of this group, so it is not in her tree.
    dialog.groupId = chessId;
    dialog.showText = [&](const std::string& t) { shown.push_back(t); };
    wtest::InsideLoop([&] {
      dialog.GetSkinControl(CUIJoinGroup::kReason)->SetWindowText("想学下棋");
      dialog.SendMessage(ui::WM_COMMAND, CUIJoinGroup::kConfirm);
    });
    ASSERT_EQ(dialog.DoModal(), 1);
  }
  ASSERT_EQ(carolClient->Command("expect-event group-apply " + chessId).rfind("ok group-apply " + chessId + " " + alice, 0),
            0u)
      << carolClient->Transcript();
  ASSERT_EQ(carolClient->Command("group-refuse " + chessId + " " + alice), "ok");
  ASSERT_TRUE(wtest::PumpUntil([&] { return hasNotice(NoticeJoinRefused, chessId); }));
  {
    auto* w = dynamic_cast<CUIRefuseToJoinGroupNotify*>(openNotice(noticeOf(NoticeJoinRefused, chessId)));
    ASSERT_NE(w, nullptr);
    // The refuser is shown by the part of the account before the @, here 10003 for carol.
    EXPECT_EQ(w->GetSkinControl(CUIGroupNoticeBase::kHeadline)->GetWindowText(),
              "10003 拒绝您加入群组 Chess(" + chessId + ")");
    w->SendMessage(ui::WM_COMMAND, CUIGroupNoticeBase::kCancel);
    ASSERT_TRUE(wtest::PumpUntil([&] { return w->GetSafeHwnd() == nullptr; }));
  }
  // Every dialog and notice window above writes into this one list, so it also proves that
  // creating, inviting and answering showed no text when they succeeded.
  EXPECT_EQ(shown, std::vector<std::string>{"您的请求已经发送，请等待群主确认."});

  EXPECT_EQ(bobClient->Command("quit"), "ok");
  EXPECT_EQ(carolClient->Command("quit"), "ok");
}

}  // namespace
