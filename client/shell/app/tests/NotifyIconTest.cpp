// The tray icon over the window layer's tray: adding and changing the icon,
// the tooltip switch, blinking, the hover and the tray's leave, and the
// callback messages of other icons.
#include <gtest/gtest.h>

#include "LoginTestSupport.h"
#include "app/NotifyIcon.h"
#include "app/TrayPictures.h"
#include "ui/Tray.h"

namespace {

using apptest::PumpAll;

class Listener : public INotifyIcon {
 public:
  void OnNotifyIcon(UINT id, UINT message) override { events.push_back({id, message}); }
  std::vector<std::pair<UINT, UINT>> events;
};

class NotifyIconTest : public ::testing::Test {
 public:
  void SetUp() override {
    ui::SetClock(&clock);
    ASSERT_TRUE(icon.Create(nullptr));
    icon.AddListener(&listener);
    icon.AddListener(nullptr);
  }
  void TearDown() override {
    icon.DestroyWindow();
    PumpAll();
    ui::SetClock(nullptr);
  }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    PumpAll();
  }
  const ui::TrayIcon* InTray() {
    icons = ui::GetTrayIcons();
    for (const ui::TrayIcon& i : icons) {
      if (i.hwnd == icon.m_hWnd) return &i;
    }
    return nullptr;
  }
  void Mouse(UINT message) {
    ui::InjectTrayMouse(icon.m_hWnd, CNotifyIcon::kIconId, message);
    PumpAll();
  }

  ui::ManualClock clock{1000};
  CNotifyIcon icon;
  Listener listener;
  std::vector<ui::TrayIcon> icons;
};

TEST_F(NotifyIconTest, TheFirstSetIconAddsTheIconAndATipIsCutOnACharacterBoundary) {
  EXPECT_EQ(InTray(), nullptr);  // creating does not add it
  const TrayPicture online = PresenceTrayPicture(1);
  icon.SetIcon(online, "Quorvane\nAlice");
  ASSERT_NE(InTray(), nullptr);
  EXPECT_EQ(InTray()->icon, online);
  EXPECT_EQ(InTray()->tip, "Quorvane\nAlice");

  std::string longTip;
  for (int i = 0; i < 130; ++i) longTip += "用";
  icon.SetTip(longTip);
  std::string cut;
  for (int i = 0; i < 127; ++i) cut += "用";
  EXPECT_EQ(InTray()->tip, cut);

  // After a delete the next SetIcon adds it again rather than changing it.
  icon.DeleteIcon();
  EXPECT_EQ(InTray(), nullptr);
  icon.SetIcon(online, "back");
  ASSERT_NE(InTray(), nullptr);
  EXPECT_EQ(InTray()->tip, "back");
}

TEST_F(NotifyIconTest, TheTipSwitchKeepsTheTextAndShowsItAgain) {
  icon.SetIcon(PresenceTrayPicture(1), "first");
  icon.ShowTip(false);
  EXPECT_EQ(InTray()->tip, "");
  icon.SetTip("second");
  EXPECT_EQ(InTray()->tip, "");
  EXPECT_EQ(icon.Tip(), "second");
  icon.ShowTip(true);
  EXPECT_EQ(InTray()->tip, "second");
}

TEST_F(NotifyIconTest, BlinkingAlternatesWithAnEmptySlotAndEndsOnTheCurrentIcon) {
  const TrayPicture away = PresenceTrayPicture(2);
  icon.SetIcon(away, "tip");
  icon.ShowTip(false);
  icon.SetFlash(true);
  EXPECT_EQ(InTray()->icon, nullptr);
  EXPECT_EQ(InTray()->tip, "");  // blinking with the tip off keeps it off
  std::vector<bool> shown;
  for (int i = 0; i < 4; ++i) {
    Advance(CNotifyIcon::kBlinkMs);
    shown.push_back(InTray()->icon != nullptr);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
  // A new icon while blinking keeps the blinking.
  const TrayPicture busy = PresenceTrayPicture(3);
  icon.SetIcon(busy, "tip");
  Advance(CNotifyIcon::kBlinkMs);
  EXPECT_EQ(InTray()->icon, busy);
  EXPECT_TRUE(icon.IsFlashing());
  Advance(CNotifyIcon::kBlinkMs);
  EXPECT_EQ(InTray()->icon, nullptr);
  icon.SetFlash(false);  // in the empty phase: ends on the icon all the same
  EXPECT_EQ(InTray()->icon, busy);
  Advance(5 * CNotifyIcon::kBlinkMs);
  EXPECT_EQ(InTray()->icon, busy);
}

TEST_F(NotifyIconTest, AMoveGivesHoverWhichAPointerRestingKeepsUntilTheTraysLeave) {
  icon.SetIcon(PresenceTrayPicture(1), "tip");
  Mouse(ui::WM_MOUSEMOVE);
  const std::vector<std::pair<UINT, UINT>> hoverThenMove{
      {CNotifyIcon::kIconId, ui::WM_MOUSEHOVER}, {CNotifyIcon::kIconId, ui::WM_MOUSEMOVE}};
  EXPECT_EQ(listener.events, hoverThenMove);
  listener.events.clear();
  // The pointer rests on the icon: no moves for a long while, still over it.
  Advance(10000);
  Mouse(ui::WM_MOUSEMOVE);
  EXPECT_EQ(listener.events.size(), 1u);  // the move only
  // The tray's leave ends the hover, once; the next move starts another.
  Mouse(ui::WM_MOUSELEAVE);
  Mouse(ui::WM_MOUSELEAVE);
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(listener.events.back().second, static_cast<UINT>(ui::WM_MOUSELEAVE));
  Mouse(ui::WM_MOUSEMOVE);
  ASSERT_EQ(listener.events.size(), 4u);
  EXPECT_EQ(listener.events[2].second, static_cast<UINT>(ui::WM_MOUSEHOVER));
}

TEST_F(NotifyIconTest, ACallbackForAnotherIconAnswersOneAndNotifiesNobody) {
  EXPECT_EQ(icon.SendMessage(CNotifyIcon::kCallbackMessage, 99, ui::WM_LBUTTONDOWN), 1);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(icon.SendMessage(CNotifyIcon::kCallbackMessage, CNotifyIcon::kIconId,
                             ui::WM_RBUTTONDOWN),
            0);
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].second, static_cast<UINT>(ui::WM_RBUTTONDOWN));
}

}  // namespace
