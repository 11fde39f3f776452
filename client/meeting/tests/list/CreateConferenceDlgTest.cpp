// The create and modify meeting dialog over the scripted IM managers: the
// fields it starts with in both modes, the given members ticked in both
// pickers, the checks that keep it open, the question of the VIP limit, the
// submission's failure text and result, and its picture.
#include <gtest/gtest.h>

#include "PaneFixture.h"
#include "meetinglist/CreateConferenceDlg.h"

namespace {

class CreateConferenceDlgTest : public panetest::PaneFixture {
 protected:
  void SetUp() override {
    panetest::PaneFixture::SetUp();
    im::Group g100(im::GID(100), u"Team", u"", u"", u"");
    Contacts().SetGroup("100", g100);
    for (const char* m : {"bob@localhost", "dan@localhost", "alice@localhost"})
      Contacts().SetGroupMemberNick("100", m, "");
    root_.contacts.SetRoster(
        {{"bob@localhost", u"Bob", {u"Friends"}}, {"carol@localhost", u"Carol", {u"Friends"}}});
    for (const char* account : {"bob@localhost", "carol@localhost"})
      Contacts().SetContactName(account, account[0] == 'b' ? "Bob" : "Carol");
    Contacts().SetContactName("alice@localhost", "Alice");
  }
  CContactMgr& Contacts() { return pane_->Contacts(); }
  static std::string TextOf(const LibUIDK::CUIWnd& dialog, int id) {
    CWnd* c = dialog.GetSkinControl(id);
    return c ? c->GetWindowText() : "<none>";
  }
  void Prepare(CUICreateConference& dialog) {
    dialog.showText = [this](const std::string& text) { shown_.push_back(text); };
    dialog.ask = [this](const std::string& text) {
      asked_.push_back(text);
      return answer_;
    };
    dialog.limits = [this] { return limits_; };
    // 20 December 2029, 10:00:30 local time.
    dialog.now = [] { return *meetinglist::ParseBeginTime("2029-12-20 10:00") + 30; };
  }
  static void Click(CWnd& dialog, int id) {
    dialog.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(id));
  }

  std::vector<std::string> shown_, asked_;
  bool answer_ = false;
  meetinglist::AccountLimits limits_{4, 4, 2};
};

TEST_F(CreateConferenceDlgTest, CreateModeStartsNowWithTheUsersMeetingAndTheGivenMembers) {
  ConferenceInfo info;
  info.members = {{"bob@localhost", "Bob"}, {"alice@localhost", "Alice"}};
  CUICreateConference dialog(nullptr, &root_, Contacts(), "alice@localhost", info);
  Prepare(dialog);
  std::optional<gdi::Bitmap> shot;
  std::vector<std::string> selection;
  bool contactTicked = false, groupRowTicked = false;
  int result = 0;
  wtest::InsideLoop([&] {
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kSubject), "Alice的会议");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kDate), "2029-12-20");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kHour), "10");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kMinute), "00");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kConfirm), "确定");
    // The user is never a participant; bob is ticked in both pickers.
    selection = dialog.SelectionTree().GetChildIds("");
    contactTicked = dialog.ContactsTree().FindMember("bob@localhost")->checked;
    groupRowTicked = dialog.GroupsTree().FindMember("100|bob@localhost")->checked;
    shot = wtest::ShootWindow(dialog.m_hWnd);
    // The checks keep the dialog open: an empty subject first.
    dialog.GetSkinControl(CUICreateConference::kSubject)->SetWindowText("");
    dialog.GetSkinControl(CUICreateConference::kDate)->SetWindowText("");
    Click(dialog, CUICreateConference::kConfirm);
    dialog.GetSkinControl(CUICreateConference::kSubject)->SetWindowText("周会");
    Click(dialog, CUICreateConference::kConfirm);
    dialog.GetSkinControl(CUICreateConference::kDate)->SetWindowText("2030-3-1");
    // Beyond 30 days.
    Click(dialog, CUICreateConference::kConfirm);
    dialog.GetSkinControl(CUICreateConference::kDate)->SetWindowText("2029-12-24");
    // The scripted library has no meeting arrangement: the submission fails.
    Click(dialog, CUICreateConference::kConfirm);
  });
  result = dialog.DoModal();
  EXPECT_EQ(selection, (std::vector<std::string>{"bob@localhost"}));
  EXPECT_TRUE(contactTicked);
  EXPECT_TRUE(groupRowTicked);
  EXPECT_EQ(shown_, (std::vector<std::string>{"主题不能为空.", "日期不能为空.",
                                              "不能创建30天之后的会议", "创建会议失败."}));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(dialog.Info().members, (std::map<std::string, std::string>{{"bob@localhost", "Bob"}}));
  EXPECT_EQ(dialog.Info().beginText, "2029-12-24 10:00");
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "create_conference.png"));
}

TEST_F(CreateConferenceDlgTest, ModifyModeShowsTheMeetingAndAsksBeforeTheVipLimit) {
  ConferenceInfo info;
  info.meetingId = "123abc";
  info.subject = "评审";
  info.summary = "季度";
  info.beginText = "2029-12-22 9:5";
  info.state = 0;
  info.members = {
      {"alice@localhost", "Alice"}, {"bob@localhost", "Bob"}, {"carol@localhost", "Carol"}};
  CUICreateConference dialog(nullptr, &root_, Contacts(), "alice@localhost", info);
  Prepare(dialog);
  limits_ = {2, 10, 1};  // VIP for one invitee, free for nine
  wtest::InsideLoop([&] {
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kSubject), "评审");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kSummary), "季度");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kDate), "2029-12-22");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kHour), "09");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kMinute), "05");
    EXPECT_EQ(TextOf(dialog, CUICreateConference::kConfirm), "修改会议");
    EXPECT_EQ(dialog.SelectionTree().GetChildIds("").size(), 2u);
    // Two invitees on a VIP size of 2: the question; Cancel keeps it open.
    Click(dialog, CUICreateConference::kConfirm);
    EXPECT_TRUE(dialog.IsWindowVisible());
    answer_ = true;
    Click(dialog, CUICreateConference::kConfirm);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0],
            "您只能邀请1个好友参与VIP会议，\n超过这个人数将自动转为免费会议，\n当前已邀请2人，\n是"
            "否继续创建会议？");
  EXPECT_EQ(shown_, (std::vector<std::string>{"更新会议失败."}));
  // Nothing to add or remove: the same members were kept.
  EXPECT_TRUE(dialog.Info().members.empty());
  EXPECT_TRUE(dialog.Info().removedMembers.empty());
}

}  // namespace
