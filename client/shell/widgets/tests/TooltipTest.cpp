/*
 * Checks hover tips against a manual clock, so that each delay is proved to the millisecond
 * without real waiting. The registry tests hand mouse and key messages straight to RelayEvent and
 * count the show timer's firings on the owner window, while a bare window plays the tip. The base
 * window test looks at where the content window is created. The text tip tests go through Popup,
 * PopupAt and HideNow, then move the clock and read the window's visibility, place and size.
 */
#include "WidgetTestSupport.h"
#include "ui/Display.h"
#include "widgets/TextToolTip.h"
#include "widgets/TooltipWndBase.h"

namespace {

// Counts the timers that fire on it.
struct TimerWnd : CWnd {
  // Firings per timer id; an id that never fired reads as 0 through operator[].
  std::map<UINT_PTR, int> fired;
  void OnTimer(UINT_PTR id) override { ++fired[id]; }
};

// Puts the manual clock in place for the test and takes it out in TearDown. The clock is a member
// of the fixture, so it must not stay installed once the fixture is destroyed.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetClock(&clock); }
  void TearDown() override { ui::SetClock(nullptr); }
  // Moving the clock alone runs no handler: a timer that has come due reaches its window as a
  // message, hence the pump after each step.
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    wtest::PumpAll();
  }
  ui::ManualClock clock{1000};
};

// Three windows: a visible popup, a 300 by 200 child list inside it, and a hidden window that
// serves as the tip. The list is both the watched window and the owner, so the registry's show
// timer fires on TimerWnd, where it is counted.
class HoverRegistryTest : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255));
    ASSERT_TRUE(top.CreateEx(0, cls, "", ui::WS_POPUP | ui::WS_VISIBLE,
                             gdi::RECT{100, 100, 500, 400}, nullptr, 0));
    ASSERT_TRUE(list.CreateEx(0, cls, "", ui::WS_CHILD | ui::WS_VISIBLE,
                              gdi::RECT{10, 10, 310, 210}, top.m_hWnd, 7));
    ASSERT_TRUE(tip.CreateEx(0, cls, "", ui::WS_POPUP, gdi::RECT{0, 0, 50, 20}, nullptr, 0));
    reg.wnd = list.m_hWnd;
    reg.owner = list.m_hWnd;
    reg.tooltip = tip.m_hWnd;
    reg.hoverDelay = 400;
  }

  // The message carries the point twice, as client coordinates in the parameter and as screen
  // coordinates in the last field. Both must agree, because the registry recognises a repeated
  // move by its screen position.
  MSG Move(int x, int y) {  // a mouse move at list client (x, y)
    gdi::POINT s{x, y};
    ui::ClientToScreen(list.m_hWnd, &s);
    return MSG{list.m_hWnd, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(x, y), 0, s};
  }

  CWnd top;
  TimerWnd list;
  CWnd tip;
  CHoverToolRegistry reg;
};

TEST_F(HoverRegistryTest, MovingOntoAToolStartsTheHoverTimerOnce) {
  gdi::RECT row{0, 0, 300, 20};
  reg.AddTool(list.m_hWnd, "第一行", 0, &row, 1);
  reg.RelayEvent(Move(5, 5));
  EXPECT_EQ(reg.CurrentTool(), 0);
  EXPECT_EQ(reg.HoveredTool().text, "第一行");
  // With the first timer killed by hand, a later firing can only come from a restart.
  ui::KillTimer(list.m_hWnd, CHoverToolRegistry::kShowTimer);
  reg.RelayEvent(Move(5, 5));  // same screen position: nothing restarts
  Advance(1000);
  EXPECT_EQ(list.fired[CHoverToolRegistry::kShowTimer], 0);
  // One pixel further, still on the same tool, is a real move and starts the full 400 ms again:
  // nothing at 399, one firing at 400.
  reg.RelayEvent(Move(6, 5));
  Advance(399);
  EXPECT_EQ(list.fired[CHoverToolRegistry::kShowTimer], 0);
  Advance(1);
  EXPECT_EQ(list.fired[CHoverToolRegistry::kShowTimer], 1);
}

