/*
 * Matches sample colours to a small palette and checks which index comes back, including a
 * repeated entry, a set flags byte and an empty palette.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gdi/Palette.h"

namespace {

TEST(PaletteTest, AColourGoesToTheNearestEntry) {
  const std::vector<gdi::COLORREF> palette = {
      gdi::RGB(0, 0, 0),     gdi::RGB(255, 0, 0),     gdi::RGB(0, 255, 0),
      gdi::RGB(0, 0, 255),   gdi::RGB(255, 255, 255), gdi::RGB(128, 128, 128),
      gdi::RGB(255, 0, 0),  // a second red: the first one wins
  };
  struct Case {
    gdi::COLORREF color;
    uint32_t index;
  };
  // The two dark blues straddle the midpoint 127.5: 120 is nearer black, 140 nearer full blue.
  const Case cases[] = {
      {gdi::RGB(0, 0, 0), 0},        {gdi::RGB(255, 0, 0), 1},
      {gdi::RGB(200, 40, 30), 1},    {gdi::RGB(10, 240, 20), 2},
      {gdi::RGB(0, 0, 120), 0},      {gdi::RGB(0, 0, 140), 3},
      {gdi::RGB(130, 120, 140), 5},  {gdi::RGB(230, 230, 230), 4},
      {0x02000000u | gdi::RGB(0, 0, 255), 3},  // the flags byte is no colour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gdi::GetNearestPaletteIndex(palette, c.color), c.index) << std::hex << c.color;
  }
  // With no entries there is no index to give; 0 would name an entry.
  EXPECT_EQ(gdi::GetNearestPaletteIndex({}, gdi::RGB(1, 2, 3)), 0xFFFFFFFFu);
}

}  // namespace
