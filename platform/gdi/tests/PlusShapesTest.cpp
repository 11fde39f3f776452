// Custom end caps, path points, and paths (stroked or filled) against
// rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Golden.h"
#include "gdi/PlusShapes.h"

namespace {

using namespace gdi::plus;

TEST(PlusShapesTest, EndCapIsPlacedAlongTheLine) {
  // The cap is given in units of the line width, with its tip at the origin and the line behind it
  // at negative y. At width 2 the outer points lie 20 back and 6 to the side, hence x = 80 and y =
  // 6 either way for a line ending at 100.
  const CustomLineCap cap{{{-3, -10}, {0, 0}, {3, -10}}, 5.6f};
  const auto placed = PlaceEndCap(PointF(0, 0), PointF(100, 0), 2, cap);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_NEAR(placed[1].X, 100, 1e-4);
  EXPECT_NEAR(placed[0].X, 80, 1e-4);
  EXPECT_NEAR(std::fabs(placed[0].Y), 6, 1e-4);
  EXPECT_NEAR(placed[0].Y, -placed[2].Y, 1e-4);
  // A line of no length has no direction to turn the cap to, so no points come back.
  EXPECT_TRUE(PlaceEndCap(PointF(5, 5), PointF(5, 5), 2, cap).empty());
  // At width 1 the cap reaches back only 10, from 50 to 40, now along y.
  const auto down = PlaceEndCap(PointF(0, 0), PointF(0, 50), 1, cap);
  EXPECT_NEAR(down[0].Y, 40, 1e-4);

  gdi::Bitmap bitmap(120, 40);
  {
    Graphics g(&bitmap);
    g.Clear(Color(0xFFFFFFFF));
    DrawLineWithEndCap(g, Pen(Color(0xFF000000), 2), PointF(10, 20), PointF(110, 20), cap);
  }
  EXPECT_EQ(bitmap.GetPixel(50, 20), 0xFF000000u);  // the line
  // The head spans x 90 to 110. At 95 it is about 4.5 wide on each side of the axis, while the
  // line itself covers only 1.
  EXPECT_EQ(bitmap.GetPixel(95, 23), 0xFF000000u);  // the head, wider than the line
  EXPECT_EQ(bitmap.GetPixel(50, 24), 0xFFFFFFFFu);
}

TEST(PlusShapesTest, PathPointsFollowTheSegments) {
  GraphicsPath path;
  path.AddLine(PointF(0, 0), PointF(10, 0));
  path.AddBezier(PointF(10, 0), PointF(20, 0), PointF(20, 10), PointF(30, 10));
  path.StartFigure();
  path.AddLine(PointF(50, 50), PointF(60, 60));
  // The curve starts where the line ends, so that point is stored once: 2 + 3 points, then 2 for
  // the new figure. Index 4 is the curve's end and index 5 the second figure's start.
  const auto points = path.GetPathPoints();
  ASSERT_EQ(points.size(), static_cast<size_t>(path.GetPointCount()));
  EXPECT_EQ(points.size(), 7u);
  EXPECT_EQ(points[4].X, 30);
  EXPECT_EQ(points[5].X, 50);
  // A cardinal spline through n points reads back as 3(n - 1) + 1 points.
  GraphicsPath curve;
  const PointF through[] = {{0, 0}, {10, 10}, {20, 0}, {30, 10}};
  curve.AddCurve(through);
  EXPECT_EQ(curve.GetPathPoints().size(), 10u);
}

TEST(PlusShapesTest, PathsAgainstRectangles) {
  GraphicsPath diagonal;
  diagonal.AddLine(PointF(0, 0), PointF(100, 100));
  GraphicsPath square;
  square.AddRectangle(RectF(0, 0, 100, 100));
  square.SetFillMode(FillModeWinding);
  struct Case {
    const GraphicsPath* path;
    bool filled;
    float width;
    RectF rect;
    bool expected;
  };
  // For the wide diagonal the nearest corner is (60, 30), 30 / sqrt(2) = 21.2 from the line:
  // within 25 but not within 1. The square's stroke of 4 covers x 98 to 102, so a rectangle
  // starting at 99 touches it.
  const Case cases[] = {
      {&diagonal, false, 2, RectF(45, 45, 10, 10), true},
      {&diagonal, false, 2, RectF(60, 20, 10, 10), false},
      {&diagonal, false, 50, RectF(60, 20, 10, 10), true},  // within half the width
      {&diagonal, false, 2, RectF(-10, -10, 5, 5), false},
      {&square, true, 0, RectF(40, 40, 5, 5), true},        // wholly inside
      {&square, true, 0, RectF(-50, -50, 300, 300), true},  // around it
      {&square, true, 0, RectF(95, 95, 20, 20), true},      // across the outline
      {&square, true, 0, RectF(120, 0, 5, 5), false},
      {&square, false, 4, RectF(40, 40, 5, 5), false},  // inside, away from the stroke
      {&square, false, 4, RectF(99, 40, 5, 5), true},
  };
  for (const Case& c : cases) {
    // The width plays no part in the filled cases, which leave it 0.
    const bool hit = c.filled ? FillIntersectsRect(*c.path, c.rect)
                              : StrokeIntersectsRect(*c.path, c.width, c.rect);
    EXPECT_EQ(hit, c.expected) << c.rect.X << "," << c.rect.Y << " width " << c.width;
  }
}

}  // namespace

namespace {

// Arcs of outside values: non-finite sizes or angles add nothing; a start
// angle far beyond one turn draws the arc it names within the turn.
TEST(PlusShapesTest, ArcsOfOutsideValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // In the last case each value is finite, but 3e38 + 3e38 overflows a float, so the right edge is
  // infinite.
  const struct {
    gdi::plus::RectF rect;
    float start, sweep;
  } nothing[] = {{{0, 0, inf, 10}, 0, 90}, {{0, 0, 10, 10}, nan, 90}, {{0, 0, 10, 10}, 0, inf},
                 {{nan, 0, 10, 10}, 0, 90}, {{3e38f, 0, 3e38f, 10}, 0, 90}};
  for (const auto& c : nothing) {
    gdi::plus::GraphicsPath path;
    path.AddArc(c.rect, c.start, c.sweep);
    EXPECT_EQ(path.GetPointCount(), 0);
  }
  gdi::plus::GraphicsPath far, near;
  // Floats of this size are 256 apart, so the added 30 is rounded away. Both arcs use the same sum
  // and therefore start from the same rounded angle.
  far.AddArc({0, 0, 100, 50}, 3.6e9f + 30, 60);
  near.AddArc({0, 0, 100, 50}, std::fmod(3.6e9f + 30, 360.0f), 60);
  // Must stop the test on failure, since front() and back() need a point to read.
  ASSERT_GT(far.GetPointCount(), 0);
  EXPECT_EQ(far.GetPathPoints().front().X, near.GetPathPoints().front().X);
  EXPECT_EQ(far.GetPathPoints().back().Y, near.GetPathPoints().back().Y);
}

}  // namespace
