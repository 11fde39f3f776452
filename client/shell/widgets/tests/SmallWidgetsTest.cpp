/*
 * Drives two modal boxes, a two-part drop button and a calendar popup through injected input and
 * window messages, then checks what they leave behind. A modal box blocks its test in DoModal, so
 * the steps are queued beforehand with InsideLoop and run inside the box's own loop; one of them
 * has to close the box, or the test would hang. The button and calendar tests create a real parent
 * window, pump messages after injecting input, and then read the listeners' records and the
 * widget's state.
 */
#include "WidgetTestSupport.h"
#include "ui/Display.h"
#include "widgets/SmallWidgets.h"

namespace {

using wtest::InsideLoop;

// The result is in screen coordinates, which is what the inject functions take; an odd width or
// height rounds down.
gdi::POINT Centre(HWND h) {
  gdi::RECT r{};
  ui::GetWindowRect(h, &r);
  return gdi::POINT{r.left + r.Width() / 2, r.top + r.Height() / 2};
}

// Injects a click and waits for each half to be handled.
void ClickThen(gdi::POINT p, std::function<void()> next) {
  // The press goes out at once, while the release and the next step are queued in turn. Both
  // lambdas copy the point and the continuation because this function has returned by the time
  // they run.
  ui::InjectMouseButton(ui::MouseButton::Left, true, p);
  InsideLoop([p, next] {
    ui::InjectMouseButton(ui::MouseButton::Left, false, p);
    InsideLoop(next);
  });
}

class SmallWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { wtest::LoadSkin(); }
};

TEST_F(SmallWidgetTest, ChoiceBoxUntouchedAnswersTheSecondChoice) {
  CUIChoiseBox box(nullptr);
  std::string question;
  InsideLoop([&] {
    // The box asks its question above the two choices.
    question = ui::GetWindowText(box.GetDlgItem(1001));
    // Command 1172 accepts the box and ends DoModal with IDOK; 1169 is its cancelling counterpart
    // in the tests below.
    box.SendMessage(ui::WM_COMMAND, 1172, 0);
  });
  EXPECT_EQ(box.DoModal(), ui::IDOK);
  EXPECT_EQ(box.choice, 2);
  EXPECT_FALSE(box.remember);
  EXPECT_EQ(question, "关闭主面板时：");
}

TEST_F(SmallWidgetTest, ChoiceBoxLabelsActAsTheirButtons) {
  CUIChoiseBox box(nullptr);
  InsideLoop([&] {
    // Each click is nested in the continuation of the one before, so its checks run only after
    // that click has been handled. Capturing by reference works because DoModal keeps this test's
    // frame alive until the last step. Clicking label 1548 has to check button 1546 and clear
    // 1547.
    ClickThen(Centre(box.GetDlgItem(1548)), [&] {
      EXPECT_EQ(box.choice, 1);
      EXPECT_EQ(box.GetSkinControl<LibUIDK::CSkinButton>(1546)->GetCheck(), 1);
      EXPECT_EQ(box.GetSkinControl<LibUIDK::CSkinButton>(1547)->GetCheck(), 0);
      ClickThen(Centre(box.GetDlgItem(1397)), [&] {
        EXPECT_TRUE(box.remember);
        EXPECT_EQ(box.GetSkinControl<LibUIDK::CSkinButton>(1147)->GetCheck(), 1);
        ClickThen(Centre(box.GetDlgItem(1547)), [&] {
          EXPECT_EQ(box.choice, 2);
          EXPECT_EQ(box.GetSkinControl<LibUIDK::CSkinButton>(1546)->GetCheck(), 0);
          // The last click cancels the box. It still passes an empty continuation, because
          // ClickThen queues whatever it is given.
          ClickThen(Centre(box.GetDlgItem(1169)), [] {});
        });
      });
    });
  });
  EXPECT_EQ(box.DoModal(), ui::IDCANCEL);
  // The flag was set by the click itself, so cancelling does not take it back.
  EXPECT_TRUE(box.remember);
}