TEST_F(HoverRegistryTest, EmptyRectangleMatchesTheWholeWindow) {
  reg.AddTool(list.m_hWnd, "整个列表", 0, nullptr, 1);
  for (gdi::POINT p : {gdi::POINT{0, 0}, gdi::POINT{150, 100}, gdi::POINT{299, 199}})
    EXPECT_EQ(reg.HitTestTool(p), 0) << p.x << "," << p.y;
  // List x 350 is past its width of 300, yet it is x 360 in the parent, which is 400 wide.
  EXPECT_EQ(reg.HitTestTool(gdi::POINT{350, 100}), -1);  // beside the list, over its parent
}

// A tool is identified by its window and id together. The third call repeats id 3, so it
// overwrites entry 0 in place and the count stays at 2, although text and rectangle both differ.
TEST_F(HoverRegistryTest, AddingTheSameToolReplacesIt) {
  gdi::RECT a{0, 0, 10, 10}, b{0, 20, 10, 30};
  reg.AddTool(list.m_hWnd, "old", 0, &a, 3);
  reg.AddTool(list.m_hWnd, "other", 0, &a, 4);
  reg.AddTool(list.m_hWnd, "new", 0, &b, 3);
  ASSERT_EQ(reg.Tools().size(), 2u);
  EXPECT_EQ(reg.Tools()[0].text, "new");
  EXPECT_EQ(reg.Tools()[0].rect, b);
  EXPECT_EQ(reg.FindTool(list.m_hWnd, 4), 1);
  EXPECT_EQ(reg.FindTool(list.m_hWnd, 0), 0);  // id 0 matches any tool of the window
  EXPECT_EQ(reg.FindTool(top.m_hWnd, 0), -1);
  reg.RemoveAllTools();
  EXPECT_TRUE(reg.Tools().empty());
}

TEST_F(HoverRegistryTest, PressesHideTheTipAndReleasesDoNot) {
  reg.AddTool(list.m_hWnd, "tip", 0, nullptr, 1);
  for (UINT press : std::initializer_list<UINT>{ui::WM_RBUTTONDOWN, ui::WM_LBUTTONDOWN,
                                                ui::WM_KEYDOWN, mfc::WM_NCMBUTTONDBLCLK}) {
    // The height changes with the press message, since a move to an unchanged screen position
    // would be ignored and start no timer.
    reg.RelayEvent(Move(5, 5 + static_cast<int>(press % 50)));
    tip.ShowWindow(ui::SW_SHOWNA);
    reg.RelayEvent(MSG{list.m_hWnd, ui::WM_RBUTTONUP, 0, 0, 0, {}});
    EXPECT_TRUE(tip.IsWindowVisible());
    reg.RelayEvent(MSG{list.m_hWnd, press, 0, 0, 0, {}});
    EXPECT_FALSE(tip.IsWindowVisible()) << press;
    // Hiding the tip is not enough: the timer started by the move must be gone too. The count is
    // not reset between rounds, so a single stray firing would also fail the later ones.
    Advance(1000);
    EXPECT_EQ(list.fired[CHoverToolRegistry::kShowTimer], 0) << press;
  }
}

TEST_F(HoverRegistryTest, MovingOffEveryToolHidesTheTip) {
  gdi::RECT row{0, 0, 300, 20};
  reg.AddTool(list.m_hWnd, "row", 0, &row, 1);
  reg.RelayEvent(Move(5, 5));
  tip.ShowWindow(ui::SW_SHOWNA);
  // y 100 is below the row's 20 pixels but still inside the list, so the tip goes because no tool
  // is hit, not because the mouse left the window. The pending timer is dropped as well.
  reg.RelayEvent(Move(5, 100));
  EXPECT_FALSE(tip.IsWindowVisible());
  Advance(1000);
  EXPECT_EQ(list.fired[CHoverToolRegistry::kShowTimer], 0);
}

