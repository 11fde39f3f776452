// The skinned message box and busy dialog as real windows on an X server
// (the tests run under xvfb-run). Each leaves a screenshot in the build
// folder for a person to look at.
#include <filesystem>

#include "WidgetTestSupport.h"
#include "mfc/WinThread.h"
#include "ui/Display.h"
#include "widgets/MsgBox.h"
#include "widgets/TreatMentDlg.h"

namespace {

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ui::DisplayName(), "x11")
        << "no X display (run under xvfb-run with QUORVANE_DISPLAY=x11)";
    wtest::LoadSkin();
    std::filesystem::create_directories(QV_SHOT_DIR);
  }
};

// Counts the pixels of the screen shot inside r that are not black.
int Lit(const gdi::Bitmap& screen, const gdi::RECT& r) {
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(screen.Height(), r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(screen.Width(), r.right); ++x)
      n += (screen.GetPixel(x, y) & 0xFFFFFF) != 0;
  return n;
}

TEST_F(X11Test, MessageBoxIsShownAndAnswersEnter) {
  CMsgBox box("这是在 X 服务器上显示的消息框。\nA&B 只显示一个 &。", mfc::MB_YESNO, nullptr);
  gdi::RECT where{};
  int lit = 0;
  std::filesystem::path shot = std::filesystem::path(QV_SHOT_DIR) / "msgbox_x11.png";
  wtest::InsideLoop([&] {
    ui::UpdateWindow(box.m_hWnd);
    for (HWND c : ui::GetChildren(box.m_hWnd)) ui::UpdateWindow(c);
    ui::GetBackend().Flush();
    where = box.GetWindowRect();
    lit = Lit(ui::CaptureScreen(), where);
    ui::SaveScreenPng(shot);
    ui::InjectKey(ui::VK_RETURN, true);
  });
  EXPECT_EQ(box.DoModal(), ui::IDYES);
  EXPECT_GT(lit, where.Width() * where.Height() / 2);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(X11Test, BusyDialogIsShownOverItsOwner) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(230, 230, 230)),
                             "owner", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{100, 100, 501, 301},
                             nullptr, 0));
  CTreatMentDlg busy("quorvane.gif", &owner, false);
  ASSERT_TRUE(busy.Create());
  busy.SetTitle("正在保存个人资料...");
  busy.ShowDialog(true);
  ASSERT_TRUE(wtest::PumpUntil([&] { return busy.Picture().IsPlaying(); }));
  wtest::PumpAll();
  ui::GetBackend().Flush();
  EXPECT_GT(Lit(ui::CaptureScreen(), busy.GetWindowRect()), 100 * 200 / 2);
  ui::SaveScreenPng(std::filesystem::path(QV_SHOT_DIR) / "busy_x11.png");
  EXPECT_FALSE(owner.IsWindowEnabled());
  busy.ShowDialog(false);
  EXPECT_TRUE(owner.IsWindowEnabled());
}

}  // namespace
