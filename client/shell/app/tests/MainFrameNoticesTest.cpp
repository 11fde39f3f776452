// Service notices: the cards the server's notices become, their escaping
// and links, and the pop-ups shown one per two seconds oldest first.
#include "MainFrameTestSupport.h"
#include "app/MainUser.h"
#include "mfc/WinThread.h"
#include "widgets/SystemMessage.h"

namespace {

using apptest::PumpAll;

// Logged in as alice; the notice timer runs from the window's showing.
class MainFrameNoticesTest : public apptest::ClockedFrameFixture {
 public:
  void OpenLoggedIn() { ClockedFrameFixture::OpenLoggedIn(false); }
  // The pop-ups shown so far: title, content text and link.
  CUISystemMessage* Shown(size_t i) const { return frame->ShownNotices().at(i).get(); }
  std::string ShownTitle(size_t i) const { return ui::GetWindowText(Shown(i)->GetDlgItem(1082)); }
  std::string ShownButton(size_t i) const {
    return ui::GetWindowText(Shown(i)->GetDlgItem(1172));
  }
};

std::u16string W(const std::string& utf8) { return Utf8ToWide(utf8); }

TEST_F(MainFrameNoticesTest, SystemNoticesShowOnePerTwoSecondsOldestFirstWithTheirButton) {
  OpenLoggedIn();
  frame->OnSystemMessage(W("第一条"), W(""));
  frame->OnSystemMessage(W("第二条"), W("  https://news.example/a?b=1  "));
  frame->OnSystemMessage(W("第三条"), W("file:///etc/passwd"));
  EXPECT_EQ(frame->QueuedNotices(), 3u);
  Advance(CUIMainFrame::kNoticeTickMs - 1);
  EXPECT_TRUE(frame->ShownNotices().empty());
  for (size_t shown = 1; shown <= 3; ++shown) {
    Advance(CUIMainFrame::kNoticeTickMs);
    ASSERT_EQ(frame->ShownNotices().size(), shown);
  }
  struct Expect {
    std::string text, link, button;
  };
  const Expect expected[] = {
      {"尊敬的用户(alice)：\n第一条", "", "关 闭"},
      {"尊敬的用户(alice)：\n第二条", "https://news.example/a?b=1", "查  看"},
      {"尊敬的用户(alice)：\n第三条", "", "关 闭"},  // only web links are kept
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ShownTitle(i), "系统通知");
    EXPECT_EQ(Shown(i)->Browser()->Text(), expected[i].text) << i;
    EXPECT_EQ(Shown(i)->Link(), expected[i].link) << i;
    EXPECT_EQ(ShownButton(i), expected[i].button) << i;
  }
  Advance(CUIMainFrame::kNoticeTickMs);
  EXPECT_EQ(frame->ShownNotices().size(), 3u);
}

TEST_F(MainFrameNoticesTest, ServerTextAndTheUsersOwnNameShowLiterallyNeverAsMarkup) {
  OpenLoggedIn();
  frame->SetAccountName("<b>Al</b>");
  frame->OnSystemMessage(W("<script>x()</script>&lt;"), W(""));
  frame->OnPaidServiceNotice(4, 2000030400, 16);
  Advance(CUIMainFrame::kNoticeTickMs);
  Advance(CUIMainFrame::kNoticeTickMs);
  ASSERT_EQ(frame->ShownNotices().size(), 2u);
  EXPECT_EQ(Shown(0)->Browser()->Text(), "尊敬的<b>Al</b>：\n<script>x()</script>&lt;");
  EXPECT_NE(Shown(1)->Browser()->Text().find("尊敬的<b>Al</b>："), std::string::npos);
}

