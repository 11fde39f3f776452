// Reduction of free-hand strokes (Ramer-Douglas-Peucker): points within the
// tolerance of the straight line between the points kept around them are
// dropped; the first and the final point always stay.
#pragma once

#include <span>
#include <vector>

#include "gdi/Plus.h"

namespace whiteboard {

// The kept points in input order. Fewer than 3 points, or points that all
// equal the first, are copied unchanged. For a stroke that returns to its
// start, the split runs up to the last point that differs from the first.
std::vector<gdi::plus::PointF> SimplifyStroke(std::span<const gdi::plus::PointF> points,
                                              double tolerance);

// Appends the indices kept strictly between first and last.
void DouglasPeuckerSplit(std::span<const gdi::plus::PointF> points, size_t first, size_t last,
                         std::vector<size_t>& kept, double tolerance);

// Distance of p from the straight line through a and b; when a and b
// coincide, infinite for a point away from them and 0 for a point on them.
double PointToLineDistance(gdi::plus::PointF a, gdi::plus::PointF b, gdi::plus::PointF p);

}  // namespace whiteboard
