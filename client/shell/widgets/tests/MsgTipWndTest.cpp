// The unread-message tip: rows per sender with counts, order, growth and
// shrinking by 25 pixels, clicks offered to listeners, pushes from other
// threads applied one per tick in order, its place next to the tray icon
// and its staying while the pointer is on the icon, on it or between.
#include <thread>

#include "WidgetTestSupport.h"
#include "ui/Display.h"
#include "widgets/MsgTipWnd.h"

namespace {

class Opener : public IMsgTipListener {
 public:
  bool OnMsgTipClicked(int, int kind, const std::string& key, const std::string&, int a,
                       int b) override {
    clicks.push_back(key + "/" + std::to_string(kind) + "/" + std::to_string(a) + "/" +
                     std::to_string(b));
    return accept;
  }
  std::vector<std::string> clicks;
  bool accept = true;
};

class MsgTipWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ui::SetClock(&clock);
    ASSERT_TRUE(tip.Create(nullptr));
    tip.AddListener(&opener);
    tip.AddListener(&opener);  // once
  }
  void TearDown() override {
    tip.DestroyWindow();
    wtest::PumpAll();
    ui::SetClock(nullptr);
  }
  // Applies the pending notices, one per tick.
  void Apply() {
    while (tip.PendingNotices() > 0) {
      clock.Advance(CMsgTipWnd::kApplyTickMs);
      wtest::PumpAll();
    }
  }
  int Height() const {
    const gdi::RECT r = tip.GetWindowRect();
    return r.bottom - r.top;
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& row : tip.Rows()) keys.push_back(row.key);
    return keys;
  }

  ui::ManualClock clock{1000};
  CMsgTipWnd tip;
  Opener opener;
};

// A row's text fills 175 pixels: name, two spaces, as many spaces as fit
// beside the name and the count, the count in parentheses.
TEST(MsgTipRowTextTest, PadsTheNameToTheRowsWidthInItsFont) {
  const auto fivePixels = [](const std::string& text) { return static_cast<int>(text.size()) * 5; };
  const struct {
    const char* name;
    int count;
    std::string text;
  } cases[] = {
      // 175 - 15 - 5 = 155 pixels: 31 more spaces.
      {"Bob", 3, "Bob  " + std::string(31, ' ') + "(3)"},
      {"Bob", 12, "Bob  " + std::string(30, ' ') + "(12)"},
      // A name as wide as the row: only the two spaces.
      {"abcdefghijklmnopqrstuvwxyzabcdefghij", 1, "abcdefghijklmnopqrstuvwxyzabcdefghij  (1)"},
      {"Tom & Jerry", 2, "Tom && Jerry  " + std::string(23, ' ') + "(2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MsgTipRowText(c.name, c.count, fivePixels), c.text) << c.name;
  // Without a way to measure: the name in 35 characters.
  EXPECT_EQ(MsgTipRowText("Bob", 3), "Bob" + std::string(32, ' ') + "  (3)");
}

TEST_F(MsgTipWndTest, NoticesFromOneSenderCountInOneRowAndARepeatedSenderMovesDown) {
  for (int i = 0; i < 3; ++i) tip.PushNotice(0, "bob", "Bob", 7, 8);
  Apply();
  ASSERT_EQ(tip.GetState(), 1);
  EXPECT_EQ(tip.Rows()[0].count, 3);
  // Measured in the row's font: the name, its spaces, the count.
  EXPECT_EQ(tip.Rows()[0].text.rfind("Bob   ", 0), 0u) << tip.Rows()[0].text;
  EXPECT_TRUE(tip.Rows()[0].text.ends_with(" (3)")) << tip.Rows()[0].text;
  const int oneRow = Height();
  EXPECT_EQ(oneRow, CMsgTipWnd::kRowHeight + CMsgTipWnd::kChrome);

  tip.PushNotice(1, "team", "Tom & Jerry", 0, 0);
  Apply();
  EXPECT_EQ(Height(), oneRow + 25);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"bob", "team"}));
  EXPECT_EQ(ui::GetWindowText(tip.Rows()[1].button), "Tom && Jerry");  // shows one "&"
  const gdi::RECT work = ui::GetWorkArea();
  EXPECT_EQ(tip.GetWindowRect().bottom, work.bottom);  // it grew upwards

  tip.PushNotice(0, "bob", "Bob", 7, 8);
  Apply();
  EXPECT_EQ(Keys(), (std::vector<std::string>{"team", "bob"}));

  tip.RemoveSender("team");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(Height(), oneRow);
}