TEST(TooltipWndBaseTest, ContentIsCreatedAtThePlaceholder) {
  wtest::LoadSkin();
  // Declared before the tip, so it is destroyed after it and the tip's pointer stays valid
  // throughout.
  CWnd content;
  CTooltipWndBase tip;
  // Has to be set before CreateEx, as the content window is created while the tip itself is being
  // created.
  tip.content = &content;
  ASSERT_TRUE(tip.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                           gdi::RECT{}, nullptr, 0));
  ASSERT_NE(content.m_hWnd, nullptr);
  EXPECT_EQ(ui::GetParent(content.m_hWnd), tip.m_hWnd);
  EXPECT_EQ(content.GetDlgCtrlID(), CTooltipWndBase::kContentId);
  EXPECT_TRUE(content.GetStyle() & ui::WS_VISIBLE);
  gdi::RECT r = content.GetWindowRect();
  tip.ScreenToClient(&r);
  // The tip was created with an empty rectangle, so these numbers come from the placeholder and
  // not from the size asked for.
  EXPECT_EQ(r, (gdi::RECT{4, 4, 256, 116}));
}

class TextToolTipTest : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    ASSERT_TRUE(parent.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)), "",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 300, 200}, nullptr,
                                0));
    ASSERT_TRUE(tip.Create(parent.m_hWnd));
    EXPECT_EQ(tip.GetWindowText(), "TooltipWnd");
  }
  // New text shows up in the window's rectangle only once the tip has painted, so tests that
  // measure it call this first.
  void Paint() {
    ui::UpdateWindow(tip.m_hWnd);
    wtest::PumpAll();
  }
  CWnd parent;
  CUITextToolTip tip;
};

// The delay is 500 ms: hidden at 499, shown at 500. The tip is put 10 right of the cursor and 20
// below it, so (200, 100) gives (210, 120).
TEST_F(TextToolTipTest, AppearsAfterTheDelayAtTheCursorAndHidesFiveSecondsLater) {
  tip.text = "提示";
  ui::SetCursorPos(200, 100);
  tip.Popup();
  Advance(499);
  EXPECT_FALSE(tip.IsWindowVisible());
  Advance(1);
  EXPECT_TRUE(tip.IsWindowVisible());
  EXPECT_TRUE(tip.visible);
  gdi::RECT r = tip.GetWindowRect();
  EXPECT_EQ(r.left, 210);
  EXPECT_EQ(r.top, 120);
  Advance(4999);
  EXPECT_TRUE(tip.IsWindowVisible());
  Advance(1);
  EXPECT_FALSE(tip.IsWindowVisible());
  EXPECT_TRUE(tip.visible);  // the flag stays set after the automatic hide
}

TEST_F(TextToolTipTest, PopupAtPlacesAtThePointAndNegativeMeansCursor) {
  tip.text = "x";
  ui::SetCursorPos(50, 60);
  tip.PopupAt(gdi::POINT{300, 400});
  Advance(500);
  EXPECT_EQ(tip.GetWindowRect().left, 300);
  EXPECT_EQ(tip.GetWindowRect().top, 400);
  // One negative coordinate discards the whole point: the 400 is dropped too, and the cursor at
  // (50, 60) gives (60, 80).
  tip.PopupAt(gdi::POINT{-1, 400});
  Advance(500);
  EXPECT_EQ(tip.GetWindowRect().left, 60);
  EXPECT_EQ(tip.GetWindowRect().top, 80);
}

TEST_F(TextToolTipTest, HideNowBeforeTheDelayKeepsItHidden) {
  tip.text = "never";
  tip.Popup();
  Advance(200);
  // Cancels the pending appearance 200 ms into the delay. Unlike the automatic hide, it leaves the
  // flag cleared.
  tip.HideNow();
  Advance(1000);
  EXPECT_FALSE(tip.IsWindowVisible());
  EXPECT_FALSE(tip.visible);
}

