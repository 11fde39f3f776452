// The meetings tab's window: rows and pager follow the IM events, the page
// buttons move through the pages, the context menu's commands ask first and
// refuse what they must, and the tab's picture.
#include <chrono>

#include "WidgetTestSupport.h"
#include "meetinglist/MaxConferenceListDlg.h"
#include "meetinglist/MeetingForm.h"
#include "meetinglist/MinConferenceListPane.h"

namespace {

using meetinglist::MeetingTabModel;

const std::string kMe = "alice@localhost";

meeting::MeetingInfo Meeting(int64_t mid, int32_t status, const std::string& owner,
                             const std::u16string& subject, const char* begin) {
  meeting::MeetingInfo info{meeting::MID(mid)};
  info.owner = im::UID(owner);
  info.status = status;
  info.subject = subject;
  info.beginTime = *meetinglist::ParseBeginTime(begin);
  return info;
}

class MinConferenceListPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(0x26, 0x26, 0x2b));
    ASSERT_TRUE(parent_.CreateEx(0, cls, "", ui::WS_POPUP | ui::WS_VISIBLE,
                                 gdi::RECT{100, 100, 333, 232}, nullptr, 0));
    MeetingTabServices services;
    services.model.ownId = kMe;
    services.model.nameOf = [](const std::string& id) { return id.substr(0, id.find('@')); };
    services.meetingWindow = [this]() -> meetinglist::MeetingWindowSeam* {
      return withWindow_ ? &window_ : nullptr;
    };
    services.activity = [this] { return activity_; };
    services.bringToFront = [this] { ++broughtToFront_; };
    services.askPassword = [this] {
      ++passwordAsked_;
      return password_;
    };
    services.failed = [this](const std::string& text) {
      failures_.push_back(text);
      return retries_-- > 0;
    };
    services.opened = [this](int64_t mid, const std::string&, const std::string&) {
      opened_.push_back(mid);
    };
    services.confirm = [this](const std::string& text) {
      asked_.push_back(text);
      return answer_;
    };
    services.tell = [this](const std::string& text) { told_.push_back(text); };
    services.now = [this] { return now_; };
    services.refreshOnCreate = false;
    pane_ = std::make_unique<CUIMinConferenceListPane>(parent_.m_hWnd, services);
    ASSERT_TRUE(pane_->CreatePane(gdi::RECT{0, 0, 233, 132}));
  }
  void TearDown() override {
    pane_->WaitForJobs();
    pane_->DestroyWindow();
    pane_.reset();
    parent_.DestroyWindow();
    wtest::PumpAll();
  }
  // Hands meetings to the tab as the IM library does and waits until the
  // window shows them.
  void Deliver(const std::vector<meeting::MeetingInfo>& meetings) {
    for (const meeting::MeetingInfo& info : meetings) pane_->Model().OnMeetingUpdated(info);
    ASSERT_TRUE(pane_->Model().WaitUntilIdle(std::chrono::seconds(30)));
    const std::size_t rows =
        pane_->Model().WithRows([](meetinglist::MeetingRowList& r) { return r.RowCount(); });
    ASSERT_TRUE(wtest::PumpUntil([&] {
      return pane_->List().Records() != nullptr && pane_->List().Records()->size() == rows;
    }));
  }
  std::string Text(int id) { return pane_->GetSkinControl(id)->GetWindowText(); }
  bool Enabled(int id) { return ui::IsWindowEnabled(pane_->GetSkinControl(id)->m_hWnd); }

  // The meeting window as the join job sees it: made, with token handles.
  class ReadyWindow : public meetinglist::MeetingWindowSeam {
   public:
    int WaitUntilCreated(std::chrono::milliseconds) override { return 1; }
    meetinglist::EntryWindows Windows() override { return {}; }
    void ApplyJoinSettings(const meetinglist::JoinSettings&) override {}
    void LeaveMeeting(bool forced) override { left.push_back(forced); }
    std::vector<bool> left;
  };
  // Runs JoinConference and waits until its job has reported back.
  void Join(int64_t mid) {
    pane_->JoinConference(mid);
    pane_->WaitForJobs();
    wtest::PumpAll();
  }

  CWnd parent_;
  std::unique_ptr<CUIMinConferenceListPane> pane_;
  ReadyWindow window_;
  bool withWindow_ = true;
  int activity_ = 0, passwordAsked_ = 0, retries_ = 0, broughtToFront_ = 0;
  std::string password_;
  std::vector<std::string> failures_;
  std::vector<int64_t> opened_;
  std::vector<std::string> asked_, told_;
  bool answer_ = false;
  int64_t now_ = 100000;
};