TEST_F(SmallWidgetTest, InputBoxReturnsTrimmedTextOnEnter) {
  CUIInputBox box(nullptr);
  box.prompt = "请输入分组名称";
  // The value goes both ways: it fills the edit field at the start and receives the trimmed text
  // when the box is accepted.
  box.value = "  abc ";
  box.maxLength = 10;
  InsideLoop([&] {
    EXPECT_EQ(ui::GetWindowText(box.GetDlgItem(1082)), "请输入分组名称");
    // The key is injected without naming a window, so the edit field has to hold the focus before
    // Enter is sent.
    EXPECT_EQ(ui::GetFocus(), box.GetDlgItem(1171));
    ui::InjectKey(ui::VK_RETURN, true);
  });
  EXPECT_EQ(box.DoModal(), ui::IDOK);
  EXPECT_EQ(box.value, "abc");
}

TEST_F(SmallWidgetTest, InputBoxLimitsTypingAndHidesPasswords) {
  CUIInputBox box(nullptr);
  box.prompt = "请输入会议密码:";
  box.password = true;
  box.maxLength = 4;
  InsideLoop([&] {
    HWND edit = box.GetDlgItem(1171);
    EXPECT_TRUE(ui::GetWindowLongPtr(edit, ui::GWL_STYLE) & mfc::ES_PASSWORD);
    // The characters are sent one by one, as typing would, because the limit applies to input:
    // with a maximum of 4, "5" and "6" are dropped and "1234" remains.
    for (char c : std::string("123456"))
      ui::SendMessage(edit, ui::WM_CHAR, static_cast<WPARAM>(c), 0);
    EXPECT_EQ(ui::GetWindowText(edit), "1234");
    box.SendMessage(ui::WM_COMMAND, 1172, 0);
  });
  EXPECT_EQ(box.DoModal(), ui::IDOK);
  EXPECT_EQ(box.value, "1234");
}

TEST_F(SmallWidgetTest, InputBoxCancelsByEscapeAndButtons) {
  // Zero means the Escape key; the other two values are the ids of commands that cancel. A new box
  // is made for each, since every pass ends its modal loop.
  for (int way : {0, 1169, 1016}) {
    CUIInputBox box(nullptr);
    box.value = "keep";
    InsideLoop([&] {
      if (way == 0)
        ui::InjectKey(ui::VK_ESCAPE, true);
      else
        box.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(way), 0);
    });
    EXPECT_EQ(box.DoModal(), ui::IDCANCEL) << way;
    // Cancelling leaves the caller's value exactly as it was passed in.
    EXPECT_EQ(box.value, "keep");
  }
}

// Keeps only the kind of event, not the button, so a test compares the whole sequence with a short
// list of words.
struct Listener : IUIDropButtonEvent {
  std::vector<std::string> events;
  void OnDropButtonClick(CUIDropButton*) override { events.push_back("click"); }
  void OnDropButtonDropDown(CUIDropButton*) override { events.push_back("drop"); }
};

class DropButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255));
    ASSERT_TRUE(parent.CreateEx(0, cls, "", ui::WS_POPUP | ui::WS_VISIBLE,
                                gdi::RECT{100, 100, 400, 300}, nullptr, 0));
  }
  // The main width is set before the window is created, and Layout runs before any input so that
  // the parts have their places. Both listeners are added in the order a, b. The spaces around the
  // title are deliberate: the tooltip test expects them gone.
  void Make(int mainWidth) {
    button.mainPartWidth = mainWidth;
    ASSERT_TRUE(button.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), " 菜单 ",
                                ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{10, 10, 110, 40},
                                parent.m_hWnd, 5));
    button.Layout();
    button.AddListener(&a);
    button.AddListener(&b);
  }
  // Screen points of the button at client x.
  gdi::POINT At(int x) { return gdi::POINT{100 + 10 + x, 100 + 10 + 15}; }
  // Pumping after every single injection makes the button handle one event before the next
  // arrives, so hover and press states change in a known order.
  void Step(const std::function<void()>& inject) {
    inject();
    wtest::PumpAll();
  }
  // The mouse moves to the press point first, so the button sees a hover before the press, and
  // moves again while the button is held, which allows a release on another part or outside.
  void Click(gdi::POINT down, gdi::POINT up) {
    Step([&] { ui::InjectMouseMove(down); });
    Step([&] { ui::InjectMouseButton(ui::MouseButton::Left, true, down); });
    Step([&] { ui::InjectMouseMove(up); });
    Step([&] { ui::InjectMouseButton(ui::MouseButton::Left, false, up); });
  }
  // Members are destroyed in reverse order, so the button goes before its parent window.
  CWnd parent;
  CUIDropButton button;
  Listener a, b;
};

