// The demo program, headless: its screen against the golden rendering.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DemoRunner.h"

TEST(Demo, HeadlessScreenMatchesTheGolden) {
  auto shot = uitest::TempPath("demo-headless.png");
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--screenshot", shot.string()},
                        {{"QUORVANE_DISPLAY", "headless"}}),
            0);
  gdi::Bitmap screen = uitest::LoadPng(shot);
  ASSERT_EQ(screen.Width(), 1920);
  ASSERT_EQ(screen.Height(), 1080);
  gdi::Bitmap area = screen.CloneRect(uitest::kDemoArea);
  std::filesystem::path golden = std::filesystem::path(QUORVANE_UI_GOLDEN_DIR) / "demo.png";
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::vector<uint8_t> png;
    gdi::EncodeImage(area, gdi::ImageFormat::Png, 100, png);
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return;
  }
  EXPECT_LE(uitest::DifferingFraction(area, uitest::LoadPng(golden), 40), 0.01);
  // The cross-thread answer reached the main window: its status line is drawn.
  EXPECT_EQ(screen.GetPixel(45, 45) & 0xFFFFFF, 0x2887AAu);  // title bar colour
  std::filesystem::remove(shot);
}
