// The chat-group dialogs, the contact picker and the group notice windows
// over the scripted group manager: what each sends, the texts it shows, its
// modal result, the limits of its edits, its trees and tick mirroring, and
// the goldens of the create-group dialog and the picker.
#include <gtest/gtest.h>

#include <climits>

#include "PaneFixture.h"
#include "chat/GroupDialogs.h"
#include "chat/GroupNoticeWnds.h"
#include "chat/GroupTexts.h"
#include "chat/AddFriendDlg.h"
#include "chat/NewContactDlg.h"
#include "os/CodePage.h"
#include "shell/TextConvert.h"

namespace {

using panetest::Roster;

std::string Text(const std::u16string& w) { return WideToAnsi(w); }

class GroupDialogsTest : public panetest::PaneFixture {
 protected:
  // The base runs first because the contact cache is reached through its pane. The people are
  // chosen to differ: bob is a friend and in both groups, carol is only a friend, dan and eve are
  // only group members, and zed is a stranger.
  void SetUp() override {
    panetest::PaneFixture::SetUp();
    // Two chat groups in the cache: 100 with bob, dan and the user; 200 with
    // bob and eve.
    im::Group g100(im::GID(100), u"Team & Co", u"We build", u"Ship it", u"");
    im::Group g200(im::GID(200), u"Family", u"", u"", u"");
    Contacts().SetGroup("100", g100);
    Contacts().SetGroup("200", g200);
    // The nicknames are empty, so these members have no name from the group. alice, the user, is
    // listed to let the picker tests show that she is left out.
    for (const char* m : {"bob@localhost", "dan@localhost", "alice@localhost"})
      Contacts().SetGroupMemberNick("100", m, "");
    for (const char* m : {"bob@localhost", "eve@localhost"}) Contacts().SetGroupMemberNick("200", m, "");
    root_.contacts.SetRoster({{"bob@localhost", u"Bob", {u"Friends"}},
                              {"carol@localhost", u"Carol", {u"Friends"}},
                              {"zed@localhost", u"Zed", {im::kStrangersGroup}}});
    // bob, carol and zed get display names; eve and dan get none, so texts about them fall back to
    // the part of the account before the @.
    for (const auto& [account, remark] :
         std::map<std::string, std::string>{{"bob@localhost", "Bob"}, {"carol@localhost", "Carol"}, {"zed@localhost", "Zed"}})
      Contacts().SetContactName(account, remark);
  }
  CContactMgr& Contacts() { return pane_->Contacts(); }
  panetest::GroupManager& Groups() { return root_.groups; }
  // Sends one character message for each character, as typing does, so the edit's length limit and
  // its read-only state take effect.
  static void Type(CWnd* edit, const std::u32string& text) {
    ASSERT_NE(edit, nullptr);
    for (char32_t c : text) edit->SendMessage(ui::WM_CHAR, static_cast<WPARAM>(c));
  }
  // The control's id goes in the low word; the high word stays 0, the code of a button click.
  static void Click(CWnd& dialog, int id) { dialog.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(id)); }
  static std::string TextOf(const LibUIDK::CUIWnd& dialog, int id) {
    CWnd* c = dialog.GetSkinControl(id);
    return c ? c->GetWindowText() : "<none>";
  }
};

// ---- create and edit

TEST_F(GroupDialogsTest, CreateRequestsEndWithTheServiceAnswerAsText) {
  struct Case {
    int result;
    std::map<std::string, std::string> answer;
    std::vector<std::string> shown;
    int modal;
  };
  // Only 0 ends the dialog with 1. The text for 0x10004 takes its number from the answer's "max"
  // and says 0 when that is missing; for 8 the same entry is ignored and the general text is
  // shown.
  const Case cases[] = {
      {0, {}, {}, 1},
      {0x1000c, {}, {"创建群组失败，您不是VIP，无法创建群组"}, 2},
      {0x10004, {{"max", "5"}}, {"创建群组失败，您最多只能创建5个群组"}, 2},
      {0x10004, {}, {"创建群组失败，您最多只能创建0个群组"}, 2},
      {8, {{"max", "5"}}, {"创建群组失败"}, 2},
      {0x10009, {}, {"创建群组失败"}, 2},
  };
  int sent = 0;
  for (const Case& c : cases) {
    // The fake's answer is set before the dialog runs, because the request goes out from inside
    // DoModal.
    Groups().createResult = c.result;
    Groups().createAnswer = c.answer;
    CUICreateGroup dialog(nullptr, &root_, Contacts());
    std::vector<std::string> shown;
    dialog.showText = [&](const std::string& t) { shown.push_back(t); };
    wtest::InsideLoop([&] {
      dialog.GetSkinControl(CUICreateGroup::kName)->SetWindowText("  读书会  ");
      dialog.GetSkinControl(CUICreateGroup::kSummary)->SetWindowText(" 每周一本 ");
      dialog.GetSkinControl(CUICreateGroup::kAnnouncement)->SetWindowText("周五见");
      Click(dialog, CUICreateGroup::kConfirm);
    });
    EXPECT_EQ(dialog.DoModal(), c.modal) << c.result;
    EXPECT_EQ(shown, c.shown) << c.result;
    // Counts a request for every case, as a refused one has been sent too; the total is compared
    // with the fake's list below.
    ++sent;
  }
  const auto created = Groups().monitor.Read([&] { return Groups().created; });
  ASSERT_EQ(created.size(), static_cast<size_t>(sent));
  // The id is 0 because the service, not the client, chooses it. The blanks around the name and
  // the summary have been trimmed, and the request is allowed 10000 ms.
  EXPECT_EQ(created[0].group.GetId().GetID(), 0);
  EXPECT_EQ(Text(created[0].group.GetName()), "读书会");
  EXPECT_EQ(Text(created[0].group.GetSummary()), "每周一本");
  EXPECT_EQ(Text(created[0].group.GetAnnouncement()), "周五见");
  EXPECT_EQ(created[0].ms, 10000);
}