TEST_F(MainFrameNoticesTest, PaidServiceNoticesFollowTheRoleChange) {
  OpenLoggedIn();
  // 2033-05-18 12:00 UTC: that day in every time zone from UTC-11 to UTC+11.
  const int expiry = 2000030400;
  struct Step {
    int role;
    bool card;
    std::string start;  // the beginning of the shown text
    std::string button;
  };
  const Step steps[] = {
      {2, false, "", ""},                                            // 2 → 2
      {4, true, "尊敬的用户(alice)：\n您的账号已经成功升级为VIP", "我知道了"},  // 2 → 4
      {4, true, "尊敬的用户(alice)：\n您的VIP服务已变更，最大会议人数为16人", "我知道了"},  // same grade
      {2, true, "尊敬的用户(alice)：\n您的VIP服务已到期", "立刻购买"},          // 4 → 2
      {0, false, "", ""},                                            // 2 → 0
      {5, false, "", ""},                                            // 0 → 5
  };
  size_t shown = 0;
  for (const Step& step : steps) {
    frame->OnPaidServiceNotice(step.role, expiry, 16);
    Advance(CUIMainFrame::kNoticeTickMs);
    EXPECT_EQ(frame->Role(), step.role);
    EXPECT_EQ(frame->LargestMeeting(), 16);
    if (!step.card) {
      EXPECT_EQ(frame->ShownNotices().size(), shown) << step.role;
      continue;
    }
    ASSERT_EQ(frame->ShownNotices().size(), ++shown) << step.role;
    EXPECT_EQ(ShownTitle(shown - 1), "付费服务通知");
    std::string text = Shown(shown - 1)->Browser()->Text();
    std::string start = step.start;
    std::erase(text, '\n');  // the view's text follows its line wrapping
    std::erase(start, '\n');
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_EQ(ShownButton(shown - 1), step.button);
  }
  std::string upgrade = Shown(0)->Browser()->Text();
  std::erase(upgrade, '\n');  // the view's text follows its line wrapping
  EXPECT_NE(upgrade.find("服务将于2033年05月18日到期，您可以创建最多16人的会议"), std::string::npos)
      << upgrade;
  EXPECT_EQ(Shown(2)->Link(), "https://shop.example/buy.html");

  frame->OnPaidServiceExpiring(expiry);
  Advance(CUIMainFrame::kNoticeTickMs);
  ASSERT_EQ(frame->ShownNotices().size(), shown + 1);
  EXPECT_EQ(ShownButton(shown), "立刻续费");
  EXPECT_EQ(Shown(shown)->Link(), "https://shop.example/buy.html");
}

TEST_F(MainFrameNoticesTest, ThePanelsBadgeFollowsTheRoleOnTheUIThread) {
  OpenLoggedIn();
  frame->SetAccountName("Alice");
  std::thread parse([&] { frame->OnPaidServiceNotice(5, 2000030400, 50); });
  parse.join();
  Advance(CUIMainFrame::kQueueTickMs);
  EXPECT_EQ(frame->UserPanel()->Badge(), "VIP2");
}

TEST_F(MainFrameNoticesTest, NoticeTextsPostedWithTheOneOpenMarkShowOneBox) {
  Open();
  // The first box runs modally; the second text with the mark arrives while
  // it is open and is dropped, freed.
  int boxes = 0;
  ui::PostMessage(frame->m_hWnd, CUIMainFrame::kMsgNoticeText, 1,
                  reinterpret_cast<LPARAM>(new std::string("第一")));
  ui::PostMessage(frame->m_hWnd, CUIMainFrame::kMsgNoticeText, 1,
                  reinterpret_cast<LPARAM>(new std::string("第二")));
  // Inside the first box's loop: count the open boxes, then close it.
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    for (HWND top : ui::GetTopLevelWindows()) {
      if (ui::IsWindowVisible(top) && top != frame->m_hWnd) {
        if (HWND text = ui::GetDlgItem(top, 1166)) {
          const std::string t = ui::GetWindowText(text);
          if (t == "第一" || t == "第二") {
            ++boxes;
            ui::PostMessage(top, ui::WM_CLOSE, 0, 0);
          }
        }
      }
    }
  });
  PumpAll();
  PumpAll();
  EXPECT_EQ(boxes, 1);
}

}  // namespace
