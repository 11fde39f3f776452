/*
 * Drives the selection logic with plain coordinates: presses, drags and releases go into a
 * CaptureSelection, and its rectangle, state and tool bar position are read back. A gesture runs
 * Press, DragTo, Release, and Release also takes the window list that a plain click chooses from.
 * The last test creates windows, freezes the screen and compares both pixels and collected
 * rectangles.
 */
#include <gtest/gtest.h>

#include "Windows.h"
#include "grabmoor/CaptureSelection.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using grabmoor::CaptureSelection;

// The bits are 1 for left, 2 for right, 4 for top and 8 for bottom, so the corner (200, 100) gives
// 2 + 4 = 6. An edge still counts two pixels off, as at (98, 98), but not three, as at (97, 100).
// Sharing an edge's x is not enough: (100, 90) is too far above the top.
TEST(CaptureSelectionTest, EdgeBitsOfPointsAroundTheSelection) {
  const gdi::RECT r{100, 100, 200, 150};
  struct Case {
    int x, y, bits;
  };
  const Case cases[] = {
      {100, 100, 5}, {98, 98, 5},   {97, 100, 0},  {200, 150, 10}, {202, 152, 10}, {200, 100, 6},
      {100, 150, 9}, {100, 120, 1}, {102, 120, 1}, {100, 90, 0},   {150, 100, 4},  {150, 98, 4},
      {150, 150, 8}, {200, 120, 2}, {150, 120, 0}, {300, 100, 0},  {99, 160, 0},   {198, 152, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grabmoor::HitTestEdges(r, c.x, c.y), c.bits) << c.x << "," << c.y;
}

TEST(CaptureSelectionTest, DragConfirmResizeAndMoveWithinTheScreen) {
  CaptureSelection s({1920, 1080});
  // Dragged up and to the left: normalised at the release.
  s.Press({300, 200});
  // Until the release the press point stays left and top, so here left is greater than right.
  s.DragTo({100, 50});
  EXPECT_EQ(s.Rect(), (gdi::RECT{300, 200, 100, 50}));
  s.Release({100, 50}, {});
  ASSERT_TRUE(s.Confirmed());
  EXPECT_EQ(s.Rect(), (gdi::RECT{100, 50, 300, 200}));

  struct Resize {
    gdi::POINT press, to;
    gdi::RECT expected;
  };
  const Resize resizes[] = {
      {{100, 50}, {90, 40}, {90, 40, 300, 200}},      // top-left corner
      {{301, 201}, {320, 210}, {100, 50, 320, 210}},  // bottom-right corner
      {{100, 120}, {80, 999}, {80, 50, 300, 200}},    // left edge keeps y
      {{200, 200}, {0, 260}, {100, 50, 300, 260}},    // bottom edge keeps x
  };
  // The second SetRect gives each case the same start, whatever the gesture before it left. A
  // pulled edge lands on the pointer itself: pressed at 301 and dragged to 320, the right edge
  // becomes 320, not 300 + 19.
  for (const Resize& c : resizes) {
    CaptureSelection t({1920, 1080});
    t.SetRect({100, 50, 300, 200});
    t.Press({0, 0});
    t.DragTo({5, 5});
    t.Release({5, 5}, {});
    t.SetRect({100, 50, 300, 200});
    t.Press(c.press);
    t.DragTo(c.to);
    EXPECT_EQ(t.Rect(), c.expected) << c.press.x << "," << c.press.y;
  }

  // A move from inside stops at the screen's edges, size kept.
  s.Press({200, 100});
  EXPECT_TRUE(s.Moving());
  // The press was 100 right of and 50 below the corner, so this asks for left -50, held at 0, and
  // top 0.
  s.DragTo({50, 50});
  EXPECT_EQ(s.Rect(), (gdi::RECT{0, 0, 200, 150}));
  s.DragTo({5000, 5000});
  EXPECT_EQ(s.Rect(), (gdi::RECT{1720, 930, 1920, 1080}));
  s.Release({5000, 5000}, {});
  EXPECT_FALSE(s.Moving());
}

TEST(CaptureSelectionTest, AClickPicksTheWindowUnderThePointer) {
  // A child comes before its window, upper windows before lower ones.
  const std::vector<gdi::RECT> windows = {{20, 20, 60, 40}, {0, 0, 400, 300}, {100, 100, 900, 700}};
  EXPECT_EQ(*grabmoor::FindWindowRect(windows, {30, 30}), windows[0]);
  // Two rectangles contain (150, 150) and the earlier one wins. Right and bottom are exclusive, so
  // (400, 300) falls through to the next window.
  EXPECT_EQ(*grabmoor::FindWindowRect(windows, {150, 150}), windows[1]);
  EXPECT_EQ(*grabmoor::FindWindowRect(windows, {400, 300}), windows[2]);
  EXPECT_EQ(grabmoor::FindWindowRect(windows, {900, 700}), nullptr);

  CaptureSelection s({1920, 1080});
  s.Press({500, 500});
  // Released where it was pressed, this is a click, and the window there becomes the confirmed
  // selection.
  s.Release({500, 500}, windows);
  EXPECT_TRUE(s.Confirmed());
  EXPECT_EQ(s.Rect(), windows[2]);
  CaptureSelection nothing({1920, 1080});
  nothing.Press({1000, 1000});
  nothing.Release({1000, 1000}, windows);
  EXPECT_FALSE(nothing.Confirmed());
}

TEST(CaptureSelectionTest, ToolBarBelowAboveOrInsideTheSelection) {
  struct Case {
    gdi::RECT sel;
    gdi::POINT at;
  };
  // The bar ends at the selection's right edge, 400 - 250 = 150, with a gap of 5. Under 1060 it
  // would reach 1060 + 5 + 30 = 1095, past the screen's 1080, so it goes above, at 800 - 5 - 30 =
  // 765.
  const gdi::SIZE bar{250, 30};
  const Case cases[] = {
      {{100, 100, 400, 300}, {150, 305}},   // below
      {{100, 800, 400, 1060}, {150, 765}},  // above
      {{100, 0, 400, 1080}, {150, 1045}},   // inside, at the bottom
      {{10, 100, 200, 300}, {0, 305}},      // left edge of the screen
  };
  for (const Case& c : cases) {
    CaptureSelection s({1920, 1080});
    s.SetRect(c.sel);
    EXPECT_EQ(s.ToolBarPosition(bar), c.at) << c.sel.top;
  }
}

TEST(CaptureSelectionTest, DimmingDarkensByTheConstantAlpha) {
  gdi::Bitmap screen(4, 2);
  screen.Fill(0xFFFFFFFF);
  gdi::Bitmap dimmed = grabmoor::Dim(screen);
  const uint32_t p = dimmed.GetPixel(1, 1);
  // 255 * (255 - 100) / 255 = 155
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 155, 1);
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_EQ(screen.GetPixel(1, 1), 0xFFFFFFFFu);
}

}  // namespace