// The service names a new group's maker by the account: once the group is
// made, the dialog names the user in it by the own card's nickname, without
// waiting for the answer. Nothing is sent without a group, a card nickname
// or a known account.
TEST_F(GroupDialogsTest, ANewGroupNamesItsMakerByTheOwnCardsNickname) {
  struct Case {
    const char* what;
    int createResult;
    std::map<std::string, std::string> answer;
    int cardResult;
    std::u16string nickname;
    std::string self;
    bool named;
  };
  // Each row after the first takes away one condition: the group, the nickname, the card itself
  // (result 4, though a nickname is set) or the account.
  const Case cases[] = {
      {"made", 0, {{"groupid", "10007"}}, 0, u"Alice Liddell", "alice@localhost", true},
      {"refused", 0x10004, {{"max", "5"}}, 0, u"Alice Liddell", "alice@localhost", false},
      {"no card nickname", 0, {{"groupid", "10007"}}, 0, u"", "alice@localhost", false},
      {"no card", 0, {{"groupid", "10007"}}, 4, u"Alice Liddell", "alice@localhost", false},
      {"no account", 0, {{"groupid", "10007"}}, 0, u"Alice Liddell", "", false},
  };
  for (const Case& c : cases) {
    Groups().createResult = c.createResult;
    Groups().createAnswer = c.answer;
    // The fake collects over all cases, so its list is emptied first; otherwise the change of the
    // "made" case would still be seen in the later ones.
    Groups().monitor.Update([&] { Groups().memberChanges.clear(); });
    {
      // The card's result and nickname are changed together under the account's own lock, since
      // the dialog's request may read them from another thread.
      std::lock_guard<std::mutex> hold(root_.account.lock);
      root_.account.ownCardResult = c.cardResult;
      root_.account.ownNickname = c.nickname;
    }
    CUICreateGroup dialog(nullptr, &root_, Contacts());
    dialog.selfAccount = c.self;
    dialog.showText = [](const std::string&) {};
    wtest::InsideLoop([&] {
      dialog.GetSkinControl(CUICreateGroup::kName)->SetWindowText("weekend");
      Click(dialog, CUICreateGroup::kConfirm);
    });
    dialog.DoModal();
    // Read straight after DoModal with no wait, so the change must have been asked for before the
    // dialog ended.
    const auto changes = Groups().monitor.Read([&] { return Groups().memberChanges; });
    if (!c.named) {
      EXPECT_TRUE(changes.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.what;
    EXPECT_EQ(changes[0].member.GetGID().ToString(), "10007");
    EXPECT_EQ(changes[0].member.GetUID().ToString(), "alice@localhost");
    EXPECT_EQ(changes[0].member.GetNick(), u"Alice Liddell");
    // A time of 0 means the call does not wait for the service's answer, unlike the 10000 ms of
    // the create request.
    EXPECT_EQ(changes[0].ms, 0);
  }
}

TEST_F(GroupDialogsTest, ABlankNameIsRefusedAndTheDialogStays) {
  CUICreateGroup dialog(nullptr, &root_, Contacts());
  std::vector<std::string> shown;
  dialog.showText = [&](const std::string& t) { shown.push_back(t); };
  bool stillOpen = false;
  wtest::InsideLoop([&] {
    // A name of blanks only is as good as none, since names are trimmed before they are checked.
    dialog.GetSkinControl(CUICreateGroup::kName)->SetWindowText("   ");
    Click(dialog, CUICreateGroup::kConfirm);
    // Noted here, inside the modal loop, because after DoModal returns the dialog is closed in any
    // case.
    stillOpen = dialog.IsWindowVisible() && dialog.IsModal();
    // Posted and not sent, so the key passes through the dialog's message loop, as a real key
    // press does.
    dialog.PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(shown, std::vector<std::string>{"群组名字不能为空."});
  EXPECT_TRUE(Groups().monitor.Read([&] { return Groups().created.empty(); }));
}

TEST_F(GroupDialogsTest, EditsTakeAtMostTheirBytesOfGbkText) {
  struct Case {
    int id;
    std::u32string typed;
    size_t keptChars;
  };
  const std::u32string chinese(300, U'群');
  const std::u32string ascii(500, U'a');
  // The limits count GBK bytes, where a Chinese character takes two and an ASCII letter one. The
  // name's 20 bytes hold 10 or 20 characters, the summary's 400 hold 200 or 400, and the
  // announcement's 200 hold 100 or 200. Both typed texts are longer than any of these.
  const Case cases[] = {
      {CUICreateGroup::kName, chinese, 10},        {CUICreateGroup::kName, ascii, 20},
      {CUICreateGroup::kSummary, chinese, 200},    {CUICreateGroup::kSummary, ascii, 400},
      {CUICreateGroup::kAnnouncement, chinese, 100}, {CUICreateGroup::kAnnouncement, ascii, 200},
  };
  for (const Case& c : cases) {
    CUICreateGroup dialog(nullptr, &root_, Contacts());
    std::string kept;
    wtest::InsideLoop([&] {
      Type(dialog.GetSkinControl(c.id), c.typed);
      kept = TextOf(dialog, c.id);
      // Ended directly with the cancel result, so no request goes out for the typed text.
      dialog.EndDialog(2);
    });
    dialog.DoModal();
    // Converted to UTF-16 to count characters: in UTF-8 each Chinese one would count as three.
    EXPECT_EQ(os::Utf8ToUtf16(kept).size(), c.keptChars) << c.id;
  }
}

TEST_F(GroupDialogsTest, ViewAndModifyModes) {
  struct Case {
    bool readOnly;
    bool cachedByLibrary;
    int updateResult;
    std::string title, cancel;
    bool confirmShown;
    std::vector<std::string> shown;
    int modal;
    size_t updates;
  };
  // The last column is a running total, because the fake's update list is not cleared between
  // cases. A group the library does not have cached fails without a request, so the total stays at
  // 0; the refused request makes it 1 and the successful one 2.
  const Case cases[] = {
      {true, true, 0, "查看群组信息", "关  闭", false, {}, 2, 0},
      {false, false, 0, "查看/修改群组信息", "取消", true, {"修改群组信息失败."}, 2, 0},
      {false, true, 8, "查看/修改群组信息", "取消", true, {"修改群组信息失败."}, 2, 1},
      {false, true, 0, "查看/修改群组信息", "取消", true, {}, 1, 2},
  };
  for (const Case& c : cases) {
    Groups().cached.clear();
    // This is the library's own copy, apart from the contact cache that SetUp filled. The dialog
    // shows the name in all cases, but needs this copy to send a change.
    if (c.cachedByLibrary) Groups().cached["100"] = im::Group(im::GID(100), u"Team & Co", u"", u"", u"");
    Groups().updateResult = c.updateResult;
    CUICreateGroup dialog(nullptr, &root_, Contacts());
    dialog.groupId = "100";
    dialog.readOnly = c.readOnly;
    std::vector<std::string> shown;
    dialog.showText = [&](const std::string& t) { shown.push_back(t); };
    std::string title, cancel, name, number, typedName;
    // The flags start at the opposite of what some checks expect, so those checks cannot pass if
    // the steps below never ran.
    bool confirmShown = false, numberShown = false, createNoteShown = true;
    wtest::InsideLoop([&] {
      title = TextOf(dialog, CUICreateGroup::kTitle);
      cancel = TextOf(dialog, CUICreateGroup::kCancel);
      name = TextOf(dialog, CUICreateGroup::kName);
      number = TextOf(dialog, CUICreateGroup::kNumber);
      confirmShown = dialog.GetSkinControl(CUICreateGroup::kConfirm)->IsWindowVisible();
      numberShown = dialog.GetSkinControl(CUICreateGroup::kNumber)->IsWindowVisible();
      createNoteShown = dialog.GetSkinControl(CUICreateGroup::kCreateOnly)->IsWindowVisible();
      Type(dialog.GetSkinControl(CUICreateGroup::kName), U"X");
      typedName = TextOf(dialog, CUICreateGroup::kName);
      // Clicked in the read-only case too, where the button is hidden: it must neither send an
      // update nor end the dialog, so Escape is needed there.
      Click(dialog, CUICreateGroup::kConfirm);
      if (c.readOnly) dialog.PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), c.modal) << c.title;
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(cancel, c.cancel);
    EXPECT_EQ(name, "Team & Co");
    EXPECT_EQ(number, "100");
    EXPECT_EQ(confirmShown, c.confirmShown);
    EXPECT_TRUE(numberShown);
    EXPECT_FALSE(createNoteShown);
    EXPECT_EQ(typedName, c.readOnly ? "Team & Co" : "Team & CoX");
    EXPECT_EQ(shown, c.shown) << c.title;
    EXPECT_EQ(Groups().monitor.Read([&] { return Groups().updated.size(); }), c.updates) << c.title;
  }
  // The first entry is the request that was refused with 8 and the second the one that succeeded.
  // The second carries the typed "X", the group's real id and a limit of 5000 ms.
  const auto updated = Groups().monitor.Read([&] { return Groups().updated; });
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_EQ(Text(updated[1].group.GetName()), "Team & CoX");
  EXPECT_EQ(updated[1].group.GetId().GetID(), 100);
  EXPECT_EQ(updated[1].ms, 5000);
}

TEST_F(GroupDialogsTest, CreateGroupDialogGolden) {
  CUICreateGroup dialog(nullptr, &root_, Contacts());
  // The step fills the controls while the dialog is open, and the picture is taken of that state,
  // so the golden covers typed text as well as the layout.
  auto shot = wtest::ShootModal(dialog, [&] {
    dialog.GetSkinControl(CUICreateGroup::kName)->SetWindowText("读书会");
    dialog.GetSkinControl(CUICreateGroup::kSummary)->SetWindowText("每周一本书");
  });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "create-group.png"));
}

// ---- the picker and invitations

TEST_F(GroupDialogsTest, PickerListsWhatMayBeInvited) {
  CUIAddUserToGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  // carol and dan are excluded to cover both trees: carol has only a contact row and dan only a
  // group row.
  dialog.targetId = "100";
  dialog.excludedIds = {"carol@localhost", "dan@localhost"};
  std::vector<std::string> contactGroups, friends, strangers, groups, team, family, selection;
  bool groupsShown = true, anyTicked = false, anyExpanded = false;
  std::string title;
  // Everything is copied out while the dialog runs; the checks come after DoModal and do not touch
  // its trees.
  wtest::InsideLoop([&] {
    CMemberTree& c = dialog.ContactsTree();
    CMemberTree& g = dialog.GroupsTree();
    contactGroups = c.GetChildIds("");
    friends = c.GetChildIds("Friends");
    strangers = c.GetChildIds(kStrangersGroupName);
    groups = g.GetChildIds("");
    team = g.GetChildIds("100");
    family = g.GetChildIds("200");
    selection = dialog.SelectionTree().GetChildIds("");
    groupsShown = g.IsWindowVisible();
    // The tick and the open state are gathered over all top rows, so one flag each shows that
    // every group starts unticked and closed.
    for (const std::string& id : {std::string("Friends"), std::string(kStrangersGroupName)})
      anyTicked |= c.FindMember(id)->checked, anyExpanded |= c.IsExpanded(c.FindItem(id));
    for (const std::string id : {"100", "200"})
      anyTicked |= g.FindMember(id)->checked, anyExpanded |= g.IsExpanded(g.FindItem(id));
    title = TextOf(dialog, CUIAddUserTemplate::kTitle);
    dialog.EndDialog(2);
  });
  dialog.DoModal();
  EXPECT_EQ(title, "邀请好友加入群组");
  EXPECT_EQ(contactGroups, (std::vector<std::string>{"Friends", kStrangersGroupName}));
  EXPECT_EQ(friends, std::vector<std::string>{"bob@localhost"});  // carol excluded
  EXPECT_EQ(strangers, std::vector<std::string>{"zed@localhost"});
  // The target group itself is still among the groups, and bob, one of its members, is offered:
  // only the excluded ids and the user are left out.
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(team, std::vector<std::string>{"100|bob@localhost"});  // dan excluded, the user never listed
  EXPECT_EQ(family, (std::vector<std::string>{"200|bob@localhost", "200|eve@localhost"}));
  EXPECT_TRUE(selection.empty());
  // The dialog opens on the contacts, with the groups tree hidden behind the view selector.
  EXPECT_FALSE(groupsShown);
  EXPECT_FALSE(anyTicked);
  EXPECT_FALSE(anyExpanded);
}

TEST_F(GroupDialogsTest, TicksMirrorAcrossTheTreesAndFillTheSelection) {
  CUIAddUserToGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  // A group that is not in the cache, so neither of the two listed groups is the target.
  dialog.targetId = "300";
  struct Step {
    bool fromContacts;
    std::string row;
    bool tick;
    std::vector<std::string> selection;
    std::vector<std::string> tickedRows;  // of both trees
  };
  // The rows are worked in turn on one dialog, so each expected state builds on the last. A
  // contact row's tick reaches all of that person's group rows, while a group row's tick reaches
  // only the contact row: after the last step bob is ticked as a contact and in 200, but not again
  // in 100.
  const Step steps[] = {
      {true, "bob@localhost", true, {"bob@localhost"}, {"bob@localhost", "100|bob@localhost", "200|bob@localhost"}},
      {false, "200|eve@localhost", true, {"bob@localhost", "eve@localhost"},
       {"bob@localhost", "100|bob@localhost", "200|bob@localhost", "200|eve@localhost"}},
      // Unticked in one group: out of the selection, the contact row follows,
      // the other group's row keeps its state.
      {false, "100|bob@localhost", false, {"eve@localhost"}, {"200|bob@localhost", "200|eve@localhost"}},
      {false, "200|bob@localhost", true, {"bob@localhost", "eve@localhost"},
       {"bob@localhost", "200|bob@localhost", "200|eve@localhost"}},
  };
  // The rows are visited in this order, so the ticked rows expected above are written in the same
  // order.
  const std::vector<std::string> all = {"bob@localhost",     "carol@localhost",   "100|bob@localhost",
                                        "100|dan@localhost", "200|bob@localhost", "200|eve@localhost"};
  std::vector<std::vector<std::string>> selections, ticked;
  std::vector<bool> teamTicked;
  wtest::InsideLoop([&] {
    for (const Step& s : steps) {
      CMemberTree& tree = s.fromContacts ? dialog.ContactsTree() : dialog.GroupsTree();
      {
        // The lock covers only the change of the flag. It is released before OnItemCheckChanged,
        // which changes rows in the other tree.
        os::CriticalSectionLock hold(tree.TreeLock());
        tree.FindMember(s.row)->checked = s.tick;
      }
      MemberTreeItem copy;
      tree.GetMemberCopy(s.row, &copy);
      dialog.OnItemCheckChanged(&tree, &copy);
      selections.push_back(dialog.SelectionTree().GetChildIds(""));
      std::vector<std::string> now;
      for (const std::string& id : all) {
        // Only group rows have a "|" in their id, so it tells which tree holds the row.
        CMemberTree& t = id.find('|') == std::string::npos ? dialog.ContactsTree() : dialog.GroupsTree();
        if (t.FindMember(id)->checked) now.push_back(id);
      }
      ticked.push_back(now);
      teamTicked.push_back(dialog.GroupsTree().FindMember("100")->checked);
    }
    dialog.EndDialog(2);
  });
  dialog.DoModal();
  ASSERT_EQ(selections.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Both lists are sorted because the order of the selection tree is not what is tested here.
    auto expected = steps[i].selection;
    std::sort(expected.begin(), expected.end());
    auto got = selections[i];
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << i;
    EXPECT_EQ(ticked[i], steps[i].tickedRows) << i;
  }
  // The first tick reached the groups tree through the mirror: its group
  // node follows.
  EXPECT_TRUE(teamTicked.at(0));
}

TEST_F(GroupDialogsTest, ClickingAMemberRowTicksItsTwinsAndInvitesThem) {
  // The fake refuses eve's invitation only, so one dialog shows a partial failure.
  Groups().failingInvitees = {"eve@localhost"};
  CUIAddUserToGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  // The smallest 64-bit number, to show that the id passes from text to number without losing its
  // sign or a digit.
  dialog.targetId = "-9223372036854775808";
  std::vector<std::string> shown;
  dialog.showText = [&](const std::string& t) { shown.push_back(t); };
  bool contactTicked = false;
  wtest::InsideLoop([&] {
    // An empty selection keeps the dialog.
    Click(dialog, CUIAddUserTemplate::kConfirm);
    CMemberTree& g = dialog.GroupsTree();
    // A combo box command carries its notification code in the high word, above the control's id
    // in the low word.
    dialog.SendMessage(ui::WM_COMMAND, CUIAddUserTemplate::kViewSelector | (1u << 16));
    g.ShowWindow(ui::SW_SHOW);
    // The groups start closed. The member rows need their group open, because the click position
    // is taken from the row's rectangle.
    g.Expand(g.FindItem("200"), LibUIDK::TVE_EXPAND);
    for (const char* row : {"200|bob@localhost", "200|eve@localhost"}) {
      gdi::RECT r{};
      g.GetItemRect(g.FindItem(row), &r);
      // The click lands inside the row, away from its left edge and at half its height, so it is
      // the row itself that toggles and no direct change of the flag.
      g.SendMessage(ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(r.left + 120, r.top + r.Height() / 2));
      g.SendMessage(ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(r.left + 120, r.top + r.Height() / 2));
    }
    contactTicked = dialog.ContactsTree().FindMember("bob@localhost")->checked;
    Click(dialog, CUIAddUserTemplate::kConfirm);
  });
  // The dialog ends with 2 although bob was invited: one failed invitation is enough.
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_TRUE(contactTicked);
  // The first text is the answer to the confirm with nothing selected. The second names only those
  // who failed, and eve has no display name, so her account is shown without its domain.
  EXPECT_EQ(shown, (std::vector<std::string>{"请选择需要添加的好友.", "邀请失败成员：\r\neve\r\n请重新邀请."}));
  const auto invites = Groups().monitor.Read([&] { return Groups().invites; });
  ASSERT_EQ(invites.size(), 2u);
  for (const auto& i : invites) {
    EXPECT_EQ(i.gid.GetID(), INT64_MIN);
    EXPECT_EQ(i.inviter.ToString(), "alice@localhost");
    EXPECT_TRUE(i.reason.empty());
  }
  EXPECT_EQ(invites[0].invitee.ToString(), "bob@localhost");
  EXPECT_EQ(invites[1].invitee.ToString(), "eve@localhost");
  // The selection can still be read after the dialog has ended. It maps accounts to the names
  // shown: "Bob" from the cache and "eve" from the account.
  EXPECT_EQ(dialog.Selection(),
            (std::map<std::string, std::string>{{"bob@localhost", "Bob"}, {"eve@localhost", "eve"}}));
}

TEST_F(GroupDialogsTest, PickerSearchAndEscape) {
  CUIAddUserToGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  dialog.targetId = "100";
  bool shownAfterTyping = false, hiddenAfterBlanks = false, groupsShown = false, dropDownOpen = false;
  int view = -1;
  wtest::InsideLoop([&] {
    CWnd* box = dialog.GetSkinControl(CUIAddUserTemplate::kSearchBox);
    box->SetWindowText("eve");
    shownAfterTyping = dialog.SearchDropDown().IsWindowVisible();
    // Blanks alone count as no search text, so they close the list that "eve" had opened.
    box->SetWindowText("   ");
    hiddenAfterBlanks = !dialog.SearchDropDown().IsWindowVisible();
    box->SetWindowText("bob");
    // The id of a group row makes the picker change to the groups view: the selector goes to 1 and
    // the two trees swap places.
    dialog.OnSearchResultSelected("200|bob@localhost");
    view = dialog.GetSkinControl<LibUIDK::CSkinCombo>(CUIAddUserTemplate::kViewSelector)->GetCurSel();
    groupsShown = dialog.GroupsTree().IsWindowVisible() && !dialog.ContactsTree().IsWindowVisible();
    // Escape in the search box ends the dialog while the drop-down is open
    // (it is shown without taking the focus).
    box->SetWindowText("bob");
    dropDownOpen = dialog.SearchDropDown().IsWindowVisible();
    // Sent to the search box and not to the dialog, because that is where the focus would be while
    // someone types.
    ui::PostMessage(box->m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_TRUE(shownAfterTyping);
  EXPECT_TRUE(hiddenAfterBlanks);
  EXPECT_EQ(view, 1);
  EXPECT_TRUE(groupsShown);
  EXPECT_TRUE(dropDownOpen);
  EXPECT_TRUE(Groups().monitor.Read([&] { return Groups().invites.empty(); }));
}

TEST_F(GroupDialogsTest, PickerGolden) {
  CUIAddUserToGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  dialog.targetId = "300";
  auto shot = wtest::ShootModal(dialog, [&] {
    CMemberTree& c = dialog.ContactsTree();
    c.Expand(c.FindItem("Friends"), LibUIDK::TVE_EXPAND);
    {
      // Sets the tick the way a click would leave it, then tells the dialog, so the picture shows
      // the ticked row and the filled selection together.
      os::CriticalSectionLock hold(c.TreeLock());
      c.FindMember("bob@localhost")->checked = true;
    }
    MemberTreeItem bob;
    c.GetMemberCopy("bob@localhost", &bob);
    dialog.OnItemCheckChanged(&c, &bob);
  });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "contact-picker.png"));
}

// ---- joining

TEST_F(GroupDialogsTest, JoinApplicationCarriesTheGroupIdAndReason) {
  struct Case {
    std::string gid;
    int64_t expected;
    int result;
    std::string shown;
    int modal;
  };
  // The two extreme ids check the conversion over the whole 64-bit range. The last case also
  // fails, with a code that leads to the one failure text and the modal result 2.
  const Case cases[] = {
      {"100", 100, 0, "您的请求已经发送，请等待群主确认.", 1},
      {"9223372036854775807", INT64_MAX, 0, "您的请求已经发送，请等待群主确认.", 1},
      {"-9223372036854775808", INT64_MIN, 6, "您的请求发送失败，请稍后重试.", 2},
  };
  for (const Case& c : cases) {
    Groups().applyResult = c.result;
    CUIJoinGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
    dialog.groupId = c.gid;
    std::vector<std::string> shown;
    dialog.showText = [&](const std::string& t) { shown.push_back(t); };
    std::string card;
    wtest::InsideLoop([&] {
      // Read before the confirm, since the dialog closes once the request has been answered.
      card = TextOf(dialog, CUIJoinGroup::kCard);
      dialog.GetSkinControl(CUIJoinGroup::kReason)->SetWindowText("  我是Bob的同事 ");
      Click(dialog, CUIJoinGroup::kConfirm);
    });
    EXPECT_EQ(dialog.DoModal(), c.modal) << c.gid;
    EXPECT_EQ(shown, std::vector<std::string>{c.shown}) << c.gid;
    const auto apps = Groups().monitor.Read([&] { return Groups().applications; });
    ASSERT_FALSE(apps.empty());
    // The fake keeps the applications of all cases, so the last one belongs to this case. The
    // reason arrives trimmed in the field called answer.
    EXPECT_EQ(apps.back().gid.GetID(), c.expected);
    EXPECT_EQ(apps.back().applicant.ToString(), "alice@localhost");
    EXPECT_EQ(Text(apps.back().answer), "我是Bob的同事");
    // Checked in every case: the dialog has a picture even for a group the cache does not know.
    EXPECT_TRUE(dialog.HasPicture());
    // Only group 100 is in the cache, so only its card has known contents. The ampersand of its
    // name is doubled for display.
    if (c.gid == "100") {
      EXPECT_EQ(card, "号码：100\r\n名称：Team && Co\r\n简介：We build\r\n");
    }
  }
}

TEST_F(GroupDialogsTest, EscapeEndsTheJoinDialogAndSendsNothing) {
  CUIJoinGroup dialog(nullptr, &root_, Contacts(), "alice@localhost");
  dialog.groupId = "100";
  wtest::InsideLoop([&] { dialog.PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE); });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_TRUE(Groups().monitor.Read([&] { return Groups().applications.empty(); }));
}

// ---- the search pop-up

TEST_F(GroupDialogsTest, SearchTextsAreCheckedAndSentByKind) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Friends"}}});
  CUINewContactDlg search(*pane_, &root_, "alice@localhost");
  std::vector<std::string> shown;
  search.showText = [&](const std::string& t) { shown.push_back(t); };
  ASSERT_TRUE(search.Create());
  search.Open();
  struct Case {
    bool groups, byNumber;
    std::string text;
    std::string message;  // "" when a search goes out
    std::string sent;     // the contact search's criteria
  };
  // The expected criteria hold the account, nickname, mail address and phone in that order, with
  // only the one that fits filled in. The last case is a valid group number: it must leave the
  // contact search unused, so nothing is expected in that list.
  const Case cases[] = {
      {false, true, "10001", "", "10001||||1"},
      {false, true, "01234", "请输入正确的邮箱/手机号/5-10位数字账号.", ""},
      {false, true, "1234", "请输入正确的邮箱/手机号/5-10位数字账号.", ""},
      {false, true, "13800138000", "", "|||13800138000|1"},
      {false, true, "bob.s@mail.example.cn", "", "||bob.s@mail.example.cn||1"},
      {false, false, "小明", "", "|小明|||1"},
      {true, true, "12345", "请输入6-10位的群组数字号码.", ""},
      {true, true, "12345678901", "请输入6-10位的群组数字号码.", ""},
      {true, true, "123456", "", ""},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that a refused text can be seen to send nothing at all.
    root_.contacts.monitor.Update([&] { root_.contacts.searches.clear(); });
    // The mode and the kind are chosen before the text is set, because they decide how the text
    // will be judged.
    Click(search, c.groups ? CUINewContactDlg::kGroupMode : CUINewContactDlg::kContactMode);
    Click(search, c.byNumber ? CUINewContactDlg::kByNumber : CUINewContactDlg::kByNameLabel);
    search.GetSkinControl(CUINewContactDlg::kText)->SetWindowText(c.text);
    Click(search, CUINewContactDlg::kSearch);
    ASSERT_TRUE(wtest::PumpUntil([&] { return !search.IsSearching(); }));
    // Handles the messages still in the queue after the search has ended, so the window's controls
    // are up to date when they are read.
    wtest::PumpAll();
    CWnd* message = search.GetSkinControl(CUINewContactDlg::kMessage);
    if (!c.message.empty()) {
      EXPECT_TRUE(message->IsWindowVisible()) << c.text;
      EXPECT_EQ(message->GetWindowText(), c.message) << c.text;
    }
    const auto sent = root_.contacts.monitor.Read([&] { return root_.contacts.searches; });
    EXPECT_EQ(sent, c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent}) << c.text;
  }
}

