// A window flashed while another is in front demands attention until it is
// activated or the flash is stopped; the window in front is not flashed.
#include <gtest/gtest.h>

#include "ui/Flash.h"
#include "ui/Window.h"

using namespace ui;

namespace {

HWND MakeTop(const char* name, int x) {
  return CreateWindowEx(0, "", name, WS_POPUP | WS_VISIBLE, x, 10, 100, 80, nullptr, 0, nullptr,
                        DefWindowProc);
}

}  // namespace

TEST(FlashWindow, ABackgroundWindowDemandsAttentionUntilActivated) {
  HWND front = MakeTop("front", 10);
  HWND back = MakeTop("back", 200);
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, back, 1, nullptr,
                              DefWindowProc);
  SetActiveWindow(front);

  // The window in front has nothing to show.
  EXPECT_EQ(FlashWindow(front, 1), 1);
  EXPECT_FALSE(IsWindowFlashing(front));
  // A child's flash is its top-level window's; again is the same.
  EXPECT_EQ(FlashWindow(child, 1), 0);
  EXPECT_TRUE(IsWindowFlashing(back));
  EXPECT_EQ(FlashWindow(back, 1), 0);
  EXPECT_TRUE(IsWindowFlashing(back));
  // Activated, it is seen.
  SetActiveWindow(back);
  EXPECT_FALSE(IsWindowFlashing(back));

  // FlashWindowEx: any flags flash, STOP ends it.
  SetActiveWindow(front);
  FLASHWINFO info;
  info.hwnd = back;
  info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  info.uCount = 3;
  EXPECT_EQ(FlashWindowEx(&info), 0);
  EXPECT_TRUE(IsWindowFlashing(back));
  info.dwFlags = FLASHW_STOP;
  FlashWindowEx(&info);
  EXPECT_FALSE(IsWindowFlashing(back));
  FlashWindow(back, 1);
  EXPECT_TRUE(IsWindowFlashing(back));
  FlashWindow(back, 0);
  EXPECT_FALSE(IsWindowFlashing(back));

  // Nothing flashes for windows that are gone or never were.
  EXPECT_EQ(FlashWindowEx(nullptr), 0);
  FlashWindow(back, 1);
  DestroyWindow(back);
  EXPECT_FALSE(IsWindowFlashing(back));
  EXPECT_EQ(FlashWindow(back, 1), 0);
  DestroyWindow(front);
}
