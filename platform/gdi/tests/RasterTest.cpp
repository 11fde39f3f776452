// Raster modes of lines and shapes, and scrolling pixels within a DC.
#include <gtest/gtest.h>

#include "gdi/DC.h"

using namespace gdi;

namespace {

constexpr uint32_t kBackground = 0x336699;

uint32_t Rgb(const Bitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }

}  // namespace

TEST(Raster, ShapesCombineWithThePixelsUnderThemByTheRasterMode) {
  struct Case {
    int mode;
    uint32_t expected;  // on kBackground, drawn with a red pen
  } cases[] = {
      {R2_COPYPEN, 0xFF0000},
      {R2_XORPEN, kBackground ^ 0xFF0000},
      {R2_NOTXORPEN, kBackground ^ 0x00FFFF},
      {R2_NOT, kBackground ^ 0xFFFFFF},
      {R2_BLACK, 0x000000},
      {R2_WHITE, 0xFFFFFF},
      {R2_NOP, kBackground},
  };
  for (const Case& c : cases) {
    Bitmap b(40, 40);
    b.Fill(0xFF000000 | kBackground);
    DC dc(&b);
    dc.SelectPen(Pen{PS_SOLID, 1, RGB(255, 0, 0)});
    dc.SelectBrush(Brush::Hollow());
    EXPECT_EQ(dc.SetROP2(c.mode), R2_COPYPEN);
    dc.MoveTo(2, 5);
    dc.LineTo(30, 5);
    dc.Rectangle(RECT{5, 10, 25, 30});
    EXPECT_EQ(Rgb(b, 10, 5), c.expected) << c.mode;    // on the line
    EXPECT_EQ(Rgb(b, 5, 20), c.expected) << c.mode;    // the rectangle's left edge
    EXPECT_EQ(Rgb(b, 15, 20), kBackground) << c.mode;  // inside: hollow brush
    EXPECT_EQ(Rgb(b, 35, 35), kBackground) << c.mode;  // away from both
  }
}

TEST(Raster, ARubberBandDrawnTwiceInXorLeavesNoTrace) {
  Bitmap b(60, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) b.SetPixel(x, y, 0xFF000000u | uint32_t(x * 4 << 8 | y * 4));
  b.MarkDirty();
  Bitmap before = b.Clone();
  DC dc(&b);
  dc.SetROP2(R2_NOT);
  dc.SelectBrush(Brush::Hollow());
  for (int pass = 0; pass < 2; ++pass) {
    dc.Rectangle(RECT{10, 10, 50, 40});
    dc.Ellipse(RECT{5, 5, 55, 55});
    dc.Polygon({POINT{0, 0}, POINT{59, 30}, POINT{0, 59}});
    if (pass == 0) {
      EXPECT_NE(Rgb(b, 10, 20), Rgb(before, 10, 20));
    }
  }
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(b.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
    }
  }
  // The mode is part of the DC's saved state; unknown modes are refused.
  int saved = dc.SaveDC();
  dc.SetROP2(R2_XORPEN);
  dc.RestoreDC(saved);
  EXPECT_EQ(dc.GetROP2(), R2_NOT);
  EXPECT_EQ(dc.SetROP2(99), 0);
  EXPECT_EQ(dc.GetROP2(), R2_NOT);
}

TEST(Raster, ScrollDCMovesPixelsInsideTheClipAndReportsWhatIsUncovered) {
  // Columns of distinct colours, so every moved pixel shows where it came from.
  Bitmap b(100, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) b.SetPixel(x, y, 0xFF000000u | uint32_t(x << 16 | y));
  b.MarkDirty();
  Bitmap before = b.Clone();
  DC dc(&b);
  RECT scroll{10, 0, 90, 50}, clip{0, 0, 80, 50};
  Region update;
  RECT updateRect{};
  ASSERT_TRUE(dc.ScrollDC(-20, 0, &scroll, &clip, &update, &updateRect));
  // Left by 20 inside [10, 80): pixels from x+20, also from outside the clip
  // (as far as the scroll rectangle reaches); outside the clip untouched.
  EXPECT_EQ(b.GetPixel(10, 7), before.GetPixel(30, 7));
  EXPECT_EQ(b.GetPixel(59, 7), before.GetPixel(79, 7));
  EXPECT_EQ(b.GetPixel(85, 7), before.GetPixel(85, 7));  // outside the clip
  EXPECT_EQ(b.GetPixel(5, 7), before.GetPixel(5, 7));    // outside the scroll rectangle
  // Nothing moved into [70, 80): that is the update area.
  EXPECT_EQ(updateRect, (RECT{70, 0, 80, 50}));
  EXPECT_TRUE(update.Contains(POINT{75, 10}));
  EXPECT_FALSE(update.Contains(POINT{65, 10}));

  // Downwards, overlapping itself, through a DC with an origin.
  Bitmap c = before.Clone();
  DC shifted(&c, POINT{0, 10}, Region(RECT{0, 10, 100, 50}));
  ASSERT_TRUE(shifted.ScrollDC(0, 5, nullptr, nullptr, &update, &updateRect));
  EXPECT_EQ(c.GetPixel(40, 30), before.GetPixel(40, 25));
  EXPECT_EQ(c.GetPixel(40, 12), before.GetPixel(40, 12));  // uncovered, left as it was
  EXPECT_EQ(updateRect, (RECT{0, 0, 100, 5}));             // device coordinates
}