std::vector<meeting::MeetingInfo> SixMeetings() {
  return {Meeting(1, 0, kMe, u"周例会", "2026-3-5 10:00"),
          Meeting(2, 1, "bob@localhost", u"产品评审", "2026-3-1 09:30"),
          Meeting(3, 2, kMe, u"季度总结", "2026-2-20 14:00"),
          Meeting(4, 0, "carol@localhost", u"招聘面试", "2026-3-9 16:15"),
          Meeting(5, 3, kMe, u"已取消的会", "2026-1-9 08:00"),
          Meeting(6, 0, kMe, u"A & B", "2026-3-7 11:45")};
}

TEST_F(MinConferenceListPaneTest, RowsPagesAndThePicture) {
  EXPECT_EQ(Text(CUIMinConferenceListPane::kPageLabel), "1 / 1 页");
  EXPECT_FALSE(Enabled(CUIMinConferenceListPane::kPageButton1));
  Deliver(SixMeetings());
  // Running first, then the latest begin.
  ASSERT_EQ(pane_->List().GetItemCount(), 4);
  const char* firstPage[][2] = {{"产品评审", "03-01 09:30"},
                                {"招聘面试", "03-09 16:15"},
                                {"A & B", "03-07 11:45"},
                                {"周例会", "03-05 10:00"}};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(pane_->List().GetItemText(row, 0), firstPage[row][0]) << row;
  }
  EXPECT_EQ(Text(CUIMinConferenceListPane::kPageLabel), "1 / 2 页");
  EXPECT_TRUE(Enabled(CUIMinConferenceListPane::kPageButton1 + 1));
  EXPECT_FALSE(Enabled(CUIMinConferenceListPane::kPageButton1 + 2));
  EXPECT_FALSE(Enabled(CUIMinConferenceListPane::kPrevPage));
  EXPECT_TRUE(Enabled(CUIMinConferenceListPane::kNextPage));

  pane_->List().Invalidate(true);
  ui::UpdateWindow(pane_->List().m_hWnd);
  std::optional<gdi::Bitmap> shot = wtest::ShootWindow(parent_.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "meetings_tab.png"));

  // The page buttons: next, the number buttons, first.
  pane_->SendMessage(ui::WM_COMMAND, CUIMinConferenceListPane::kNextPage, 0);
  EXPECT_EQ(pane_->List().GetItemCount(), 2);
  EXPECT_EQ(pane_->List().GetItemText(0, 0), "季度总结");
  EXPECT_EQ(Text(CUIMinConferenceListPane::kPageLabel), "2 / 2 页");
  EXPECT_FALSE(Enabled(CUIMinConferenceListPane::kNextPage));
  pane_->SendMessage(ui::WM_COMMAND, CUIMinConferenceListPane::kPageButton1, 0);
  EXPECT_EQ(Text(CUIMinConferenceListPane::kPageLabel), "1 / 2 页");
  pane_->SendMessage(ui::WM_COMMAND, CUIMinConferenceListPane::kLastPage, 0);
  EXPECT_EQ(Text(CUIMinConferenceListPane::kPageLabel), "2 / 2 页");

  // A deletion that leaves the last page empty steps back a page.
  pane_->Model().OnMeetingDeleted(meeting::MID(3));
  pane_->Model().OnMeetingDeleted(meeting::MID(5));
  ASSERT_TRUE(pane_->Model().WaitUntilIdle(std::chrono::seconds(30)));
  ASSERT_TRUE(
      wtest::PumpUntil([&] { return Text(CUIMinConferenceListPane::kPageLabel) == "1 / 1 页"; }));
  EXPECT_EQ(pane_->List().GetItemCount(), 4);
}