TEST_F(MsgTipWndTest, AClickOffersTheRowToTheListenersAndAnAcceptedRowGoes) {
  tip.PushNotice(2, "bob", "Bob", 7, 8);
  tip.PushNotice(0, "ann", "Ann", 1, 2);
  Apply();
  opener.accept = false;
  tip.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(ui::GetWindowLongPtr(tip.Rows()[0].button, ui::GWLP_ID)), 0);
  EXPECT_EQ(opener.clicks, std::vector<std::string>{"bob/2/7/8"});
  EXPECT_EQ(tip.GetState(), 2);
  opener.accept = true;
  tip.OpenFirstRow();
  EXPECT_EQ(Keys(), std::vector<std::string>{"ann"});
  tip.SendMessage(ui::WM_COMMAND, 0, 0);  // no control: ignored
  EXPECT_EQ(opener.clicks.size(), 2u);
}

// A press on a row's button: the row is handled from inside the button's
// own click and goes once the click is over; the emptied tip hides.
TEST_F(MsgTipWndTest, ARowClickedWithThePointerGoesAfterItsClickAndTheEmptyTipHides) {
  tip.PushNotice(0, "bob", "Bob", 0, 0);
  Apply();
  tip.ShowTip(ui::SW_SHOW, false);
  ASSERT_TRUE(tip.IsWindowVisible());
  gdi::RECT button{};
  ui::GetWindowRect(tip.Rows()[0].button, &button);
  const gdi::POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ui::InjectMouseMove(at);
  ui::InjectMouseButton(ui::MouseButton::Left, true, at);
  ui::InjectMouseButton(ui::MouseButton::Left, false, at);
  wtest::PumpAll();
  EXPECT_EQ(opener.clicks, std::vector<std::string>{"bob/0/0/0"});
  EXPECT_EQ(tip.GetState(), 0);
  EXPECT_FALSE(tip.IsWindowVisible());
}

TEST_F(MsgTipWndTest, WithoutRowsTheTipRefusesToShow) {
  tip.ShowTip(ui::SW_SHOW, false);
  EXPECT_FALSE(tip.IsWindowVisible());
  tip.PushNotice(0, "bob", "Bob", 0, 0);
  Apply();
  tip.ShowTip(ui::SW_SHOW, false);
  EXPECT_TRUE(tip.IsWindowVisible());
}

TEST_F(MsgTipWndTest, ABurstOfNoticesWaitsBoundedAndIsCountedInFull) {
  // One sender's thousand notices are one tick's work.
  for (int i = 0; i < 1000; ++i) tip.PushNotice(0, "bob", "Bob", 0, 0);
  EXPECT_EQ(tip.PendingNotices(), 1u);
  clock.Advance(CMsgTipWnd::kApplyTickMs);
  wtest::PumpAll();
  ASSERT_EQ(tip.GetState(), 1);
  EXPECT_EQ(tip.Rows()[0].count, 1000);

  // Senders taking turns: past the bound each waits once, in the order of
  // their latest notice, and no notice goes uncounted.
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < CMsgTipWnd::kMaxPending; ++i)
      tip.PushNotice(0, "k" + std::to_string(i), "N", 0, 0);
  EXPECT_LE(tip.PendingNotices(), CMsgTipWnd::kMaxPending);
  Apply();
  ASSERT_EQ(tip.GetState(), static_cast<int>(CMsgTipWnd::kMaxPending) + 1);
  int counted = 0;
  for (const auto& row : tip.Rows())
    if (row.key != "bob") counted += row.count;
  EXPECT_EQ(counted, static_cast<int>(3 * CMsgTipWnd::kMaxPending));
}