// The button is 100 pixels wide. A width of 0 makes all of it the drop part, -1 makes all of it
// the main part, and 70 splits it: x 20 falls on the main part and x 90 on the drop part.
TEST_F(DropButtonTest, PartsByMainWidth) {
  struct Case {
    int width;
    int x;
    const char* event;
  } cases[] = {{0, 20, "drop"},   {0, 90, "drop"},   {-1, 20, "click"},
               {-1, 90, "click"}, {70, 20, "click"}, {70, 90, "drop"}};
  for (const Case& c : cases) {
    // Each case builds its own button because the width is set before creation; the fixture's
    // button is never created in this test.
    CUIDropButton fresh;
    Listener l;
    fresh.mainPartWidth = c.width;
    ASSERT_TRUE(fresh.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "b",
                               ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{10, 10, 110, 40},
                               parent.m_hWnd, 6));
    fresh.Layout();
    fresh.AddListener(&l);
    Click(At(c.x), At(c.x));
    EXPECT_EQ(l.events, std::vector<std::string>{c.event}) << c.width << " at " << c.x;
  }
}

TEST_F(DropButtonTest, EveryListenerInOrderAndThePressedPartCounts) {
  Make(70);
  Click(At(20), At(90));  // pressed on the main part, released over the drop part
  EXPECT_EQ(a.events, std::vector<std::string>{"click"});
  EXPECT_EQ(b.events, std::vector<std::string>{"click"});
  EXPECT_EQ(button.PressedPart(), CUIDropButton::kNone);
  EXPECT_EQ(button.HoverPart(),
            CUIDropButton::kDrop);  // the hover comes back for the release point
}

TEST_F(DropButtonTest, ReleasedOutsideCallsNoListener) {
  Make(70);
  // This screen point lies inside the parent, which spans 100 to 400 by 100 to 300, but outside
  // the button at 110 to 210 by 110 to 140.
  Click(At(20), gdi::POINT{350, 250});
  EXPECT_TRUE(a.events.empty());
  EXPECT_EQ(button.PressedPart(), CUIDropButton::kNone);
}

TEST_F(DropButtonTest, HoverStatesTooltipTextAndLeave) {
  Make(70);
  Step([&] { ui::InjectMouseMove(At(20)); });
  EXPECT_EQ(button.VisualState(), CUIDropButton::kHoverMain);
  EXPECT_EQ(button.ToolTip().text, "菜单");
  Step([&] { ui::InjectMouseMove(At(90)); });
  EXPECT_EQ(button.VisualState(), CUIDropButton::kHoverDrop);
  EXPECT_EQ(button.ToolTip().text, "点击选择更多功能");
  Step([&] { ui::InjectMouseMove(gdi::POINT{350, 250}); });  // onto the parent
  // Moving onto the parent has to clear the hover part, the visual state and the tooltip together.
  EXPECT_EQ(button.VisualState(), CUIDropButton::kNormal);
  EXPECT_EQ(button.HoverPart(), CUIDropButton::kNone);
  EXPECT_FALSE(button.ToolTip().IsWindowVisible());
}

TEST_F(DropButtonTest, MissingImagesPaintNothing) {
  Make(0);
  button.SetImages("/nonexistent/n.png", "", "", "", "");
  gdi::Bitmap b(20, 20);
  // A known fill makes any drawing visible: the pixel read afterwards must still have this colour.
  b.Fill(0xFF123456);
  gdi::DC dc(&b);
  button.DrawImage(dc, gdi::RECT{0, 0, 20, 20});
  EXPECT_EQ(b.GetPixel(5, 5), 0xFF123456u);
}

}  // namespace