TEST_F(GroupDialogsTest, SearchPagesAndTheAddButton) {
  LoadRoster({{"bob@localhost", u"Bob", {u"Friends"}}});
  CUINewContactDlg search(*pane_, &root_, "alice@localhost");
  std::vector<std::string> shown;
  search.showText = [&](const std::string& t) { shown.push_back(t); };
  std::vector<std::string> asked;
  // Stands in for running the add-friend dialog, which would block the test. It notes the account
  // and answers 2, as a cancelled dialog does.
  search.runAddFriend = [&](CUIAddFriend& dialog) {
    asked.push_back(dialog.account);
    return 2;
  };
  ASSERT_TRUE(search.Create());
  search.Open();
  // Starts a search or a page change, then runs the message loop until the answer has been worked
  // in. Its assertion leaves only the lambda, so callers wrap the call to stop the test.
  auto run = [&](int button) {
    Click(search, button);
    ASSERT_TRUE(wtest::PumpUntil([&] { return !search.IsSearching(); }));
    wtest::PumpAll();
  };
  auto enabled = [&](int id) { return search.GetSkinControl(id)->IsWindowEnabled(); };
  struct Case {
    int found;
    int pages;
  };
  // A page holds nine rows: nine results fill one page, and the tenth makes a second and enables
  // the next button.
  for (const Case c : {Case{9, 1}, Case{10, 2}}) {
    root_.contacts.found.clear();
    for (int i = 0; i < c.found; ++i) root_.contacts.found.push_back("user" + std::to_string(i) + "@localhost");
    search.GetSkinControl(CUINewContactDlg::kText)->SetWindowText("user");
    Click(search, CUINewContactDlg::kByNameLabel);
    ASSERT_NO_FATAL_FAILURE(run(CUINewContactDlg::kSearch));
    EXPECT_EQ(search.PageCount(), c.pages);
    EXPECT_EQ(search.GetSkinControl(CUINewContactDlg::kPagesLabel)->GetWindowText(),
              "共 " + std::to_string(c.pages) + " 页")
        << search.GetSkinControl(CUINewContactDlg::kMessage)->GetWindowText() << " searching "
        << search.IsSearching() << " " << root_.contacts.monitor.Read([&] { return root_.contacts.searches.size(); });
    EXPECT_FALSE(enabled(CUINewContactDlg::kPrev));
    EXPECT_EQ(enabled(CUINewContactDlg::kNext), c.pages > 1);
    EXPECT_EQ(search.List().GetItemCount(), std::min(c.found, 9));
  }
  // Goes on from the case with ten results: page 2 holds only the tenth, and since the names count
  // from 0, that is user9.
  ASSERT_NO_FATAL_FAILURE(run(CUINewContactDlg::kNext));
  EXPECT_EQ(search.Page(), 2);
  EXPECT_EQ(search.GetSkinControl(CUINewContactDlg::kPageLabel)->GetWindowText(), "第 2 页");
  EXPECT_EQ(search.List().GetItemText(0, 0), "user9@localhost");
  EXPECT_TRUE(enabled(CUINewContactDlg::kPrev));
  EXPECT_FALSE(enabled(CUINewContactDlg::kNext));
  // Changing the text disables both page buttons until the next search.
  search.GetSkinControl(CUINewContactDlg::kText)->SetWindowText("user9");
  EXPECT_FALSE(enabled(CUINewContactDlg::kPrev));

  // The first row is selected: a friend, oneself, then someone new.
  for (const char* who : {"bob@localhost", "alice@localhost", "zoe@localhost"}) {
    // The fake returns this list whatever the search text is, so each round offers exactly one
    // person, who becomes the selected row.
    root_.contacts.found = {who};
    ASSERT_NO_FATAL_FAILURE(run(CUINewContactDlg::kSearch));
    Click(search, CUINewContactDlg::kAdd);
  }
  // A friend and the user's own account are each refused with a text of their own. Only zoe gets
  // as far as the add-friend dialog, and the search window stays open after it.
  EXPECT_EQ(shown, (std::vector<std::string>{"您已经是该用户好友.", "不能添加自己"}));
  EXPECT_EQ(asked, std::vector<std::string>{"zoe@localhost"});
  EXPECT_TRUE(search.IsWindowVisible());

  // Escape hides it; opened again it is reset.
  search.SendMessage(ui::WM_COMMAND, CUINewContactDlg::kClose);
  // Closing only hides the window, so the same object can be opened again; Open then clears the
  // text and hides the old results.
  EXPECT_FALSE(search.IsWindowVisible());
  search.Open();
  EXPECT_EQ(search.GetSkinControl(CUINewContactDlg::kText)->GetWindowText(), "");
  EXPECT_FALSE(search.List().IsWindowVisible());
}

