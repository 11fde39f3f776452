/*
 * Checks the popup that shows a system message: its page text, fade, auto-close, slide into the
 * corner and action button. Time comes from a manual clock, so timers move on only when a test
 * advances it and pumps. The usual path is Make, which creates the window hidden, then ShowPopup,
 * which places and shows it, then the fade, at whose end the window is enabled.
 */
#include "WidgetTestSupport.h"
#include "mfc/WinThread.h"
#include "ui/Display.h"
#include "widgets/SystemMessage.h"

namespace {

class SystemMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ui::SetClock(&clock);
  }
  // The clock is a member of the fixture, so the global pointer to it must be cleared before the
  // fixture is destroyed.
  void TearDown() override { ui::SetClock(nullptr); }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    wtest::PumpAll();
  }
  // Seventeen ticks of the fade, one at a time (a timer fires once per pump).
  void FadeIn() {
    for (int i = 0; i < 17; ++i) Advance(CUISystemMessage::kFadeTickMs);
  }
  // The caller owns the returned object. Closing the popup destroys its window and sets m_hWnd to
  // null but does not delete the object, so tests can still read it afterwards.
  CUISystemMessage* Make(std::string content, std::string link) {
    auto* m = new CUISystemMessage(std::move(content), std::move(link));
    EXPECT_TRUE(m->CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                            gdi::RECT{100, 100, 500, 500}, nullptr, 0));
    return m;
  }
  ui::ManualClock clock{1000};
  CWinApp app;
};

TEST_F(SystemMessageTest, ShowsItsContentInThePageAndFadesInDisabled) {
  std::unique_ptr<CUISystemMessage> m(Make("尊敬的Ann：<p>您的服务已升级 &amp; 生效</p>", ""));
  m->SetTitle("系统消息 & 通知");
  m->SetButtonText("查看");
  // A single ampersand in a label marks a shortcut letter, so the title is stored with it doubled
  // to be shown as one.
  EXPECT_EQ(ui::GetWindowText(m->GetDlgItem(1082)), "系统消息 && 通知");
  web::HtmlView* view = m->Browser();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Title(), "Quorvane会议");
  EXPECT_EQ(view->Text(), "尊敬的Ann：\n您的服务已升级 & 生效");
  m->ShowPopup(0, 0);
  gdi::RECT work = ui::GetWorkArea();
  gdi::RECT w = m->GetWindowRect();
  EXPECT_EQ(w.right, work.right);
  EXPECT_EQ(w.bottom, work.bottom);
  EXPECT_TRUE(m->IsWindowVisible());
  EXPECT_FALSE(ui::IsWindowEnabled(m->m_hWnd));
  std::vector<int> alphas;
  // The alpha grows by 15 a tick: 15 after the first and 16 * 15 = 240 after the sixteenth.
  for (int i = 0; i < 17; ++i) {
    Advance(CUISystemMessage::kFadeTickMs);
    alphas.push_back(m->Alpha());
  }
  EXPECT_EQ(alphas.front(), 15);
  EXPECT_EQ(alphas[15], 240);
  EXPECT_EQ(alphas.back(), 0);  // 255 reached: the fade ends and the alpha resets
  EXPECT_TRUE(ui::IsWindowEnabled(m->m_hWnd));
  // No auto-close: it stays.
  Advance(60000);
  EXPECT_TRUE(m->IsWindowVisible());
  m->SendMessage(ui::WM_COMMAND, 1016, 0);
  EXPECT_EQ(m->m_hWnd, nullptr);
}

TEST_F(SystemMessageTest, AutoCloseWaitsWhileTheMouseRestsOnIt) {
  CUISystemMessage* m = Make("<p>x</p>", "");
  m->ShowPopup(0, 5000);
  FadeIn();
  gdi::RECT w = m->GetWindowRect();
  ui::InjectMouseMove(ui::POINT{w.left + 20, w.top + 20});
  // Two checks in a row find the cursor inside, so each has to leave the popup open and wait
  // another interval.
  Advance(5000);
  ASSERT_NE(m->m_hWnd, nullptr);
  Advance(5000);
  ASSERT_NE(m->m_hWnd, nullptr);
  ui::InjectMouseMove(ui::POINT{w.left - 200, w.top - 200});
  Advance(5000);  // the next check finds the cursor outside
  EXPECT_EQ(m->m_hWnd, nullptr);
  delete m;
}

TEST_F(SystemMessageTest, SlidesIntoTheCornerOnlyWhenAsked) {
  std::unique_ptr<CUISystemMessage> m(Make("<p>x</p>", ""));
  // The first argument shifts the popup vertically from the corner: -95 puts its bottom edge 95
  // pixels above that of the work area.
  m->ShowPopup(-95, 0);
  FadeIn();
  EXPECT_TRUE(ui::IsWindowEnabled(m->m_hWnd));
  gdi::RECT work = ui::GetWorkArea();
  EXPECT_EQ(m->GetWindowRect().bottom, work.bottom - 95);
  Advance(1000);
  EXPECT_EQ(m->GetWindowRect().bottom, work.bottom - 95);  // not without its owner
  // The test starts the slide timer itself. Each tick moves the popup down 10 pixels, from -95 to
  // -85 and so on to -5 at the ninth; the tenth would give 5 and is held at 0.
  m->SetTimer(CUISystemMessage::kSlideTimer, 10);
  std::vector<int> bottoms;
  for (int i = 0; i < 12; ++i) {
    Advance(10);
    bottoms.push_back(static_cast<int>(m->GetWindowRect().bottom - work.bottom));
  }
  EXPECT_EQ(bottoms[0], -85);
  EXPECT_EQ(bottoms[8], -5);
  EXPECT_EQ(bottoms[9], 0);  // never below the work area
  EXPECT_EQ(bottoms[11], 0);
  EXPECT_EQ(m->GetWindowRect().right, work.right);
}

TEST_F(SystemMessageTest, ActionWithoutAWebLinkOnlyCloses) {
  for (const char* link : {"", "calc.exe", "file:///etc/passwd", "javascript:alert(1)"}) {
    CUISystemMessage* m = Make("<p>x</p>", link);
    m->ShowPopup(0, 0);
    FadeIn();
    m->SendMessage(ui::WM_COMMAND, 1172, 0);
    EXPECT_EQ(m->m_hWnd, nullptr) << link;
    delete m;
  }
}

}  // namespace
