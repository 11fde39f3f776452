// The demo on a real X server (Xvfb in the test run): the X screen as
// ImageMagick captures it must show what the headless backend composes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DemoRunner.h"

TEST(X11Demo, RealWindowsShowWhatHeadlessRenders) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  auto x11 = uitest::TempPath("demo-x11.png");
  auto headless = uitest::TempPath("demo-headless-ref.png");
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--root-capture", x11.string()}, {{"QUORVANE_DISPLAY", "x11"}}), 0);
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--screenshot", headless.string()}, {{"QUORVANE_DISPLAY", "headless"}}), 0);
  gdi::Bitmap a = uitest::LoadPng(x11).CloneRect(uitest::kDemoArea);
  gdi::Bitmap b = uitest::LoadPng(headless).CloneRect(uitest::kDemoArea);
  ASSERT_EQ(a.Width(), b.Width());
  EXPECT_LE(uitest::DifferingFraction(a, b, 8), 0.001);
  std::filesystem::remove(x11);
  std::filesystem::remove(headless);
}
