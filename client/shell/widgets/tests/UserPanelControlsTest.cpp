// The own-user panel's drawn controls: the name with its account-type icon
// (room for the icon, the icon's hover text, the purchase page) and the
// presence button (its menu, refusals, states it ignores), and their picture.
#include "WidgetTestSupport.h"
#include "widgets/UserNameDisplay.h"
#include "widgets/UserState.h"

namespace {

// The controls are locals of the tests and are gone before TearDown destroys their parent. The
// pump afterwards clears what is still queued, so that nothing reaches the next test.
class UserPanelControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(0x26, 0x26, 0x2b));
    ASSERT_TRUE(parent.CreateEx(0, cls, "", ui::WS_POPUP | ui::WS_VISIBLE,
                                gdi::RECT{100, 100, 333, 170}, nullptr, 0));
  }
  void TearDown() override {
    parent.DestroyWindow();
    wtest::PumpAll();
  }
  // Draws the name display into a picture of its own size; the icon's place
  // is known afterwards.
  static void DrawOnce(CUIUserNameDisplay& name) {
    // The icon's place is worked out while drawing, so this must run again after each change of
    // name or account type, before IconRect is read.
    const gdi::RECT client = name.GetClientRect();
    gdi::Bitmap surface(client.Width(), client.Height());
    gdi::DC dc(&surface);
    name.Draw(dc, client, name.m_hWnd);
  }
  CWnd parent;
};

TEST_F(UserPanelControlsTest, ANameThatDoesNotFitLeavesRoomForTheIconAndAShortOneIsFollowedByIt) {
  CUIUserNameDisplay name;
  // The control is 195 - 8 = 187 pixels wide and 60 - 38 = 22 high, and the limits below rest on
  // these numbers.
  ASSERT_TRUE(name.Create(parent.m_hWnd, gdi::RECT{8, 38, 195, 60}, 1181));
  struct Case {
    std::string name, badge;
    bool paid;
  };
  // The account type is matched loosely: " vip1 " in small letters with blanks around it counts as
  // paid, and so does "VIPX". An empty name still has its icon.
  for (const Case& k : {Case{"Alice", "", false}, Case{"Alice", " vip1 ", true},
                        Case{std::string(60, 'W'), "VIPX", true}, Case{"", "", false}}) {
    name.SetText(k.name);
    name.SetAccountType(k.badge, 0, 4);
    DrawOnce(name);
    EXPECT_EQ(name.ShowsPaidIcon(), k.paid) << k.name;
    const gdi::RECT icon = name.IconRect();
    ASSERT_FALSE(icon.IsEmpty()) << k.name;
    EXPECT_LE(icon.right, 187) << k.name;  // inside the control
    // Vertically centred on the text line (13-pixel pictures, 22-pixel control).
    EXPECT_GE(icon.top, 2) << k.name;
    EXPECT_LE(icon.bottom, 20) << k.name;
    if (k.name.size() > 10) {
      EXPECT_EQ(icon.right, 187);  // the name was cut to leave the icon its place
    } else {
      EXPECT_LT(icon.right, 120) << k.name;  // right after the short name
    }
  }
  EXPECT_EQ(name.TextColor(), gdi::RGB(255, 255, 255));
}