// ---- notice windows

class GroupNoticeTest : public GroupDialogsTest {
 protected:
  // Built anew for each window. Its text callback writes into the fixture's list, so that list
  // must be cleared by a test that checks it case by case.
  GroupNoticeContext Context() {
    GroupNoticeContext c;
    c.root = &root_;
    c.contacts = &Contacts();
    c.self = "alice@localhost";
    c.showText = [this](const std::string& t) { shown_.push_back(t); };
    return c;
  }
  // Waits for the window's handle to go, as closing needs the message loop. The window object
  // itself belongs to the caller and is still valid.
  bool Closed(const CWnd& w) {
    return wtest::PumpUntil([&] { return w.GetSafeHwnd() == nullptr; });
  }
  std::vector<std::string> shown_;
};

TEST_F(GroupNoticeTest, InvitationAnswers) {
  struct Case {
    bool decline;
    std::string typed;
    int result;
    std::string sentText;
    int refreshes;
    std::vector<std::string> shown;
  };
  // The refresh numbers are running totals. Each of the two acceptances asks for a refresh of the
  // groups and the declines ask for none, so the count stays at 2 from the second case on.
  const Case cases[] = {
      {false, "", 0, "", 1, {}},
      {false, "not sent", 0, "", 2, {}},  // typed, then accepted: no decline text
      {true, "  太忙了 ", 0, "太忙了", 2, {}},
      {true, "", 7, "", 2, {"操作失败."}},
  };
  for (const Case& c : cases) {
    shown_.clear();
    Groups().replyResult = c.result;
    CUIInviteGroupNotify w(nullptr, Context());
    w.groupId = "100";
    // The key joins the inviter's account and the invitation's reason with a "|"; Show takes it
    // apart and fills in inviter.
    w.key = "bob@localhost|come & join";
    ASSERT_TRUE(w.Show());
    EXPECT_EQ(w.inviter, "bob@localhost");
    EXPECT_EQ(TextOf(w, CUIGroupNoticeBase::kCard), "号码：100\r\n名称：Team && Co\r\n简介：We build\r\n");
    EXPECT_EQ(TextOf(w, CUIGroupNoticeBase::kHeadline), "Bob 邀请您加入群组 Team && Co(100)");
    EXPECT_FALSE(w.GetSkinControl(CUIGroupNoticeBase::kRefusalEdit)->IsWindowEnabled());
    // Refusing is chosen in every case, because the edit can be used only then. The cases that
    // accept go back afterwards, which must keep the typed text out of the reply.
    Click(w, CUIGroupNoticeBase::kRefuseOption);
    EXPECT_TRUE(w.GetSkinControl(CUIGroupNoticeBase::kRefusalEdit)->IsWindowEnabled());
    w.GetSkinControl(CUIGroupNoticeBase::kRefusalEdit)->SetWindowText(c.typed);
    if (!c.decline) Click(w, CUIGroupNoticeBase::kAcceptOption);
    // Escape does not close it.
    w.PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE);
    // Lets the posted Escape be handled before the handle is checked; without this the check would
    // prove nothing.
    wtest::PumpAll();
    ASSERT_TRUE(w.GetSafeHwnd());
    Click(w, CUIGroupNoticeBase::kSend);
    ASSERT_TRUE(Closed(w));
    const auto replies = Groups().monitor.Read([&] { return Groups().inviteReplies; });
    ASSERT_FALSE(replies.empty());
    const auto& r = replies.back();
    EXPECT_EQ(r.gid.GetID(), 100);
    // For an invitation the first user is the one who invited and the second the one who answers.
    EXPECT_EQ(r.firstUser.ToString(), "bob@localhost");
    EXPECT_EQ(r.secondUser.ToString(), "alice@localhost");
    EXPECT_EQ(r.accepted, !c.decline);
    EXPECT_TRUE(r.reason.empty());
    // The refusal text travels trimmed in the field called text, while reason stays empty.
    EXPECT_EQ(Text(r.text), c.sentText);
    EXPECT_EQ(Groups().monitor.Read([&] { return Groups().refreshes; }), c.refreshes) << c.typed;
    // A reply that fails with 7 shows its text, but the window has closed all the same.
    EXPECT_EQ(shown_, c.shown);
  }
}

