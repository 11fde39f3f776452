/*
 * Checks the notice windows and message boxes by moving a manual clock, so fades, closing times
 * and slides are tested to the millisecond without real waiting. The fixture installs its clock as
 * the UI clock for the length of a test. Moving it makes timers due, and they run once messages
 * are pumped. For a modal box, the steps are queued with InsideLoop before DoModal is called,
 * because DoModal does not return until the box has closed.
 */
#include "WidgetTestSupport.h"
#include "mfc/WinThread.h"
#include "ui/Display.h"
#include "widgets/Notices.h"

namespace {

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ui::SetClock(&clock);
    // The window is 980 by 730 pixels at (100, 100); the centring checks below are computed from
    // these numbers.
    ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)),
                              "main", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{100, 100, 1080, 830},
                              nullptr, 0));
    app.m_pMainWnd = &main;
  }
  // Runs before the members are destroyed, so the UI is not left with a pointer to a dead clock.
  void TearDown() override { ui::SetClock(nullptr); }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    wtest::PumpAll();
  }
  ui::ManualClock clock{1000};
  CWinApp app;
  CWnd main;
};

TEST_F(NoticeTest, LayerNotifyIsSizedToItsTextAndCentredOverTheMainWindow) {
  CUILayerNotify n;
  ASSERT_TRUE(n.Create());
  n.ShowText("麦克风已开启");
  gdi::SIZE extent;
  {
    // The expected size is measured with this font instead of written as pixel counts, so it
    // follows the fonts installed on the machine.
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    gdi::LOGFONT lf;
    lf.lfFaceName = "宋体";
    lf.lfHeight = 30;
    lf.lfWeight = gdi::FW_MEDIUM;
    dc.SelectFont(gdi::Font(lf));
    extent = dc.GetTextExtent("麦克风已开启");
  }
  gdi::RECT r = n.GetWindowRect();
  EXPECT_EQ(r.Width(), extent.cx + 20);
  EXPECT_EQ(r.Height(), extent.cy + 20);
  EXPECT_EQ(r.left, 100 + (980 - r.Width()) / 2);
  EXPECT_EQ(r.top, 100 + (730 - r.Height()) / 2);
  EXPECT_TRUE(n.IsWindowVisible());
}

TEST_F(NoticeTest, LayerNotifyFadesOutOnItsTwentyThirdTick) {
  CUILayerNotify n;
  ASSERT_TRUE(n.Create());
  n.ShowText("进入受控模式");
  std::vector<int> seen;
  // Each tick takes one more off the opacity than the tick before: 255 - 1 = 254, - 2 = 252, - 3 =
  // 249. After 22 ticks 253 is gone and 2 is left; the 23rd would go below zero, so the window
  // hides and its opacity returns to 255.
  for (int tick = 1; tick <= 22; ++tick) {
    Advance(CUILayerNotify::kFadeTickMs);
    seen.push_back(n.Opacity());
    ASSERT_TRUE(n.IsWindowVisible()) << tick;
  }
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4),
            (std::vector<int>{254, 252, 249, 245}));
  EXPECT_EQ(seen.back(), 2);
  Advance(CUILayerNotify::kFadeTickMs);
  EXPECT_FALSE(n.IsWindowVisible());
  EXPECT_EQ(n.Opacity(), 255);
}

TEST_F(NoticeTest, LayerNotifyNewTextRestartsTheFade) {
  CUILayerNotify n;
  ASSERT_TRUE(n.Create());
  n.ShowText("麦克风已开启");
  for (int i = 0; i < 15; ++i) Advance(CUILayerNotify::kFadeTickMs);
  n.ShowText("麦克风已关闭");
  EXPECT_EQ(n.Opacity(), 255);
  // The step size must restart along with the opacity. If it went on from 16, the window would be
  // gone on the 12th tick (16 + ... + 27 = 258) instead of the 23rd.
  for (int i = 0; i < 22; ++i) Advance(CUILayerNotify::kFadeTickMs);
  EXPECT_TRUE(n.IsWindowVisible());
  Advance(CUILayerNotify::kFadeTickMs);
  EXPECT_FALSE(n.IsWindowVisible());
}

TEST_F(NoticeTest, LayerNotifyWithoutWindowDoesNothing) {
  CUILayerNotify n;
  n.ShowText("x");
  EXPECT_EQ(n.Text(), "");
}