TEST_F(UserPanelControlsTest,
       TheIconsHoverTextTellsTheAccountTypeAndAClickOnItOpensThePurchasePage) {
  CUIUserNameDisplay name;
  ASSERT_TRUE(name.Create(parent.m_hWnd, gdi::RECT{8, 38, 195, 60}, 1181));
  std::vector<std::string> opened;
  name.purchasePage = "https://shop.example/buy.html";
  // Takes the place of opening a browser: it notes the address and reports success.
  name.openPage = [&](const std::string& address) {
    opened.push_back(address);
    return true;
  };
  name.SetText("Alice");
  struct Case {
    std::string badge;
    int64_t expiry;
    int size;
    std::string tip;  // its beginning
  };
  // 2033-05-18 12:00 UTC: that day in every time zone from UTC-11 to UTC+11.
  for (const Case& k :
       {Case{"", 0, 4, "账号类型: 免费\n会议人数: 4"}, Case{"VIP1", 0, 16, "账号类型: 付费"},
        Case{"VIP2", 2000030400, 50, "账号类型: 付费\n到期时间: 2033年05月"}}) {
    name.SetAccountType(k.badge, k.expiry, k.size);
    DrawOnce(name);
    const gdi::RECT icon = name.IconRect();
    // One pixel inside the icon's corner, taken from the drawing just made, because the icon's
    // place may differ with the account type.
    const LPARAM inside = ui::MAKELPARAM(icon.left + 1, icon.top + 1);
    name.SendMessage(ui::WM_MOUSEMOVE, 0, inside);
    EXPECT_TRUE(name.IconHovered());
    // rfind with position 0 tests whether the text begins with the expected part. The dated case
    // stops at the month for that reason.
    EXPECT_EQ(name.ToolTip().text.rfind(k.tip, 0), 0u) << name.ToolTip().text;
    // Without an expiry time the whole text must match. So a paid account has no expiry line here
    // and does not show its size of 16, while the free one shows its 4.
    if (k.expiry == 0) {
      EXPECT_EQ(name.ToolTip().text, k.tip);
    }
    name.SendMessage(ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(1, 1));  // off the icon
    EXPECT_FALSE(name.IconHovered());
    EXPECT_FALSE(name.ToolTip().visible);
  }
  const gdi::RECT icon = name.IconRect();
  const LPARAM onIcon = ui::MAKELPARAM(icon.left + 1, icon.top + 1);
  const LPARAM offIcon = ui::MAKELPARAM(1, 1);
  // A click counts only if both press and release are on the icon; one of them outside opens
  // nothing.
  struct Click {
    LPARAM down, up;
    size_t opened;
  };
  for (const Click& c :
       {Click{offIcon, onIcon, 0}, Click{onIcon, offIcon, 0}, Click{onIcon, onIcon, 1}}) {
    opened.clear();
    name.SendMessage(ui::WM_LBUTTONDOWN, 0, c.down);
    name.SendMessage(ui::WM_LBUTTONUP, 0, c.up);
    EXPECT_EQ(opened.size(), c.opened);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/buy.html"});
}

// Notes each state it is asked about and answers with a fixed yes or no, so a test can tell a
// refused change from one that was never asked.
class Listener : public IUIUserStateChangeListener {
 public:
  bool OnUserStateChanged(int state) override {
    asked.push_back(state);
    return accept;
  }
  std::vector<int> asked;
  bool accept = true;
};

TEST_F(UserPanelControlsTest, ThePresenceMenuOffersEachStateAndOnlyAnAcceptedNewOneIsTaken) {
  CUIUserState state("statelist.bmp", 0);
  ASSERT_TRUE(state.Create(parent.m_hWnd, gdi::RECT{8, 8, 40, 30}, 1411));
  Listener listener;
  state.SetListener(&listener);
  int answer = 0;
  std::vector<CUIUserState::MenuItem> shown;
  gdi::POINT shownAt{};
  // Replaces the popup menu, which would otherwise wait for a user. It keeps the offered items and
  // the place, and returns the chosen id, 0 for none.
  state.menuTracker = [&](const std::vector<CUIUserState::MenuItem>& items, gdi::POINT at) {
    shown = items;
    shownAt = at;
    return answer;
  };
  // The button grew to hold its icon and text.
  EXPECT_GT(state.GetClientRect().Width(), 32);

  struct Step {
    int answer;
    bool accept;
    int expectState;
    std::vector<int> asked;
  };
  // The steps build on each other: the button starts in state 1, the refused 3 leaves it there,
  // the accepted 2 moves it on, and 4 changes nothing and is not even put to the listener.
  const Step steps[] = {
      {0, true, 1, {}},    // menu closed without a choice
      {1, true, 1, {}},    // the current state: nothing asked
      {3, false, 1, {3}},  // refused: stays
      {2, true, 2, {2}},   // accepted
      {4, true, 2, {}},    // not a menu state
  };
  for (const Step& s : steps) {
    answer = s.answer;
    listener.accept = s.accept;
    listener.asked.clear();
    state.SendMessage(ui::WM_LBUTTONDOWN, 0, 0);
    state.SendMessage(ui::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(state.GetState(), s.expectState) << s.answer;
    EXPECT_EQ(listener.asked, s.asked) << s.answer;
  }
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "在线");
  EXPECT_EQ(shown[1].text, "离开");
  EXPECT_EQ(shown[2].text, "忙碌");
  EXPECT_EQ(shown[2].id, 3);
  EXPECT_EQ(shown[1].icon, "state_leave.png");
  const gdi::RECT r = state.GetWindowRect();
  // The menu opens in screen coordinates, at the button's left edge and 20 pixels below its top.
  EXPECT_EQ(shownAt, (gdi::POINT{r.left, r.top + 20}));
  // Without a listener every change is taken.
  CUIUserState alone;
  EXPECT_TRUE(alone.OnStateChanging(3));
}

TEST_F(UserPanelControlsTest, StatesAboveTheMenuAreIgnoredAndNoneBelowOneIsDrawn) {
  CUIUserState state;
  ASSERT_TRUE(state.Create(parent.m_hWnd, gdi::RECT{8, 8, 88, 30}, 1411));
  // Counts the pixels that drawing changed. The background is read back from the bitmap and not
  // compared with the colour constant, so the pixel format does not matter.
  const auto drawn = [&] {
    gdi::Bitmap surface(80, 22);
    gdi::DC dc(&surface);
    dc.FillSolidRect(gdi::RECT{0, 0, 80, 22}, gdi::RGB(0x26, 0x26, 0x2b));
    const uint32_t blank = surface.GetPixel(0, 0);
    state.Draw(dc, gdi::RECT{0, 0, 80, 22});
    int changed = 0;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < 80; ++x) changed += surface.GetPixel(x, y) != blank;
    return changed;
  };
  struct Step {
    int set, expect;
    bool drawsSomething;
  };
  // The order matters: 4 and 9 leave the earlier 3 in place, whereas 0 and -1 are taken but draw
  // nothing. The last step sets 2, so that the hover check below starts from a visible state.
  for (const Step& s : {Step{3, 3, true}, Step{4, 3, true}, Step{9, 3, true}, Step{0, 0, false},
                        Step{-1, -1, false}, Step{2, 2, true}}) {
    state.SetState(s.set);
    EXPECT_EQ(state.GetState(), s.expect) << s.set;
    EXPECT_EQ(drawn() > 0, s.drawsSomething) << s.set;
  }
  // Hovering shows the hover background and goes when the mouse leaves.
  const int plain = drawn();
  state.SendMessage(ui::WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(state.IsHovered());
  // The hover background covers pixels that were blank before, so the count has to rise.
  EXPECT_GT(drawn(), plain);
  state.SendMessage(ui::WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(state.IsHovered());
}

TEST_F(UserPanelControlsTest, ThePanelControlsLookAsTheyShould) {
  CUIUserState state;
  ASSERT_TRUE(state.Create(parent.m_hWnd, gdi::RECT{8, 8, 88, 30}, 1411));
  state.textColour = gdi::RGB(255, 255, 255);
  state.SetState(3);
  CUIUserNameDisplay name;
  ASSERT_TRUE(name.Create(parent.m_hWnd, gdi::RECT{8, 38, 195, 60}, 1181));
  name.SetText("Alice Wonderland");
  name.SetAccountType("VIP1", 0, 50);
  // Puts the button into its hovered look, which the golden picture includes.
  state.SendMessage(ui::WM_MOUSEMOVE, 0, 0);
  std::optional<gdi::Bitmap> shot = wtest::ShootWindow(parent.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "user_panel.png"));
}

}  // namespace
