#include "whiteboard/StrokeSimplify.h"

#include <algorithm>
#include <cmath>

namespace whiteboard {

using gdi::plus::PointF;

double PointToLineDistance(PointF a, PointF b, PointF p) {
  const double area = std::fabs(double(a.X) * b.Y + double(b.X) * p.Y + double(p.X) * a.Y -
                                double(a.Y) * b.X - double(b.Y) * p.X - double(p.Y) * a.X) /
                      2;
  const double length = std::sqrt((double(b.X) - a.X) * (double(b.X) - a.X) +
                                  (double(b.Y) - a.Y) * (double(b.Y) - a.Y));
  if (length == 0) {
    // The line is a point: a point away from it counts as infinitely far,
    // one on it as not farther.
    return (p.X == a.X && p.Y == a.Y) ? 0 : INFINITY;
  }
  return std::fabs(area * 2 / length);
}

void DouglasPeuckerSplit(std::span<const PointF> points, size_t first, size_t last,
                         std::vector<size_t>& kept, double tolerance) {
  while (true) {
    double farthest = 0;
    size_t index = 0;
    for (size_t i = first; i < last; ++i) {
      const double d = PointToLineDistance(points[first], points[last], points[i]);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    if (!(farthest > tolerance) || index == 0) return;
    kept.push_back(index);
    DouglasPeuckerSplit(points, first, index, kept, tolerance);
    first = index;
  }
}

std::vector<PointF> SimplifyStroke(std::span<const PointF> points, double tolerance) {
  if (points.size() < 3) return {points.begin(), points.end()};
  std::vector<size_t> kept{0, points.size() - 1};
  size_t last = points.size() - 1;
  while (points[last].X == points[0].X && points[last].Y == points[0].Y) {
    if (last == 0) return {points.begin(), points.end()};
    --last;
  }
  // The end of the split range is kept like every range end, so that a
  // stroke returning to its start keeps its last corner.
  if (last != points.size() - 1) kept.push_back(last);
  DouglasPeuckerSplit(points, 0, last, kept, tolerance);
  std::sort(kept.begin(), kept.end());
  std::vector<PointF> out;
  out.reserve(kept.size());
  for (size_t i : kept) out.push_back(points[i]);
  return out;
}

}  // namespace whiteboard
