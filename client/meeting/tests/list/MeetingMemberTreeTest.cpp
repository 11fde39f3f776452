// The running meeting in the contacts pane's meeting tree: the group and
// member items the meetings tab keeps, the flags the meeting window sets,
// and the tree's menu with its commands.
#include <gtest/gtest.h>

#include "FakeMeetingManager.h"
#include "WidgetTestSupport.h"
#include "chat/MemberTree.h"
#include "meetinglist/MeetingMemberTree.h"

namespace {

using namespace meetinglist;

const std::string kMe = "10002@localhost";

class MeetingTreeGroupTest : public ::testing::Test {
 protected:
  // The order matters: the tree is created with the parent's window handle, so the parent has to
  // exist first. A failed ASSERT here makes gtest skip the test body, which would otherwise work
  // on a tree without a window.
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "pane",
                                 ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 200, 300}, nullptr,
                                 0));
    ASSERT_TRUE(tree_.Create(kMemberTreeStyle, gdi::RECT{0, 0, 200, 300}, parent_.m_hWnd, 1113));
  }
  // Reverse of the creation order: the child window goes before the parent that holds it.
  void TearDown() override {
    tree_.DestroyWindow();
    parent_.DestroyWindow();
  }
  // Gives a snapshot, so it has to be fetched again after a change. A missing member is reported
  // with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then
  // goes on with a default item.
  MemberTreeItem Item(const std::string& member) {
    MemberTreeItem copy;
    EXPECT_TRUE(tree_.GetMemberCopy(MeetingMemberKey(member), &copy)) << member;
    return copy;
  }

  CWnd parent_;
  CMemberTree tree_;
  // Declared after tree_ because members are constructed in this order and the group is handed the
  // tree. The name lookup knows one account and answers with an empty text for others, which leads
  // to the user name fallback.
  MeetingTreeGroup group_{tree_, kMe, [](const std::string& account) {
                            return account == "10001@localhost" ? "Alice" : "";
                          }};
};

TEST_F(MeetingTreeGroupTest, TheGroupFollowsTheMeetingAndItsMembers) {
  group_.ShowMeetingGroup("周会", false);
  MemberTreeItem group;
  ASSERT_TRUE(tree_.GetMemberCopy(MeetingGroupView::kGroupKey, &group));
  EXPECT_EQ(group.name, "周会");
  EXPECT_EQ(group.signature, "[会议] 正在进行");
  EXPECT_TRUE(group.noEnlarge) << "a meeting item";
  // No AddMember was called for the user: showing the group already puts the user's own row under
  // it, marked present.
  EXPECT_EQ(Item(kMe).status, 1) << "the user is in the meeting";

  group_.AddMember("10001@localhost", true);
  group_.AddMember("10003@localhost", false);
  group_.AddMember("10003@localhost", false);  // once only
  // Three rows are the user, 10001 and 10003; the repeated AddMember found the existing row.
  EXPECT_EQ(tree_.GetChildIds(MeetingGroupView::kGroupKey).size(), 3u);
  EXPECT_EQ(Item("10001@localhost").name, "Alice");
  EXPECT_TRUE(Item("10001@localhost").admin) << "the owner mark";
  EXPECT_EQ(Item("10003@localhost").name, "10003") << "unknown contacts by their user name";
  EXPECT_EQ(Item("10003@localhost").status, 0);

  // The library names members with or without the server part.
  group_.SetMemberPresent("10003", true);
  group_.SetMemberFlag("10003", CMemberTree::kVideoFlag, true);
  group_.SetMemberVideoWindow("10003@localhost", 2);
  // Read after all three setters, two of which used the short name and one the full account, so
  // this shows that both forms reach the same row.
  const MemberTreeItem carol = Item("10003@localhost");
  EXPECT_EQ(carol.status, 1);
  EXPECT_TRUE(carol.video);
  EXPECT_EQ(carol.videoWindow, 2);
  group_.SetMemberFlag("10009", CMemberTree::kAudioFlag, true);  // not in the meeting: nothing

  group_.SetMeetingGroupName("周会 (改)");
  // Finishing changes the group's signature and sets its members to absent, but keeps the rows.
  // They go with RemoveMember and RemoveMeetingGroup.
  group_.MarkMeetingFinished();
  ASSERT_TRUE(tree_.GetMemberCopy(MeetingGroupView::kGroupKey, &group));
  EXPECT_EQ(group.name, "周会 (改)");
  EXPECT_EQ(group.signature, "[会议] 已结束");
  for (const std::string& key : tree_.GetChildIds(MeetingGroupView::kGroupKey)) {
    MemberTreeItem member;
    ASSERT_TRUE(tree_.GetMemberCopy(key, &member));
    EXPECT_EQ(member.status, 0) << key;
  }

  group_.RemoveMember("10003@localhost");
  // Three rows less the removed one. A row created by the flag set for 10009 would make this 3.
  EXPECT_EQ(tree_.GetChildIds(MeetingGroupView::kGroupKey).size(), 2u);
  group_.RemoveMeetingGroup();
  EXPECT_EQ(tree_.FindMember(MeetingGroupView::kGroupKey), nullptr);
  // An empty root shows that the member rows went together with their group and were not left
  // behind at the top level.
  EXPECT_TRUE(tree_.GetChildIds("").empty());
}