TEST_F(GroupNoticeTest, ApplicationAnswersAndTheRefusalLimit) {
  CUIJoinGroupNotify w(nullptr, Context());
  w.groupId = "100";
  w.applicant = "eve@localhost";
  w.nickname = "Evie";
  w.reason = "老同学 & 邻居";
  ASSERT_TRUE(w.Show());
  // eve has no display name in the cache, so the headline uses her account and not the nickname
  // sent with the application.
  EXPECT_EQ(TextOf(w, CUIGroupNoticeBase::kHeadline), "eve 申请加入群 Team && Co(100)");
  EXPECT_EQ(TextOf(w, CUIGroupNoticeBase::kReasonText), "老同学 && 邻居");
  EXPECT_EQ(TextOf(w, CUIGroupNoticeBase::kCard).rfind("昵称：eve\r\n性别：", 0), 0u);
  Click(w, CUIGroupNoticeBase::kRefuseOption);
  CWnd* edit = w.GetSkinControl(CUIGroupNoticeBase::kRefusalEdit);
  // Sixty characters are typed and fifty kept, so the limit is met while typing and not only when
  // the reply is sent.
  Type(edit, std::u32string(60, U'不'));
  EXPECT_EQ(os::Utf8ToUtf16(edit->GetWindowText()).size(), 50u);
  Click(w, CUIGroupNoticeBase::kSend);
  ASSERT_TRUE(Closed(w));
  const auto replies = Groups().monitor.Read([&] { return Groups().applyReplies; });
  ASSERT_EQ(replies.size(), 1u);
  // Here the first user is the one who answers and the second the applicant, the other way round
  // from an invitation reply. The refusal is in reason, and text carries the applicant's nickname.
  EXPECT_EQ(replies[0].firstUser.ToString(), "alice@localhost");
  EXPECT_EQ(replies[0].secondUser.ToString(), "eve@localhost");
  EXPECT_FALSE(replies[0].accepted);
  EXPECT_EQ(os::Utf8ToUtf16(Text(replies[0].reason)).size(), 50u);
  EXPECT_EQ(Text(replies[0].text), "Evie");
  EXPECT_TRUE(shown_.empty());
}