TEST_F(MinConferenceListPaneTest, MenuCommandsAskAndRefuse) {
  Deliver(SixMeetings());
  // A right click on empty space offers the refresh only and selects nothing.
  EXPECT_EQ(pane_->ListMenu(nullptr).size(), 1u);
  EXPECT_EQ(pane_->SelectedMeeting(), -1);
  const int64_t ready = 1, running = 2;

  // Enter: the start and join flow runs for the selected meeting (without
  // the library the join cannot be sent).
  pane_->ListMenu(&running);
  pane_->RunCommand(meetinglist::kCmdEnterMeeting);
  pane_->WaitForJobs();
  ASSERT_TRUE(wtest::PumpUntil([&] { return !failures_.empty(); }));
  EXPECT_EQ(failures_[0].rfind("进入会议失败，错误（", 0), 0u) << failures_[0];

  // Delete: refused for the meeting the user is in; asked otherwise, and
  // Cancel keeps the row.
  pane_->ListMenu(&ready);
  pane_->Model().SetCurrentMeeting(ready);
  pane_->RunCommand(meetinglist::kCmdDeleteMeeting);
  EXPECT_EQ(told_, (std::vector<std::string>{"请停止当前会议再删除."}));
  pane_->Model().SetCurrentMeeting(-1);
  pane_->RunCommand(meetinglist::kCmdDeleteMeeting);
  EXPECT_EQ(asked_, (std::vector<std::string>{"确定删除会议(周例会)吗？"}));
  // OK: without the library the deletion is refused: told, and the row stays.
  answer_ = true;
  told_.clear();
  pane_->RunCommand(meetinglist::kCmdDeleteMeeting);
  // The wait pop-up tells of the deletion until its answer.
  ASSERT_NE(pane_->WaitBox(), nullptr);
  EXPECT_TRUE(pane_->WaitBox()->IsWindowVisible());
  EXPECT_EQ(ui::GetWindowText(pane_->WaitBox()->GetDlgItem(1082)), "正在删除会议...");
  pane_->WaitForJobs();
  ASSERT_TRUE(wtest::PumpUntil([&] { return !told_.empty(); }));
  EXPECT_EQ(told_, (std::vector<std::string>{"删除会议失败."}));
  EXPECT_FALSE(pane_->WaitBox()->IsWindowVisible());
  EXPECT_TRUE(
      pane_->Model().WithRows([](meetinglist::MeetingRowList& rows) { return rows.Has(1); }));

  // End and quit ask with the subject first.
  asked_.clear();
  answer_ = false;
  pane_->ListMenu(&running);
  pane_->RunCommand(meetinglist::kCmdEndMeeting);
  pane_->RunCommand(meetinglist::kCmdQuitMeeting);
  EXPECT_EQ(asked_, (std::vector<std::string>{"确定结束会议(产品评审)吗？",
                                              "您要永久退出会议\"产品评审\"吗？"}));

  // Modify: without the library the member list cannot be fetched.
  told_.clear();
  pane_->ListMenu(&ready);
  pane_->RunCommand(meetinglist::kCmdModifyMeeting);
  ASSERT_TRUE(wtest::PumpUntil([&] { return !told_.empty(); }));
  EXPECT_EQ(told_,
            (std::vector<std::string>{"获取与会人员失败，无法修改会议.\r\n请稍后重试.\r\n"}));
  EXPECT_TRUE(ui::IsWindowEnabled(pane_->m_hWnd));

  // Refresh: at most once in 5 seconds.
  told_.clear();
  pane_->RunCommand(meetinglist::kCmdRefreshList);
  pane_->WaitForJobs();
  now_ += 3;
  pane_->RunCommand(meetinglist::kCmdRefreshList);
  EXPECT_EQ(told_, (std::vector<std::string>{"操作太频繁"}));
}