// Turns a menu into one line so that order, separators and states are compared together. Id 0 is a
// separator, and the marks follow the number: an enabled, checked entry 59 becomes "59v", a greyed
// 57 becomes "57x".
std::string Ids(const std::vector<MemberMenuEntry>& menu) {
  std::string ids;
  for (const MemberMenuEntry& e : menu) {
    if (!ids.empty()) ids += " ";
    ids += e.id == 0 ? "-" : std::to_string(e.id);
    if (!e.enabled) ids += "x";
    if (e.checked) ids += "v";
  }
  return ids;
}

TEST(MemberMenu, EntriesByItemRoleAndMemberState) {
  struct Case {
    const char* what;
    MemberMenuState state;
    const char* ids;  // "-" separator, "x" greyed, "v" checked
  };
  // Sets the three fields that vary most and leaves the others at their defaults, so a case shows
  // just what it changes.
  auto member = [](bool owner, bool self, int status) {
    MemberMenuState s;
    s.userIsOwner = owner;
    s.memberIsUser = self;
    s.status = status;
    return s;
  };
  MemberMenuState group;
  group.groupItem = true;
  MemberMenuState ownersGroup = group;
  ownersGroup.userIsOwner = true;
  MemberMenuState hidden = group;
  hidden.windowVisible = false;
  MemberMenuState present = member(true, false, 1);
  present.videoWindow = 3;
  present.video = present.audio = present.memberIsSpokesman = present.memberIsFriend = true;
  // Otherwise the same as a present member seen by the owner, a state with a full menu, so the
  // empty result comes from meetingItem alone.
  MemberMenuState notMeeting = member(true, false, 1);
  notMeeting.meetingItem = false;
  // Compared with the absent member, the present spokesman's row has 79 for 78 and 72 for 75,
  // gains 61, loses 5 and has cell 3 ticked as 59v. Hiding the window swaps 51 for 52 and drops
  // the owner's entries from neither row, as both group cases there are for a plain member.
  const Case cases[] = {
      {"group, member", group, "80 81 83 - 64 - 51"},
      {"group, owner", ownersGroup, "55 - 77 74 - 81 83 - 64 - 51 54"},
      {"group, window hidden", hidden, "80 81 83 - 64 - 52"},
      {"absent member, owner: positions, audio and sharing greyed", member(true, false, 0),
       "78 - 57x 58x 59x 60x - 75x 76 73 - 82x - 65 5 - 53"},
      {"present spokesman with video in cell 3, a friend", present,
       "79 - 57 58 59v 60 61 - 72 76 73 - 82 - 65 - 53"},
      {"the owner's own item: never put out", member(true, true, 1),
       "78 - 57 58 59 60 - 75 76 73 - 65"},
      {"another member, not owner", member(false, false, 1), "65 5"},
      {"own item, not owner", member(false, true, 1), "65"},
      {"not a meeting item", notMeeting, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(MemberMenuEntries(c.state)), c.ids) << c.what;
}

TEST(MemberMenu, CommandsGoToTheMeetingAndTheWindow) {
  meetingtest::FakeMeetingManager manager;
  std::vector<std::string> asked, told, done;
  // The confirm callback captures this by reference, so each case below can choose the reply
  // without building new services.
  bool answer = false;
  MemberMenuServices s;
  s.mid = 42;
  s.member = "10003@localhost";
  s.memberName = "Carol";
  // Runs the call at once on the fake, so its record is complete when RunMemberCommand returns.
  s.withManager = [&](const std::function<void(meeting::MeetingManager*)>& call) { call(&manager); };
  s.confirm = [&](const std::string& q) {
    asked.push_back(q);
    return answer;
  };
  s.tell = [&](const std::string& t) { told.push_back(t); };
  // The last member has no server part while the chosen member is 10003@localhost. The command for
  // the others must still recognise them as the same person and leave 10003 out.
  s.members = [] {
    return std::vector<std::string>{"10001@localhost", "10002@localhost", "10003"};
  };
  s.setSpokesman = [&](const std::string& a) { done.push_back("spokesman " + a); };
  s.leave = [&] { done.push_back("leave"); };
  s.end = [&] { done.push_back("end"); };
  s.viewScreenShare = [&] { done.push_back("viewer"); };

  struct Case {
    int id;
    bool answer;
    std::vector<std::string> calls;
    std::vector<std::string> done;
  };
  // Manager calls carry the account without its server part, while setSpokesman gets it in full,
  // and cancelling passes an empty account. A declined put-out makes no call but still counts as a
  // handled command.
  const Case cases[] = {
      {kMemberPutOut, false, {}, {}},
      {kMemberPutOut, true, {"Kick(42,10003)"}, {}},
      {kMemberVideo3, false, {"SetVideoWindowPosition(42,10003,3)"}, {}},
      {kMemberAudioOff, false, {"EnableAudio(42,10003,off)"}, {}},
      {kMemberOthersAudioOn, false, {"EnableAudio(42,10001,on)", "EnableAudio(42,10002,on)"}, {}},
      {kMemberAllAudioOff,
       false,
       {"EnableAudio(42,10001,off)", "EnableAudio(42,10002,off)", "EnableAudio(42,10003,off)"},
       {}},
      {kMemberMakeSpokesman, true, {}, {"spokesman 10003@localhost"}},
      {kMemberCancelSpokesman, true, {}, {"spokesman "}},
      {kMemberLeave, false, {}, {"leave"}},
      {kMemberEndMeeting, false, {}, {"end"}},
      {kMemberScreenShareApply, false, {"ApplyScreenShare(42)"}, {}},
      {kMemberScreenShareAuthorize, false, {"AuthorizeScreenShare(42,10003,yes)"}, {}},
      {kMemberScreenShareStart, false, {"StartScreenShare(42)"}, {}},
      {kMemberScreenShareView, false, {}, {"viewer"}},
  };
  for (const Case& c : cases) {
    // Calls and done start afresh for each case, but asked and told go on collecting over the
    // whole table. Reordering the cases therefore changes the lists expected after the loop.
    manager.ClearCalls();
    done.clear();
    answer = c.answer;
    EXPECT_TRUE(RunMemberCommand(c.id, s)) << c.id;
    EXPECT_EQ(manager.Calls(), c.calls) << c.id;
    EXPECT_EQ(done, c.done) << c.id;
  }
  // The put-out question appears twice because the declined case asked as well. Leaving and ending
  // the meeting add no question here.
  EXPECT_EQ(asked, (std::vector<std::string>{"确定请 Carol 出会议吗？", "确定请 Carol 出会议吗？",
                                             "确定设置 Carol 为主讲人吗？", "确定取消主讲人吗？"}));
  // The sharing commands tell how they went; the conference hall refuses
  // to start a share.
  EXPECT_EQ(told, (std::vector<std::string>{"屏幕共享申请已发出，请等待主持人审批.",
                                            "已授权 Carol 屏幕共享.", "启动屏幕共享失败."}));
  told.clear();
  // A refused video switch is told.
  manager.videoResult = 5;
  // The failing result is set after the table, where the video case expects a call and no message.
  // Here the refusal has to reach the user through tell.
  RunMemberCommand(kMemberVideoOff, s);
  EXPECT_EQ(told, std::vector<std::string>{"关闭视频失败."});
  // An unknown id is reported as not handled, unlike a known command that the user declined or the
  // manager refused.
  EXPECT_FALSE(RunMemberCommand(9999, s));
}

}  // namespace
