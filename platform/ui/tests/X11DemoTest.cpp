// The demo on a real X server (Xvfb in the test run): the X screen as
// ImageMagick captures it must show what the headless backend composes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "DemoRunner.h"

TEST(X11Demo, RealWindowsShowWhatHeadlessRenders) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  auto x11 = uitest::TempPath("demo-x11.png");
  auto headless = uitest::TempPath("demo-headless-ref.png");
  ASSERT_EQ(
      uitest::Run({QUORVANE_DEMO, "--root-capture", x11.string()}, {{"QUORVANE_DISPLAY", "x11"}}),
      0);
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--screenshot", headless.string()},
                        {{"QUORVANE_DISPLAY", "headless"}}),
            0);
  gdi::Bitmap a = uitest::LoadPng(x11).CloneRect(uitest::kDemoArea);
  gdi::Bitmap b = uitest::LoadPng(headless).CloneRect(uitest::kDemoArea);
  ASSERT_EQ(a.Width(), b.Width());
  EXPECT_LE(uitest::DifferingFraction(a, b, 8), 0.001);
  std::filesystem::remove(x11);
  std::filesystem::remove(headless);
}

#include <chrono>
#include <vector>

#include "Pump.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using uitest::PumpUntil;

}  // namespace

// The window sits away from the demo's windows: both tests may share one
// X server.
TEST(X11Input, RealPointerAndKeyboardEventsBecomeMessages) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  std::vector<ui::MSG> got;
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "input", ui::WS_POPUP | ui::WS_VISIBLE, 900, 500, 200, 100, nullptr, 0, nullptr,
      [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_LBUTTONDOWN || m == ui::WM_LBUTTONUP || m == ui::WM_CHAR ||
            m == ui::WM_KEYDOWN)
          got.push_back(ui::MSG{h, m, w, l, 0, {}});
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();  // mapped and shown before the pointer moves
  ASSERT_EQ(uitest::Run({"xdotool", "mousemove", "950", "530", "click", "1"}, {}), 0);
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& m : got)
      if (m.message == ui::WM_LBUTTONUP) return true;
    return false;
  }));
  EXPECT_EQ(got[0].message, ui::UINT(ui::WM_LBUTTONDOWN));
  EXPECT_EQ(ui::GET_X_LPARAM(got[0].lParam), 50);
  EXPECT_EQ(ui::GET_Y_LPARAM(got[0].lParam), 30);
  got.clear();
  ASSERT_EQ(uitest::Run({"xdotool", "key", "a"}, {}), 0);
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& m : got)
      if (m.message == ui::WM_CHAR) return true;
    return false;
  }));
  EXPECT_EQ(got[0].message, ui::UINT(ui::WM_KEYDOWN));
  EXPECT_EQ(got[0].wParam, ui::WPARAM('A'));
  EXPECT_EQ(got[1].wParam, ui::WPARAM('a'));
  ui::DestroyWindow(hwnd);
}

#include "ui/Clipboard.h"

TEST(X11Clipboard, OtherProgramsReadTheTextThisProcessHolds) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  const std::string text = "剪贴板 clipboard";
  ASSERT_TRUE(ui::OpenClipboard(nullptr));
  ui::EmptyClipboard();
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  ui::SetClipboardData(ui::CF_TEXT, bytes);
  ui::CloseClipboard();
  ui::GetBackend().Flush();  // the selection is ours before the other program asks
  auto out = uitest::TempPath("clipboard.txt");
  // Another X client (the demo, in its own process) reads it.
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--print-clipboard"}, {{"QUORVANE_DISPLAY", "x11"}},
                        out.string()),
            0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, text);
  std::filesystem::remove(out);
}