TEST_F(NoticeTest, AutoClosingBoxClosesThreeSecondsAfterTheLastShowing) {
  CUIMessageBox1 box("操作太频繁");
  bool stillOpen = false;
  wtest::InsideLoop([&] {
    EXPECT_FALSE(ui::IsWindowVisible(box.GetDlgItem(1167)));
    EXPECT_EQ(ui::GetWindowText(box.GetDlgItem(1169)), "确  定");
    clock.Advance(2000);
    // Showing again restarts the three seconds; counted from the first showing, the box would
    // already be closed 4999 ms in.
    box.ShowWindow(ui::SW_HIDE);
    box.ShowWindow(ui::SW_SHOW);
    clock.Advance(2999);
    wtest::InsideLoop([&] {
      stillOpen = box.IsModal();
      clock.Advance(1);  // three seconds after the second showing
    });
  });
  EXPECT_EQ(box.DoModal(), ui::IDCANCEL);
  EXPECT_TRUE(stillOpen);  // 2999 ms after the second showing
}

TEST_F(NoticeTest, AutoClosingBoxEscapeAndButtonAnswerCancel) {
  // Pass 0 closes the box with the Escape key, pass 1 with its button. The doubled ampersand keeps
  // the label from reading it as a shortcut mark.
  for (int way = 0; way < 2; ++way) {
    CUIMessageBox1 box("A&B");
    wtest::InsideLoop([&] {
      auto* label = box.GetSkinControl<LibUIDK::CSkinStatic>(1166);
      EXPECT_EQ(label->GetWindowText(), "A&&B");
      EXPECT_EQ(label->GetTextAlignHor(), LibUIDK::TAH_CENTER);
      if (way == 0)
        ui::InjectKey(ui::VK_ESCAPE, true);
      else
        box.SendMessage(ui::WM_COMMAND, 1169, 0);
    });
    EXPECT_EQ(box.DoModal(), ui::IDCANCEL);
  }
}

TEST_F(NoticeTest, MessageWindowShowsTitleAndTextAndClosesOnItsButtons) {
  auto* box = new CUIMessageBox(main.m_hWnd);
  box->title = "群组通知";
  box->message = "R&D 组邀请你加入";
  ASSERT_TRUE(box->CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{}, main.m_hWnd, 0));
  EXPECT_EQ(ui::GetWindowText(box->GetDlgItem(1082)), "群组通知");
  EXPECT_EQ(ui::GetWindowText(box->GetDlgItem(1274)), "R&&D 组邀请你加入");
  gdi::RECT r = box->GetWindowRect();
  EXPECT_EQ(r.left, 100 + (980 - 300) / 2);
  box->SendMessage(ui::WM_COMMAND, 1016, 0);
  EXPECT_EQ(box->m_hWnd, nullptr);
  // Closing destroys only the window, so the object is still the test's to delete.
  delete box;
}

TEST_F(NoticeTest, RisingNoticeStopsAtTheWorkAreaAndHidesAfterItsRest) {
  CUINotify n;
  ASSERT_TRUE(n.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{},
                         nullptr, 0));
  n.SetText("会议通知 & 提醒");
  EXPECT_EQ(ui::GetWindowText(n.GetDlgItem(1469)), "会议通知 && 提醒");
  EXPECT_EQ(n.GetWindowRect().Height(), 140 + 35);
  gdi::RECT work = n.WorkArea();
  EXPECT_EQ(work, ui::GetWorkArea());
  // Starts with the top one pixel below the work area. At 175 pixels high the window has 176 to
  // climb, which takes 88 ticks of 2 pixels; the limit of 1000 only stops an endless loop.
  n.SetWindowPos(nullptr, work.right - 260, work.bottom + 1, 0, 0,
                 ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  n.ShowWindow(ui::SW_SHOWNOACTIVATE);
  n.SetTimer(CUINotify::kSlideTimer, 10);
  int ticks = 0;
  while (n.GetWindowRect().bottom > work.bottom && ticks < 1000) {
    int before = n.GetWindowRect().top;
    Advance(10);
    ASSERT_EQ(n.GetWindowRect().top, before - 2);
    ++ticks;
  }
  EXPECT_LE(n.GetWindowRect().bottom, work.bottom);
  EXPECT_GT(n.GetWindowRect().bottom, work.bottom - 2);
  int top = n.GetWindowRect().top;
  Advance(100);
  EXPECT_EQ(n.GetWindowRect().top, top);  // the slide has stopped
  // The rest counts from the tick that ended the slide, and 100 ms of it have already passed.
  Advance(CUINotify::kRestMs - 100 - 1);
  EXPECT_TRUE(n.IsWindowVisible());
  Advance(1);
  EXPECT_FALSE(n.IsWindowVisible());
}

}  // namespace
