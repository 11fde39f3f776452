#include <gtest/gtest.h>

#include "meetingui/video/VideoGridLayout.h"

using namespace videogrid;

namespace {

std::string Text(const gdi::RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

std::vector<std::string> Texts(const Positions& p) {
  std::vector<std::string> out;
  for (const auto& r : p) out.push_back(Text(r));
  return out;
}

}  // namespace

TEST(VideoGridGeometry, Arrangements) {
  struct Case {
    const char* what;
    Positions cells;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"strip 800x140",
       StripCells(800, 140),
       {"(35,10)-(191,130)", "(226,10)-(382,130)", "(417,10)-(573,130)", "(608,10)-(764,130)"}},
      {"narrow strip 500x140",
       StripCells(500, 140),
       {"(5,25)-(123,115)", "(128,25)-(246,115)", "(251,25)-(369,115)", "(374,25)-(492,115)"}},
      {"speaker view 1920x1080 alone",
       SpeakerCells(1920, 1080, {false, false, false}).cells,
       {"(433,135)-(1486,945)", "(0,0)-(0,0)", "(0,0)-(0,0)", "(0,0)-(0,0)"}},
      {"speaker view 1920x1080 two thumbnails",
       SpeakerCells(1920, 1080, {true, false, true}).cells,
       {"(611,135)-(1309,672)", "(673,748)-(929,945)", "(0,0)-(0,0)", "(991,748)-(1247,945)"}},
      {"speaker view 1920x1080 three thumbnails",
       SpeakerCells(1920, 1080, {true, true, true}).cells,
       {"(611,135)-(1309,672)", "(514,748)-(770,945)", "(832,748)-(1088,945)",
        "(1150,748)-(1406,945)"}},
      {"grid view 1920x1080",
       GridCells(1920, 1080),
       {"(266,5)-(956,536)", "(964,5)-(1654,536)", "(266,544)-(956,1075)",
        "(964,544)-(1654,1075)"}},
      {"grid view narrower than the cells",
       GridCells(600, 1080),
       {"(5,313)-(296,536)", "(304,313)-(595,536)", "(5,544)-(296,767)", "(304,544)-(595,767)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(c.cells), c.expected);
  }
}

TEST(VideoGridGeometry, StripHeightMarginEnlargedCellAndLabels) {
  EXPECT_EQ(StripHeightFor(140, 500), 110);
  EXPECT_EQ(StripHeightFor(140, 800), 140);
  EXPECT_EQ(BigMargin(1920, 1080), 135);
  EXPECT_EQ(BigMargin(3840, 2160), 270);
  EXPECT_EQ(BigMargin(800, 600), 135);
  EXPECT_EQ(SpeakerCells(1920, 1080, {true, false, false}).videoBottom, 945);
  // The enlarged video covers the client at the cell aspect, centred.
  EXPECT_EQ(Text(EnlargedCell(1920, 1080)), "(0,-198)-(1920,1278)");
  EXPECT_EQ(Text(EnlargedCell(1000, 1000)), "(-150,0)-(1150,1000)");
  EXPECT_EQ(LabelSize(100), 12);
  EXPECT_EQ(LabelSize(600), 30);
  EXPECT_EQ(LabelSize(1920), 70);
  meeting::VideoRegion r = ToRegion(gdi::RECT{35, 10, 191, 130}, 800, 140, 1);
  EXPECT_EQ(r.flag, 1);
  EXPECT_FLOAT_EQ(r.left, 35.0f / 800.0f);
  EXPECT_FLOAT_EQ(r.bottom, 130.0f / 140.0f);
}

TEST(VideoGridGeometry, AnimationGrowsNewThumbnailsFromTheNearestEdge) {
  const int cx = 1920, cy = 1080;
  Positions from = SpeakerCells(cx, cy, {false, false, false}).cells;
  Positions to = SpeakerCells(cx, cy, {true, true, true}).cells;
  auto motions = PlanMotion(from, to, true, cx, cy);
  // The leftmost thumbnail comes in from the left edge, the rightmost from
  // the right edge, the middle one from the bottom.
  EXPECT_EQ(motions[1].fromX, 0);
  EXPECT_EQ(motions[3].fromX, cx);
  EXPECT_EQ(motions[2].fromY, cy);
  EXPECT_EQ(motions[2].fromX, (832 + 1088) / 2.0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(motions[i].fromHalfW, 0);
  // Step 0 is the start, step 90 the target; the middle is on the way.
  meeting::VideoRegion first = MotionAt(motions[0], 0, cx, cy, 1);
  meeting::VideoRegion last = MotionAt(motions[0], 90, cx, cy, 1);
  EXPECT_NEAR(first.left, 433.0f / cx, 1e-6);
  EXPECT_NEAR(last.left, 611.0f / cx, 1e-6);
  EXPECT_NEAR(last.bottom, 672.0f / cy, 1e-6);
  meeting::VideoRegion mid = MotionAt(motions[0], 30, cx, cy, 1);  // sin 30° = 0.5
  EXPECT_NEAR(mid.left, (433.0f + 611.0f) / 2 / cx, 1e-4);
  // Leaving thumbnails shrink to a point; with no thumbnail left to find
  // an edge by, towards the bottom. Outside the speaker view the rectangles
  // move as they are.
  auto back = PlanMotion(to, from, true, cx, cy);
  EXPECT_EQ(back[1].toY, cy);
  EXPECT_EQ(back[1].toX, (514 + 770) / 2.0);
  EXPECT_EQ(back[1].toHalfH, 0);
  Positions one = SpeakerCells(cx, cy, {true, false, true}).cells;
  auto leaving = PlanMotion(to, one, true, cx, cy);
  EXPECT_EQ(leaving[2].toY, cy);  // the middle one between the two that stay
  auto grid = PlanMotion(from, to, false, cx, cy);
  EXPECT_EQ(grid[1].fromX, 0);
  EXPECT_EQ(grid[1].fromY, 0);
}
