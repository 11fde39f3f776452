/*
 * Checks the busy window that blocks its owner while work is going on. Create builds it hidden,
 * ShowDialog(true) centres it over the owner, disables the owner and starts the animation, and
 * ShowDialog(false) undoes this. The tests inject mouse and key input or send the close command,
 * and pump messages wherever an effect arrives later.
 */
#include "WidgetTestSupport.h"
#include "ui/Display.h"
#include "widgets/TreatMentDlg.h"

namespace {

class BusyDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "owner",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{100, 100, 501, 301},
                               nullptr, 0));
  }
  CWnd owner;
};

TEST_F(BusyDialogTest, ShownCentredOverItsOwnerWhichItDisables) {
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  EXPECT_EQ(busy.GetWindowRect().Width(), 200);
  EXPECT_EQ(busy.GetWindowRect().Height(), 100);
  busy.SetTitle("正在发送邀请...");
  busy.ShowDialog(true);
  // The owner is 401 by 201, so the margins are (401 - 200) / 2 = 100 and (201 - 100) / 2 = 50,
  // rounded down. Added to its corner at (100, 100) they give (200, 150).
  EXPECT_EQ(busy.GetWindowRect(), (gdi::RECT{200, 150, 400, 250}));
  EXPECT_TRUE(busy.IsWindowVisible());
  EXPECT_FALSE(owner.IsWindowEnabled());
  EXPECT_EQ(ui::GetWindowText(busy.GetDlgItem(1082)), "正在发送邀请...");
  EXPECT_FALSE(ui::IsWindowVisible(busy.GetDlgItem(1172)));
  wtest::PumpAll();
  auto shot = ui::CaptureWindowSurface(busy.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  // The mask drops the top byte, so only the colour is compared.
  EXPECT_EQ(shot->GetPixel(186, 13) & 0xFFFFFF,
            0x2D2D30u);  // where the hidden close button would be
  busy.ShowDialog(false);
  EXPECT_FALSE(busy.IsWindowVisible());
  EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(BusyDialogTest, DraggedByAnyPointOfItsSurface) {
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  busy.ShowDialog(true);
  wtest::PumpAll();
  gdi::RECT before = busy.GetWindowRect();
  gdi::POINT p{before.left + 5, before.top + 5};
  // Pumps after every injected event, so that the window has handled the press before the move
  // arrives, and the move before the release.
  auto step = [](const std::function<void()>& inject) {
    inject();
    wtest::PumpAll();
  };
  step([&] { ui::InjectMouseButton(ui::MouseButton::Left, true, p); });
  step([&] { ui::InjectMouseMove(gdi::POINT{p.x + 30, p.y - 20}); });
  step([&] {
    ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{p.x + 30, p.y - 20});
  });
  EXPECT_EQ(busy.GetWindowRect().left, before.left + 30);
  EXPECT_EQ(busy.GetWindowRect().top, before.top - 20);
  busy.ShowDialog(false);
}

TEST_F(BusyDialogTest, HidingReenablesTheOwnerAlsoWhenNeverShown) {
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  // Disabled by hand here, not by the dialog. Hiding does not restore an earlier state: it enables
  // the owner in any case.
  owner.EnableWindow(false);
  busy.ShowDialog(false);
  EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(BusyDialogTest, AnimatesOnlyWhileShown) {
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  // A picture with a single frame could never be seen playing, so this guards the checks below.
  EXPECT_GT(busy.Picture().FrameCount(), 1u);
  EXPECT_FALSE(busy.Picture().IsPlaying());
  busy.ShowDialog(true);
  // Playing begins only once messages are pumped, whereas hiding stops it at once.
  EXPECT_TRUE(wtest::PumpUntil([&] { return busy.Picture().IsPlaying(); }));
  busy.ShowDialog(false);
  EXPECT_FALSE(busy.Picture().IsPlaying());
}

TEST_F(BusyDialogTest, SwallowsAltF4) {
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  busy.ShowDialog(true);
  ui::MSG m{busy.m_hWnd, ui::WM_SYSKEYDOWN, ui::VK_F4, 0, 0, {}};
  EXPECT_FALSE(ui::PreTranslateMessage(m));  // Alt is not held
  ui::InjectKey(ui::VK_MENU, true);
  EXPECT_TRUE(ui::PreTranslateMessage(m));
  ui::InjectKey(ui::VK_MENU, false);
  wtest::PumpAll();
  EXPECT_TRUE(busy.IsWindowVisible());
}

TEST_F(BusyDialogTest, CloseButtonClosesItAndEnablesTheOwner) {
  // The last argument gives the dialog its close button and makes closing it close the owner too.
  CTreatMentDlg busy("quorvane.gif", &owner, true);
  ASSERT_TRUE(busy.Create());
  busy.ShowDialog(true);
  busy.SendMessage(ui::WM_COMMAND, 1172, 0);
  EXPECT_TRUE(owner.IsWindowEnabled());
  // The dialog's own window is gone as soon as the command returns; the owner's follows through
  // the message loop.
  EXPECT_EQ(busy.m_hWnd, nullptr);
  EXPECT_TRUE(wtest::PumpUntil([&] { return owner.m_hWnd == nullptr; }));  // close owner was set
}

TEST_F(BusyDialogTest, WithoutOwnerItDisablesNothingAndStillShows) {
  CTreatMentDlg busy("missing.gif", nullptr, false);
  // A picture that can't be loaded does not make creation fail.
  ASSERT_TRUE(busy.Create());
  EXPECT_FALSE(busy.Picture().IsReady());  // the picture could not be loaded
  busy.ShowDialog(true);
  EXPECT_TRUE(busy.IsWindowVisible());
  busy.ShowDialog(false);
}

}  // namespace
