/*
 * Runs point lists through simplification at a tolerance of 2.0 and compares the survivors with
 * expected lists in one table-driven loop, then checks the point-to-line distance by itself,
 * including a line whose ends coincide, as in a stroke that returns to its start.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "whiteboard/StrokeSimplify.h"

namespace {

using gdi::plus::PointF;
using whiteboard::PointToLineDistance;
using whiteboard::SimplifyStroke;

std::vector<PointF> Kept(std::vector<PointF> points) { return SimplifyStroke(points, 2.0); }

// The comparison is exact, so a kept point must come out with its coordinates unchanged.
bool Same(const std::vector<PointF>& a, const std::vector<PointF>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].X != b[i].X || a[i].Y != b[i].Y) return false;
  return true;
}

TEST(StrokeSimplifyTest, Cases) {
  struct Case {
    const char* name;
    std::vector<PointF> in, out;
  };
  // In the zigzag, (10, 10) lies 10 from the line joining the ends and stays; (2, 0) is then about
  // 1.4 from the line (0, 0)-(10, 10), within 2.0, and goes.
  const Case cases[] = {
      {"two points", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
      {"collinear", {{0, 0}, {5, 5}, {10, 10}}, {{0, 0}, {10, 10}}},
      {"2.0 off the line", {{0, 0}, {5, 2}, {10, 0}}, {{0, 0}, {10, 0}}},
      {"2.1 off the line", {{0, 0}, {5, 2.1f}, {10, 0}}, {{0, 0}, {5, 2.1f}, {10, 0}}},
      {"identical", {{3, 3}, {3, 3}, {3, 3}}, {{3, 3}, {3, 3}, {3, 3}}},
      {"back to the start",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"zigzag",
       {{0, 0}, {1, 0.5f}, {2, 0}, {10, 10}, {20, 0}, {21, 0.5f}, {22, 0}},
       {{0, 0}, {10, 10}, {22, 0}}},
      {"back to the start along a line",
       {{0, 0}, {5, 0}, {10, 0}, {0, 0}},
       {{0, 0}, {10, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    const auto kept = Kept(c.in);
    EXPECT_TRUE(Same(kept, c.out)) << c.name << ": " << kept.size() << " kept";
  }
}

TEST(StrokeSimplifyTest, DistanceWhenTheLineEndsCoincide) {
  EXPECT_TRUE(std::isinf(PointToLineDistance(PointF(1, 1), PointF(1, 1), PointF(5, 1))));
  EXPECT_EQ(PointToLineDistance(PointF(1, 1), PointF(1, 1), PointF(1, 1)), 0);
  // A point below the line still gives a positive distance.
  EXPECT_DOUBLE_EQ(PointToLineDistance(PointF(0, 0), PointF(10, 0), PointF(3, -4)), 4);
}

}  // namespace