TEST_F(MinConferenceListPaneTest, TheLargeListPagesAndEntersWhatWasChosen) {
  std::vector<meeting::MeetingInfo> meetings;
  for (int i = 1; i <= 25; ++i) {
    meetings.push_back(Meeting(100 + i, 0, "bob@localhost",
                               u"会" + std::u16string(1, char16_t(u'A' + i)),
                               ("2026-2-" + std::to_string(i) + " 10:00").c_str()));
  }
  Deliver(meetings);
  std::vector<std::string> labels;
  std::vector<bool> previous, next;
  auto look = [&](CUIMaxConferenceListDlg& dialog) {
    labels.push_back(
        dialog.GetSkinControl(CUIMaxConferenceListDlg::kPageLabel)->GetWindowText() + "/" +
        dialog.GetSkinControl(CUIMaxConferenceListDlg::kPageCountLabel)->GetWindowText());
    previous.push_back(
        ui::IsWindowEnabled(dialog.GetSkinControl(CUIMaxConferenceListDlg::kPrevPage)->m_hWnd));
    next.push_back(
        ui::IsWindowEnabled(dialog.GetSkinControl(CUIMaxConferenceListDlg::kNextPage)->m_hWnd));
  };
  int rows = 0;
  // Enter with nothing chosen, then the pages, then a right-clicked row.
  pane_->Services().runListDialog = [&](CUIMaxConferenceListDlg& dialog) {
    wtest::InsideLoop([&] {
      rows = dialog.List().GetItemCount();
      look(dialog);
      dialog.RunCommand(CUIMaxConferenceListDlg::kEnter);
      dialog.RunCommand(CUIMaxConferenceListDlg::kNextPage);
      dialog.RunCommand(CUIMaxConferenceListDlg::kNextPage);
      look(dialog);
      dialog.RunCommand(CUIMaxConferenceListDlg::kNextPage);
      look(dialog);
      const int64_t chosen = 107;
      dialog.ListMenu(&chosen);
      dialog.RunCommand(meetinglist::kCmdEnterMeeting);
    });
    return dialog.DoModal();
  };
  withWindow_ = false;  // the join stops at the missing meeting window
  pane_->SendMessage(ui::WM_COMMAND, CUIMinConferenceListPane::kShowAll, 0);
  pane_->WaitForJobs();
  wtest::PumpAll();
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(labels, (std::vector<std::string>{"1/3", "3/3", "3/3"}));
  EXPECT_EQ(previous, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(next, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(told_, (std::vector<std::string>{"请选中要进入的会议!", "初始化会议窗口失败."}));
  EXPECT_TRUE(
      ui::IsWindowEnabled(pane_->GetSkinControl(CUIMinConferenceListPane::kShowAll)->m_hWnd));
}

TEST_F(MinConferenceListPaneTest, EnteringAMeeting) {
  std::vector<meeting::MeetingInfo> meetings = SixMeetings();
  meetings.push_back(Meeting(7, 1, "bob@localhost", u"保密会", "2026-3-2 09:00"));
  meetings.back().isProtected = true;
  Deliver(meetings);
  struct Case {
    const char* what;
    int64_t mid;
    int activity;
    std::string password;
    bool withWindow;
    int64_t current;
    int passwordAsked;
    std::vector<std::string> told;
    std::string failurePrefix;  // empty: the failure box is not shown
  };
  const Case cases[] = {
      {"protected, cancelled", 7, 0, "", true, -1, 1, {}, ""},
      {"protected, typed", 7, 0, "secret1", true, -1, 1, {}, "进入会议失败，错误（"},
      {"a call runs", 2, 2, "", true, -1, 0, {"请停止当前正在进行的音视频通话."}, ""},
      {"another meeting runs", 2, 1, "", true, -1, 0, {"请停止或离开其他会议."}, ""},
      {"own ready meeting: started first", 1, 0, "", true, -1, 0, {}, "启动会议失败，错误（"},
      {"no meeting window", 2, 0, "", false, -1, 0, {"初始化会议窗口失败."}, ""},
      {"already in a meeting", 2, 0, "", true, 9, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    activity_ = c.activity;
    password_ = c.password;
    withWindow_ = c.withWindow;
    pane_->Model().SetCurrentMeeting(c.current);
    passwordAsked_ = 0;
    broughtToFront_ = 0;
    told_.clear();
    failures_.clear();
    Join(c.mid);
    // Every way in starts by bringing the main window up, before any box.
    EXPECT_EQ(broughtToFront_, 1);
    EXPECT_EQ(passwordAsked_, c.passwordAsked);
    EXPECT_EQ(told_, c.told);
    if (c.failurePrefix.empty()) {
      EXPECT_TRUE(failures_.empty());
    } else {
      ASSERT_EQ(failures_.size(), 1u);
      EXPECT_EQ(failures_[0].rfind(c.failurePrefix, 0), 0u) << failures_[0];
    }
    EXPECT_TRUE(ui::IsWindowEnabled(pane_->m_hWnd));
  }
  // Put out of the current meeting by the administrator: the window leaves
  // without asking, and the user is told; no card.
  pane_->Model().SetCurrentMeeting(2);
  told_.clear();
  pane_->Model().OnMemberListChanged(nullptr, meeting::MemberInfo{meeting::MID(2), im::UID(kMe)});
  ASSERT_TRUE(wtest::PumpUntil([&] { return !told_.empty(); }));
  EXPECT_EQ(told_, (std::vector<std::string>{"您已被管理员请出会议."}));
  EXPECT_EQ(window_.left, (std::vector<bool>{true}));

  // Retry from the failure box runs the whole flow again, password included.
  pane_->Model().SetCurrentMeeting(-1);
  activity_ = 0;
  withWindow_ = true;
  password_ = "secret1";
  passwordAsked_ = 0;
  failures_.clear();
  retries_ = 1;
  pane_->JoinConference(7);
  ASSERT_TRUE(wtest::PumpUntil([&] {
    pane_->WaitForJobs();
    return failures_.size() == 2;
  }));
  EXPECT_EQ(passwordAsked_, 2);
  EXPECT_TRUE(opened_.empty());
}

}  // namespace

namespace {

TEST_F(MinConferenceListPaneTest, ADoubleClickEntersTheRowsMeetingAndTheViewShowsItsRow) {
  Deliver(SixMeetings());
  std::vector<ConferenceListRow> viewed;
  pane_->Services().viewMeeting = [&](const ConferenceListRow& row) { viewed.push_back(row); };
  const int y = CUIMinConferenceListPane::kRowHeight / 2;
  // Below the rows nothing is entered; on the first row ("产品评审", 2) it is.
  for (int row : {5, 0}) {
    failures_.clear();
    const int at = row * CUIMinConferenceListPane::kRowHeight + y;
    ui::SendMessage(pane_->List().m_hWnd, ui::WM_LBUTTONDBLCLK, 0, ui::MAKELPARAM(20, at));
    wtest::PumpAll();
    pane_->WaitForJobs();
    wtest::PumpAll();
    if (row == 5) {
      EXPECT_TRUE(failures_.empty());
      EXPECT_EQ(pane_->SelectedMeeting(), -1);
    } else {
      ASSERT_EQ(failures_.size(), 1u) << "the join was tried (no service here)";
      EXPECT_EQ(failures_[0].rfind("进入会议失败", 0), 0u) << failures_[0];
      EXPECT_EQ(pane_->SelectedMeeting(), 2);
    }
  }
  // The view gets a copy of the row's texts without its record.
  pane_->RunCommand(meetinglist::kCmdViewMeeting);
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_EQ(viewed[0].mid, 2);
  EXPECT_EQ(viewed[0].texts[0], "产品评审");
  EXPECT_EQ(viewed[0].texts[2], "bob");
  EXPECT_FALSE(viewed[0].record.has_value());
}

}  // namespace
