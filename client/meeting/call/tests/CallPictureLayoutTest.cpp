// Where the call window's pictures go, in calling and in video mode.
#include <gtest/gtest.h>

#include "callui/CallPictureLayout.h"

namespace callui {
namespace {

void ExpectRect(const gdi::RECT& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST(CallPictureLayout, AvatarsSitSideBySideAroundTheMiddle) {
  AvatarLayout wide = LayOutAvatars(400, 180);
  ExpectRect(wide.own, 55, 40, 135, 120);
  ExpectRect(wide.peer, 265, 40, 345, 120);
  // Narrower than the row: the own avatar starts left of the area.
  AvatarLayout narrow = LayOutAvatars(200, 180);
  ExpectRect(narrow.own, -45, 40, 35, 120);
  ExpectRect(narrow.peer, 165, 40, 245, 120);
}

TEST(CallPictureLayout, TheLargePictureKeepsFourToThreeUnlessItFills) {
  struct Row {
    int cx, cy;
    bool fill, large_small;
    gdi::RECT large;
    int small_height;
    int small_bottom;
  };
  const Row rows[] = {
      // Limited by the width: one pixel lower than 3/4 of 640, bars above and below.
      {640, 500, false, true, {0, 10, 640, 489}, 182, 489},
      // Wider than 4:3: bars left and right; the small picture at least 120 high.
      {1000, 300, false, true, {300, 0, 700, 300}, 120, 300},
      // Filling: the whole area.
      {1000, 300, true, true, {0, 0, 1000, 300}, 120, 300},
      // 15 % of 479 is below 120.
      {640, 500, false, false, {0, 10, 640, 489}, 120, 489},
      // 38.2 % of 1080 is above 240.
      {1920, 1080, false, true, {240, 0, 1680, 1080}, 240, 1080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.cx) + "x" + std::to_string(row.cy) + (row.fill ? " fill" : "") +
                 (row.large_small ? " large" : " small"));
    const VideoLayout layout = LayOutVideo(row.cx, row.cy, row.fill, row.large_small);
    ExpectRect(layout.large_pixels, row.large.left, row.large.top, row.large.right,
               row.large.bottom);
    // The small picture: 4:3, in the right corner, its bottom on the large
    // picture's (pixels are truncated fractions: within one pixel).
    const gdi::RECT& small = layout.small_pixels;
    EXPECT_EQ(small.right, row.cx);
    EXPECT_NEAR(small.bottom, row.small_bottom, 1);
    EXPECT_NEAR(small.bottom - small.top, row.small_height, 1);
    EXPECT_NEAR(small.right - small.left, row.small_height * 4 / 3, 1);
    EXPECT_FLOAT_EQ(layout.small.right, 1.0f);
  }
}

TEST(CallPictureLayout, SplitterAndSpeakingFrameBounds) {
  struct Row {
    int height, expected;
  };
  for (const Row& row : {Row{100, 180}, Row{180, 180}, Row{300, 300}, Row{600, 500}}) {
    EXPECT_EQ(ClampSplitterHeight(row.height, 180, 500), row.expected) << row.height;
  }
  const gdi::RECT avatar{55, 40, 135, 120};
  ExpectRect(SpeakingFrame(avatar), 54, 39, 136, 121);
  gdi::RECT strips[4];
  SpeakingFrameStrips(avatar, strips);
  ExpectRect(strips[0], 53, 38, 137, 40);
  ExpectRect(strips[1], 53, 120, 137, 122);
  ExpectRect(strips[2], 53, 38, 55, 122);
  ExpectRect(strips[3], 135, 38, 137, 122);
  for (const gdi::RECT& strip : strips) {
    EXPECT_EQ(std::min(strip.Width(), strip.Height()), 2);
  }
}

}  // namespace
}  // namespace callui
