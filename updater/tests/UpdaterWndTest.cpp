// The updater's skinned window under X: its look, its buttons and the
// progress bar drawn from the two pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Golden.h"
#include "Pump.h"
#include "WindowTestSupport.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "updater/UpdaterWnd.h"

namespace {

namespace fs = std::filesystem;
using updater::CUpdaterWnd;

using UpdaterWndTest = updatertest::SkinTest;
using updatertest::Click;
using updatertest::Visible;

using uitest::Drain;

// Handles the queued messages first, then paints the window and its children at once, so the
// capture holds the latest state. The result is empty when the capture fails, which callers check
// before using it.
std::optional<gdi::Bitmap> Shot(HWND hwnd) {
  Drain();
  ui::UpdateWindow(hwnd);
  for (HWND c : ui::GetChildren(hwnd)) ui::UpdateWindow(c);
  return ui::CaptureWindowSurface(hwnd);
}

TEST_F(UpdaterWndTest, ScreenshotMatchesGolden) {
  // No commands are given, as this test presses no button.
  CUpdaterWnd wnd({});
  ASSERT_TRUE(wnd.Create());
  EXPECT_FALSE(wnd.IsWindowVisible());  // hidden until a check found something
  EXPECT_EQ(wnd.GetWindowText(), "下载文件");
  wnd.Show(updater::kChangeList, updater::ChangeListText({3, 5, 1, 10227}, {3, 6, 0, 1},
                                                         {{0, u"修正 登录时偶尔卡住的问题"},
                                                          {0, u"新增 会议录制"},
                                                          {0, u"改进 文件传输速度"}}));
  wnd.Show(updater::kStateText, "正在下载文件...");
  wnd.Show(updater::kAmountText, updater::DownloadedText(12.0 * 1024 * 1024, 30.0 * 1024 * 1024));
  // Agrees with the amount text above: 12 of 30 MB is 40 percent. All contents are set while the
  // window is still hidden.
  wnd.Show(updater::kProgressBar, "40");
  wnd.Present();
  std::optional<gdi::Bitmap> shot = Shot(wnd.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  gditest::ExpectMatchesGolden(*shot, fs::path(QV_GOLDEN_DIR) / "updater.png");
  wnd.DestroyWindow();
}

TEST_F(UpdaterWndTest, ProgressBarShowsTheFullPictureUpToThePosition) {
  CUpdaterWnd wnd({});
  ASSERT_TRUE(wnd.Create());
  EXPECT_FALSE(Visible(wnd, updater::kProgressBar));  // until a download starts
  auto empty = LibUIDK::LoadSkinPicture(updater::kProgressEmptyPicture);
  auto full = LibUIDK::LoadSkinPicture(updater::kProgressFullPicture);
  ASSERT_TRUE(empty && full);
  wnd.Present();
  const HWND bar = ui::GetDlgItem(wnd.m_hWnd, updater::kProgressBar);
  gdi::RECT r{};
  ui::GetWindowRect(bar, &r);
  gdi::POINT origin{r.left, r.top};
  // The capture covers the whole window, so the bar's corner is converted from screen to client
  // coordinates and added to each sample point.
  ui::ScreenToClient(wnd.m_hWnd, &origin);
  const int y = r.Height() / 2;
  // Picture columns at a quarter and at three quarters of the bar.
  const int quarter = r.Width() / 4, threeQuarters = r.Width() * 3 / 4;
  // The picture is stretched across the bar, so the column is scaled: in a bar 200 wide, the
  // quarter is 50, which is column 25 of a picture 100 wide. The row y is used unscaled in both.
  const uint32_t fullLeft = full->GetPixel(quarter * full->Width() / r.Width(), y);
  const uint32_t fullRight = full->GetPixel(threeQuarters * full->Width() / r.Width(), y);
  const uint32_t emptyLeft = empty->GetPixel(quarter * empty->Width() / r.Width(), y);
  const uint32_t emptyRight = empty->GetPixel(threeQuarters * empty->Width() / r.Width(), y);
  struct Case {
    const char* percent;
    uint32_t left, right;
  };
  // The samples lie at 25 and 75 percent, so a position of 50 falls between them: the left one
  // shows the full picture, the right one still the empty one.
  const Case cases[] = {
      {"0", emptyLeft, emptyRight}, {"50", fullLeft, emptyRight}, {"100", fullLeft, fullRight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    wnd.Show(updater::kProgressBar, c.percent);
    EXPECT_TRUE(Visible(wnd, updater::kProgressBar));
    std::optional<gdi::Bitmap> shot = Shot(wnd.m_hWnd);
    ASSERT_TRUE(shot.has_value());
    // The mask leaves out the top byte, so only the colour is compared.
    EXPECT_EQ(shot->GetPixel(origin.x + quarter, origin.y + y) & 0xFFFFFF, c.left & 0xFFFFFF);
    EXPECT_EQ(shot->GetPixel(origin.x + threeQuarters, origin.y + y) & 0xFFFFFF,
              c.right & 0xFFFFFF);
  }
  // An empty text hides the bar, whereas "0" shows it empty.
  wnd.Show(updater::kProgressBar, "");
  EXPECT_FALSE(Visible(wnd, updater::kProgressBar));
  wnd.DestroyWindow();
}

TEST_F(UpdaterWndTest, ButtonsCallTheirCommands) {
  struct Case {
    const char* name;
    int button;
    const char* command;  // what the run is asked; empty: nothing
  };
  const Case cases[] = {
      {"minimise", updater::kMinimiseButton, ""},
      {"close", updater::kCloseButton, "close"},
      {"update", updater::kUpdateButton, "update"},
      {"cancel", updater::kCancelButton, "cancel"},
  };
  // Each case gets a new window, since a click leaves it changed: minimised, or with its update
  // button disabled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> called;
    CUpdaterWnd wnd({.update = [&] { called.push_back("update"); },
                     .cancel = [&] { called.push_back("cancel"); },
                     .close = [&] { called.push_back("close"); }});
    ASSERT_TRUE(wnd.Create());
    wnd.Present();
    Drain();
    Click(wnd.m_hWnd, c.button);
    // Lets anything the click has queued run before the calls are compared, so that a late or
    // doubled command would be seen.
    Drain();
    std::vector<std::string> expected;
    // For minimise the list stays empty: the window handles that button itself and asks nothing of
    // the run.
    if (*c.command) expected.push_back(c.command);
    EXPECT_EQ(called, expected);
    EXPECT_EQ(ui::IsIconic(wnd.m_hWnd) != 0, c.button == updater::kMinimiseButton);
    // The close button leaves the closing to the run, which ends first.
    EXPECT_TRUE(ui::IsWindow(wnd.m_hWnd));
    // The window does this on the click itself, with no run behind it, so a second click cannot
    // start another download.
    if (c.button == updater::kUpdateButton) {
      EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(wnd.m_hWnd, updater::kUpdateButton)));
      EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(wnd.m_hWnd, updater::kCancelButton)), "取消");
    }
    wnd.DestroyWindow();
  }
  // Closing from outside is the close button.
  std::vector<std::string> called;
  CUpdaterWnd wnd({.update = {}, .cancel = {}, .close = [&] { called.push_back("close"); }});
  ASSERT_TRUE(wnd.Create());
  // SendMessage returns only after the window has handled the message, so no drain is needed
  // before the check.
  ui::SendMessage(wnd.m_hWnd, ui::WM_CLOSE, 0, 0);
  EXPECT_EQ(called, std::vector<std::string>{"close"});
  EXPECT_TRUE(ui::IsWindow(wnd.m_hWnd));
  // WM_CLOSE only called the command and left the window standing, so the test destroys it, as the
  // run would.
  wnd.DestroyWindow();
}

}  // namespace
