// Video rendered into a real X window (Xvfb in the test run): what the
// screen shows is the decoded test card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DemoRunner.h"
#include "Golden.h"
#include "Pump.h"
#include "media/EngineHost.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace engine;

namespace {

// The luma of an opaque picture, for reading the card's frame number.
VideoFrame LumaOf(const gdi::Bitmap& b) {
  VideoFrame f(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // The shifts take the pixel as 0xAARRGGBB; alpha is dropped, so only an opaque picture gives
      // a true luma.
      uint32_t p = b.GetPixel(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      // Integer BT.601 luma in video range, with 128 added to round: black gives 16, and white
      // gives (56100 + 128 >> 8) + 16 = 235.
      f.y[size_t(y) * f.width + x] = uint8_t(((66 * r + 129 * g + 25 * bl + 128) >> 8) + 16);
    }
  return f;
}

}  // namespace

TEST(X11Render, TheDecodedTestCardIsOnTheScreen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  // The screenshot below is taken from the X server, so a window of another backend would not be
  // in it.
  ASSERT_EQ(ui::DisplayName(), "x11");
  constexpr int kX = 40, kY = 40, kW = 320, kH = 240;
  ui::HWND top = ui::CreateWindowEx(0, "", "video", ui::WS_POPUP | ui::WS_VISIBLE, kX, kY, kW, kH,
                                    nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(top);

  auto e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVideoChannel(1);
  ASSERT_EQ(w->AttachLoopbackChannel(ch, 0), 0);
  ASSERT_EQ(w->StartVideoReceive(ch), 0);
  ASSERT_EQ(w->AddRenderer(top, ch, 0, 0.f, 0.f, 1.f, 1.f), 0);
  ASSERT_EQ(w->StartRender(ch), 0);
  ASSERT_EQ(w->StartCapture(), 0);
  ASSERT_EQ(w->StartVideoSend(ch), 0);
  // The manual clock moves only by these ticks, so their count decides which frame is showing: the
  // 3 and the golden picture below depend on it.
  e->Step(8);
  uitest::Drain();
  // The screenshot comes from another process with its own X connection, so drawing requests still
  // buffered here would be missing from it.
  ui::GetBackend().Flush();

  auto file = uitest::TempPath("media-x11-screen.png");
  ASSERT_EQ(uitest::Run({"import", "-window", "root", file.string()}, {}), 0);
  // The capture covers the whole root window; this cuts out x 40 to 360 and y 40 to 280, where the
  // window was placed.
  gdi::Bitmap screen = uitest::LoadPng(file).CloneRect(ui::RECT{kX, kY, kX + kW, kY + kH});
  std::filesystem::remove(file);
  ASSERT_EQ(screen.Width(), kW);
  EXPECT_EQ(ReadTestCardNumber(LumaOf(screen)), 3u);
  gditest::ExpectMatchesGolden(screen, std::filesystem::path(QUORVANE_MEDIA_GOLDEN_DIR) /
                                           "test-card-frame-3.png");
  ui::DestroyWindow(top);
}