namespace {

using grabmoortest::Drain;
using grabmoortest::Filler;

// The frozen screen holds the windows as shown; the window list gives a
// child before its window and leaves the overlay out.
TEST(FrozenScreenTest, FreezesTheShownWindowsAndListsTheirRectangles) {
  ui::HWND top =
      ui::CreateWindowEx(0, "", "top", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100,
                         100, 200, 100, nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  ui::HWND child = ui::CreateWindowEx(0, "", "child", ui::WS_CHILD | ui::WS_VISIBLE, 20, 20, 50, 30,
                                      top, 0, nullptr, Filler(gdi::RGB(255, 0, 0)));
  ui::HWND overlay = ui::CreateWindowEx(0, "", "overlay", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 10,
                                        10, nullptr, 0, nullptr, Filler(gdi::RGB(0, 255, 0)));
  ui::HWND offscreen =
      ui::CreateWindowEx(0, "", "gone", ui::WS_POPUP | ui::WS_VISIBLE, -500, -500, 100, 100,
                         nullptr, 0, nullptr, Filler(gdi::RGB(0, 255, 0)));
  Drain();
  const grabmoor::FrozenScreen frozen = grabmoor::FreezeScreen();
  ASSERT_GE(frozen.snapshot.Width(), 300);
  EXPECT_EQ(frozen.snapshot.GetPixel(105, 105) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(frozen.snapshot.GetPixel(125, 125) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NEAR(static_cast<int>((frozen.dimmed.GetPixel(125, 125) >> 16) & 0xFF), 155, 1);

  const auto rects =
      grabmoor::CollectWindowRects({frozen.snapshot.Width(), frozen.snapshot.Height()}, overlay);
  // Two entries also mean that the window wholly off the screen is left out. The child's rectangle
  // is in screen coordinates: 100 + 20 = 120.
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (gdi::RECT{120, 120, 170, 150}));
  EXPECT_EQ(rects[1], (gdi::RECT{100, 100, 300, 200}));
  ui::DestroyWindow(offscreen);
  ui::DestroyWindow(overlay);
  ui::DestroyWindow(child);
  ui::DestroyWindow(top);
  Drain();
}

}  // namespace