namespace {

struct DateListener : ICalendarListener {
  std::vector<std::string> dates;
  void OnDateSelected(const std::string& text) override { dates.push_back(text); }
};

// The popup gets a real owner window, and the listener is attached only after creation; one test
// takes it away again.
class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)), "",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 600, 400}, nullptr,
                               0));
    ASSERT_TRUE(cal.Create(owner.m_hWnd));
    cal.listener = &listener;
  }
  CWnd owner;
  CUICalendarCtrl cal;
  DateListener listener;
};

TEST_F(CalendarTest, PopupIsTwoPixelsLargerThanTheCalendar) {
  gdi::RECT c = cal.Calendar().GetClientRect();
  EXPECT_EQ(cal.GetWindowRect().Width(), c.Width() + 2);
  EXPECT_EQ(cal.GetWindowRect().Height(), c.Height() + 2);
  EXPECT_EQ(cal.Calendar().GetDlgCtrlID(), 1111);
}

TEST_F(CalendarTest, ShowForDateSelectsTheDayAndPickingReportsIt) {
  // The input may leave out leading zeros, but the date reported back is padded: "2013-5-7"
  // returns as "2013-05-07".
  cal.ShowForDate("2013-5-7", gdi::POINT{50, 60});
  EXPECT_TRUE(cal.IsWindowVisible());
  EXPECT_EQ(cal.GetWindowRect().left, 50);
  EXPECT_EQ(cal.GetWindowRect().top, 60);
  mfc::SYSTEMTIME sel = cal.Calendar().GetCurSel();
  EXPECT_EQ(sel.wYear, 2013);
  EXPECT_EQ(sel.wMonth, 5);
  EXPECT_EQ(sel.wDay, 7);
  // DayRect gives client coordinates of the inner calendar. Five pixels in from the corner is
  // within the cell, and the point must be converted to the screen before it can be injected.
  gdi::RECT day = cal.Calendar().DayRect(7);
  gdi::POINT p{day.left + 5, day.top + 5};
  cal.Calendar().ClientToScreen(&p);
  ui::InjectMouseButton(ui::MouseButton::Left, true, p);
  ui::InjectMouseButton(ui::MouseButton::Left, false, p);
  wtest::PumpAll();
  EXPECT_EQ(cal.dateText, "2013-05-07");
  EXPECT_EQ(listener.dates, std::vector<std::string>{"2013-05-07"});
  EXPECT_FALSE(cal.IsWindowVisible());
}

TEST_F(CalendarTest, EmptyTextKeepsTheSelectionAndInvalidTextShowsNothing) {
  cal.ShowForDate("2020-2-29", gdi::POINT{0, 0});
  // Hiding the popup first matters: otherwise the visibility check after the next call would pass
  // even if that call did nothing.
  cal.ShowWindow(ui::SW_HIDE);
  cal.ShowForDate("", gdi::POINT{30, 40});
  EXPECT_TRUE(cal.IsWindowVisible());
  EXPECT_EQ(cal.Calendar().GetCurSel().wDay, 29);
  EXPECT_EQ(cal.GetWindowRect().left, 30);
  cal.ShowWindow(ui::SW_HIDE);
  // In order: 29 February in a year that is not a leap year, a year before 1900, month 13, text
  // that is no date, and a date without a day. The 29 left from 2020-2-29 shows that none of them
  // touched the selection.
  for (const char* bad : {"2019-2-29", "1899-12-31", "2013-13-1", "abc", "2013-5"}) {
    cal.ShowForDate(bad, gdi::POINT{300, 300});
    EXPECT_FALSE(cal.IsWindowVisible()) << bad;
    EXPECT_EQ(cal.Calendar().GetCurSel().wDay, 29) << bad;
  }
}

TEST_F(CalendarTest, WithoutListenerAPickOnlyHides) {
  cal.listener = nullptr;
  cal.ShowForDate("2013-5-7", gdi::POINT{0, 0});
  gdi::RECT day = cal.Calendar().DayRect(8);
  gdi::POINT p{day.left + 5, day.top + 5};
  cal.Calendar().ClientToScreen(&p);
  // Only the press is injected: the day is picked and the popup hidden without waiting for the
  // release.
  ui::InjectMouseButton(ui::MouseButton::Left, true, p);
  wtest::PumpAll();
  EXPECT_EQ(cal.dateText, "2013-05-08");
  EXPECT_FALSE(cal.IsWindowVisible());
}

}  // namespace