TEST_F(MsgTipWndTest, PushesFromAnotherThreadAreAppliedOnePerTickInOrder) {
  std::thread pusher([&] {
    for (int i = 0; i < 40; ++i) tip.PushNotice(0, "k" + std::to_string(i), "N", 0, 0);
  });
  pusher.join();
  EXPECT_EQ(tip.GetState(), 0);
  clock.Advance(CMsgTipWnd::kApplyTickMs);
  wtest::PumpAll();
  EXPECT_EQ(tip.GetState(), 1);
  Apply();
  ASSERT_EQ(tip.GetState(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Keys()[i], "k" + std::to_string(i));
}

// Next to the icon on the side away from the screen edge, centred on it,
// inside the work area: a panel at each edge that reserves its strip, and
// one at the bottom that reserves nothing.
TEST(MsgTipPlaceTest, ThePopUpOpensBesideTheIconInsideTheWorkArea) {
  const gdi::SIZE screen{1920, 1080};
  struct Case {
    const char* tray;
    gdi::RECT icon, work, expected;
  } cases[] = {
      {"bottom, reserved", {1800, 1056, 1824, 1080}, {0, 0, 1920, 1056}, {1712, 956, 1912, 1056}},
      {"bottom, not reserved",
       {1800, 1056, 1824, 1080},
       {0, 0, 1920, 1080},
       {1712, 956, 1912, 1056}},
      {"bottom, in the corner",
       {1896, 1056, 1920, 1080},
       {0, 0, 1920, 1056},
       {1720, 956, 1920, 1056}},
      {"top", {1800, 0, 1824, 24}, {0, 24, 1920, 1080}, {1712, 24, 1912, 124}},
      {"right", {1896, 500, 1920, 524}, {0, 0, 1896, 1080}, {1696, 462, 1896, 562}},
      {"left", {0, 500, 24, 524}, {24, 0, 1920, 1080}, {24, 462, 224, 562}},
  };
  for (const Case& c : cases) {
    const gdi::RECT r = MsgTipPlace(c.icon, 200, 100, c.work, screen);
    EXPECT_EQ(
        std::vector<int>({r.left, r.top, r.right, r.bottom}),
        std::vector<int>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.tray;
  }
}

// After the icon's leave the tip stays while the pointer rests on the icon,
// travels up to the tip or rests on it, and goes once the pointer is away.
TEST_F(MsgTipWndTest, AfterTheIconsLeaveTheTipStaysWhileThePointerIsOnTheWayAndGoesOnceAway) {
  tip.PushNotice(0, "bob", "Bob", 0, 0);
  Apply();
  const gdi::RECT work = ui::GetWorkArea();
  const gdi::RECT icon{work.right - 300, work.bottom, work.right - 276, work.bottom + 24};
  tip.SetIconRect(icon);
  tip.ShowTip(ui::SW_SHOW, false);
  ASSERT_TRUE(tip.IsWindowVisible());
  const gdi::RECT r = tip.GetWindowRect();
  EXPECT_LE(icon.top - r.bottom, 0) << "a gap between the icon and the tip";
  EXPECT_LE(std::abs((r.left + r.right) / 2 - (icon.left + icon.right) / 2), 1);
  const int x = (icon.left + icon.right) / 2;
  for (const gdi::POINT at : {gdi::POINT{x, icon.top + 12}, gdi::POINT{x, icon.top - 1},
                              gdi::POINT{x, r.bottom - 5}, gdi::POINT{x, r.top + 5}}) {
    ui::SetCursorPos(at.x, at.y);
    tip.ShowTip(ui::SW_HIDE, true);
    clock.Advance(3 * CMsgTipWnd::kLeaveCheckMs);
    wtest::PumpAll();
    EXPECT_TRUE(tip.IsWindowVisible()) << "the pointer at " << at.x << "," << at.y;
  }
  ui::SetCursorPos(r.left - 300, r.top - 300);
  clock.Advance(CMsgTipWnd::kLeaveCheckMs);
  wtest::PumpAll();
  EXPECT_FALSE(tip.IsWindowVisible());
}

}  // namespace