TEST_F(GroupNoticeTest, NoticeWindowsAreMadeForTheirNotices) {
  GroupNoticeWindows windows(nullptr, Context());
  struct Case {
    NoticeKind kind;
    std::vector<std::string> data;
    std::string headline;  // of the refusal windows
  };
  // Both kinds open the same class, but the one who refused stands in a different place: second in
  // the data of a refused application, third in that of a refused invitation.
  const Case cases[] = {
      {NoticeJoinRefused, {"100", "bob@localhost", "alice@localhost", "满了"}, "Bob 拒绝您加入群组 Team && Co(100)"},
      {NoticeInvitationRefused, {"200", "alice@localhost", "eve@localhost", ""}, "eve 拒绝加入您的群组 Family(200)"},
  };
  for (const Case& c : cases) {
    NoticeWindowRequest request;
    request.kind = c.kind;
    request.data = c.data;
    ASSERT_TRUE(windows.Show(request));
    auto* w = dynamic_cast<CUIRefuseToJoinGroupNotify*>(windows.Windows().back().get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TextOf(*w, CUIGroupNoticeBase::kHeadline), c.headline);
    EXPECT_EQ(TextOf(*w, CUIGroupNoticeBase::kCancel), "确 定");
    EXPECT_TRUE(w->HasPicture());
    Click(*w, CUIGroupNoticeBase::kCancel);
    // Waits for the close to finish, so that the next Show finds the window closed and can drop it
    // from the list.
    ASSERT_TRUE(Closed(*w));
  }
  NoticeWindowRequest approval;
  // An approval brings its text ready-made and needs no data; the window only doubles the
  // ampersand for display.
  approval.kind = NoticeJoinAccepted;
  approval.title = "同意加入群组";
  approval.text = "Bob同意您加入群组 Team & Co(100)";
  ASSERT_TRUE(windows.Show(approval));
  EXPECT_EQ(windows.Windows().size(), 1u);  // the closed ones are gone
  auto* agree = dynamic_cast<CUIAgreeJoinGroupNotify*>(windows.Windows().back().get());
  ASSERT_NE(agree, nullptr);
  EXPECT_EQ(TextOf(*agree, CUIAgreeJoinGroupNotify::kMessage), "Bob同意您加入群组 Team && Co(100)");
  // Being accepted changes the user's groups, so this window asks for a refresh. It is waited for,
  // since it need not have happened when Show returns.
  EXPECT_TRUE(Groups().monitor.WaitFor([&] { return Groups().refreshes == 1; }));
  NoticeWindowRequest chat;
  // Not every kind of notice has a window here: for a member who left, Show answers false.
  chat.kind = NoticeMemberLeft;
  EXPECT_FALSE(windows.Show(chat));
}

}  // namespace