// The tip of a button inside a panel that is hidden (a conversation's
// header giving way to the call pane after a click on its button) neither
// appears later nor stays.
TEST_F(TextToolTipTest, ATipOfAHiddenWindowNeitherAppearsNorStays) {
  std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(200, 200, 200));
  CWnd panel, button;
  ASSERT_TRUE(panel.CreateEx(0, cls, "", ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{0, 0, 200, 100},
                             parent.m_hWnd, 0));
  ASSERT_TRUE(button.CreateEx(0, cls, "", ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{10, 10, 50, 40},
                              panel.m_hWnd, 0));
  CUITextToolTip own;
  ASSERT_TRUE(own.Create(button.m_hWnd));
  own.text = "开启视频聊天";

  own.Popup();
  Advance(100);
  // Only the panel is hidden; the button keeps its own visible style. The tip therefore has to
  // take account of its owner's ancestors.
  panel.ShowWindow(ui::SW_HIDE);
  Advance(1000);
  EXPECT_FALSE(own.IsWindowVisible());

  panel.ShowWindow(ui::SW_SHOW);
  own.Popup();
  Advance(500);
  ASSERT_TRUE(own.IsWindowVisible());
  panel.ShowWindow(ui::SW_HIDE);
  // One check interval is enough for a tip already on screen to notice that its owner is gone.
  // This way of hiding clears the flag.
  Advance(CUITextToolTip::kOwnerCheckMs);
  EXPECT_FALSE(own.IsWindowVisible());
  EXPECT_FALSE(own.visible);

  // Shown again, it keeps to its five seconds.
  panel.ShowWindow(ui::SW_SHOW);
  own.Popup();
  Advance(500);
  // The owner checks that run meanwhile must neither shorten nor restart the five seconds.
  Advance(4999);
  EXPECT_TRUE(own.IsWindowVisible());
  Advance(1);
  EXPECT_FALSE(own.IsWindowVisible());
}

TEST_F(TextToolTipTest, SizedToItsLinesWithoutWrappingLongOnes) {
  tip.text = "one";
  tip.PopupAt(gdi::POINT{10, 10});
  Advance(500);
  Paint();
  gdi::RECT one = tip.GetWindowRect();
  tip.text = "one\ntwo";
  // The text is a plain field, so assigning it repaints nothing; without this call the old size
  // would be measured.
  tip.Invalidate();
  Paint();
  gdi::RECT two = tip.GetWindowRect();
  EXPECT_GT(two.Height(), one.Height() + 8);
  tip.text = std::string(200, 'w');
  tip.Invalidate();
  Paint();
  EXPECT_GT(tip.GetWindowRect().Width(), 1000);
  // The 200 letters stay on one line: the tip grows past 1000 pixels in width and keeps the height
  // of a single line.
  EXPECT_EQ(tip.GetWindowRect().Height(), one.Height());
}

TEST_F(TextToolTipTest, PulledBackOntoTheScreenNearItsEdges) {
  tip.text = "靠近屏幕右下角的提示";
  tip.PopupAt(gdi::POINT{1910, 1075});
  Advance(500);
  Paint();
  gdi::RECT r = tip.GetWindowRect();
  EXPECT_EQ(r.right, ui::GetSystemMetrics(ui::SM_CXSCREEN));
  EXPECT_EQ(r.bottom, ui::GetSystemMetrics(ui::SM_CYSCREEN));
  // The tip was moved back as a whole and not squeezed into the space left at the edge.
  EXPECT_GT(r.Width(), 20);
}

TEST_F(TextToolTipTest, SwallowsAltF4) {
  // The same message is sent twice; what decides is whether Alt is held at that moment, not
  // anything in the message.
  MSG m{tip.m_hWnd, ui::WM_SYSKEYDOWN, ui::VK_F4, 0, 0, {}};
  ui::InjectKey(ui::VK_MENU, true);
  EXPECT_TRUE(ui::PreTranslateMessage(m));
  ui::InjectKey(ui::VK_MENU, false);
  EXPECT_FALSE(ui::PreTranslateMessage(m));
}

TEST_F(TextToolTipTest, ScreenshotMatchesGolden) {
  tip.text = "张三 (在线)\n点击选择更多功能";
  tip.PopupAt(gdi::POINT{100, 100});
  Advance(500);
  Paint();
  auto shot = ui::CaptureWindowSurface(tip.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "tooltip.png"));
}

}  // namespace
