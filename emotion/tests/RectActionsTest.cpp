/*
 * Checks the cell placement, hit-testing and moving of CMatrixActions with hand-computed
 * coordinates. One test builds a full grid; the other takes default margins, overlapping items, a
 * moved origin and overlong texts.
 */
#include <gtest/gtest.h>

#include "actions/RectActions.h"

namespace {

using actions::CMatrixActions;

// Turns the null of a miss into text, so hits and misses compare alike.
std::string Hit(const CMatrixActions& m, int x, int y) {
  const std::string* text = m.HitTest({x, y});
  return text ? *text : "<none>";
}

TEST(RectActionsTest, PickerGridPlacesCellsOnThirtyPixelSteps) {
  CMatrixActions m;
  m.rowGap = m.columnGap = m.verticalMargin = m.horizontalMargin = 6;
  m.itemHeight = 24;
  m.ResetPlacement();
  // A step is 24 + 6 = 30 pixels, so cell 17 (row 1, column 1) starts at (36, 36). StartRow runs 8
  // times for 9 rows, because the first row is already open after ResetPlacement.
  for (int k = 0; k < 144; ++k) {
    if (k > 0 && k % 16 == 0) m.StartRow();
    gdi::RECT r = m.AddCell(24, std::to_string(k));
    ASSERT_EQ(r.left, 6 + 30 * (k % 16)) << k;
    ASSERT_EQ(r.top, 6 + 30 * (k / 16)) << k;
  }
  EXPECT_EQ(m.RowNumber(), 9);
  EXPECT_EQ(m.Bounds().right, 6 + 30 * 15 + 24 + 6);
  EXPECT_EQ(m.Bounds().bottom, 6 + 30 * 8 + 24 + 6);
  // Gaps between cells hit nothing.
  struct Case {
    int x, y;
    const char* text;
  };
  // Right and bottom edges are exclusive: cell 0 spans 6 to 30, so 29 hits it and 30 misses.
  for (Case c : {Case{6, 6, "0"}, Case{29, 29, "0"}, Case{30, 6, "<none>"}, Case{36, 36, "17"},
                 Case{6 + 30 * 15 + 23, 6 + 30 * 8 + 23, "143"}, Case{0, 0, "<none>"}}) {
    EXPECT_EQ(Hit(m, c.x, c.y), c.text) << c.x << "," << c.y;
  }
}

TEST(RectActionsTest, PlacementHitTestsAndMoves) {
  CMatrixActions m;
  m.ResetPlacement();
  EXPECT_EQ(Hit(m, 0, 0), "<none>");
  EXPECT_EQ(m.Bounds(), (gdi::RECT{}));

  m.columnGap = 5;
  EXPECT_EQ(m.AddCell(10, "a").left, 0);
  // 10 wide plus the gap of 5 puts "b" at 15; it ends at 35, which leaves x = 36 to "late" alone.
  EXPECT_EQ(m.AddCell(20, "b").left, 15);
  EXPECT_EQ(m.Bounds().right - m.Bounds().left, 35);

  // Overlapping items: the first added wins.
  m.AddItem({0, 0, 40, 40}, "late");
  EXPECT_EQ(Hit(m, 1, 1), "a");
  EXPECT_EQ(Hit(m, 36, 1), "late");

  CMatrixActions moved;
  moved.AddItem({6, 6, 30, 30}, "x");
  moved.MoveTo({100, 50});
  EXPECT_EQ(Hit(moved, 106, 56), "x");
  EXPECT_EQ(Hit(moved, 6, 6), "<none>");

  // Texts are kept to 255 bytes.
  moved.AddItem({0, 0, 1, 1}, std::string(300, 'n'));
  EXPECT_EQ(moved.Items().back().text.size(), 255u);
}

}  // namespace
