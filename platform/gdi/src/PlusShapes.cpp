/*
 * Answers whether a path's outline or filled area meets a rectangle, and draws lines that end in a
 * custom cap polygon. Both hit tests let cairo flatten the path into straight segments, then
 * measure each segment's distance to the rectangle until one is close enough. The fill test also
 * keeps the cairo context alive, because it may still have to ask cairo about a point. Cap drawing
 * is independent of this: the cap polygon is scaled by the pen width, turned to the line's
 * direction and filled over a shortened line.
 */
#include "gdi/PlusShapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace gdi::plus {

namespace {

struct Polyline {
  std::vector<PointF> points;
  bool closed = false;
};

// The 1 x 1 surface only gives cairo a context to hold the path; nothing is drawn. With a non-null
// keep the caller receives the context, path still loaded, and must destroy it.
std::vector<Polyline> FlatFigures(const GraphicsPath& path, float flatness, cairo_t** keep) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_destroy(surface);
  cairo_set_tolerance(cr, std::max(0.01f, flatness));
  path.AppendTo(cr);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  std::vector<Polyline> figures;
  // A header's length counts itself and its points, so adding it reaches the next element. Cairo
  // puts a move-to after a close-path, which leaves a one-point figure at the start of the closed
  // one; that point is already on the outline and changes no hit result.
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t& d = flat->data[i];
    if (d.header.type == CAIRO_PATH_MOVE_TO) {
      figures.push_back(
          {{PointF(float(flat->data[i + 1].point.x), float(flat->data[i + 1].point.y))}, false});
    } else if (d.header.type == CAIRO_PATH_LINE_TO && !figures.empty()) {
      figures.back().points.push_back(
          PointF(float(flat->data[i + 1].point.x), float(flat->data[i + 1].point.y)));
    } else if (d.header.type == CAIRO_PATH_CLOSE_PATH && !figures.empty()) {
      figures.back().closed = true;
    }
  }
  cairo_path_destroy(flat);
  if (keep) {
    *keep = cr;
  } else {
    cairo_destroy(cr);
  }
  return figures;
}

bool Inside(const RectF& r, PointF p) {
  return p.X >= r.X && p.X <= r.GetRight() && p.Y >= r.Y && p.Y <= r.GetBottom();
}

// Projects p on the line and clamps to the segment's ends. For a (0,0), b (10,0) and p (13,4), t
// is 1.3, clamped to 1, and the distance is 5. A zero-length segment is measured from a.
double PointSegmentDistance(PointF p, PointF a, PointF b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Each segment's ends must lie on different sides of the other, or touch it. The bounding-box
// tests settle collinear segments: (0,0)-(1,0) and (5,0)-(6,0) give four zero products yet do not
// meet.
bool SegmentsCross(PointF a, PointF b, PointF c, PointF d) {
  auto cross = [](PointF o, PointF p, PointF q) {
    return double(p.X - o.X) * (q.Y - o.Y) - double(p.Y - o.Y) * (q.X - o.X);
  };
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) &&
         ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) && std::min(a.X, b.X) <= std::max(c.X, d.X) &&
         std::min(c.X, d.X) <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= std::max(c.Y, d.Y) &&
         std::min(c.Y, d.Y) <= std::max(a.Y, b.Y);
}

// Distance between a segment and a rectangle (0 when they meet).
double SegmentRectDistance(PointF a, PointF b, const RectF& r) {
  // Catches a segment wholly inside, which crosses no side.
  if (Inside(r, a) || Inside(r, b)) return 0;
  const PointF corners[4] = {
      {r.X, r.Y}, {r.GetRight(), r.Y}, {r.GetRight(), r.GetBottom()}, {r.X, r.GetBottom()}};
  for (int i = 0; i < 4; ++i)
    if (SegmentsCross(a, b, corners[i], corners[(i + 1) % 4])) return 0;
  // Once they are known to be apart, the shortest distance starts at a rectangle corner or at an
  // end of the segment, so these six candidates suffice.
  double best = INFINITY;
  for (const PointF& c : corners) best = std::min(best, PointSegmentDistance(c, a, b));
  for (PointF p : {a, b}) {
    const double dx = std::max({double(r.X) - p.X, 0.0, double(p.X) - r.GetRight()});
    const double dy = std::max({double(r.Y) - p.Y, 0.0, double(p.Y) - r.GetBottom()});
    best = std::min(best, std::hypot(dx, dy));
  }
  return best;
}

// Stops at the first edge for which visit returns true. A lone point is visited as a zero-length
// segment; with two points the closing edge would only repeat the first.
template <typename Visit>
bool AnyEdge(const std::vector<Polyline>& figures, bool closeAll, Visit visit) {
  for (const Polyline& f : figures) {
    if (f.points.size() == 1 && visit(f.points[0], f.points[0])) return true;
    for (size_t i = 1; i < f.points.size(); ++i)
      if (visit(f.points[i - 1], f.points[i])) return true;
    if ((f.closed || closeAll) && f.points.size() > 2 && visit(f.points.back(), f.points.front()))
      return true;
  }
  return false;
}

}  // namespace

std::vector<PointF> PlaceEndCap(PointF a, PointF b, float penWidth, const CustomLineCap& cap) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
  if (len == 0) return {};
  const double ux = dx / len, uy = dy / len;  // along the line
  std::vector<PointF> placed;
  for (PointF c : cap.fillPolygon) {
    // Cap x runs across the line, cap y along it.
    const double x = b.X + penWidth * (c.X * -uy + c.Y * ux);
    // For a line from (0,0) to (10,0) and pen width 2, cap point (1,-3) lands at (4,2): negative
    // cap y runs back from b.
    const double y = b.Y + penWidth * (c.X * ux + c.Y * uy);
    placed.emplace_back(float(x), float(y));
  }
  return placed;
}

void DrawLineWithEndCap(Graphics& graphics, const Pen& pen, PointF a, PointF b,
                        const CustomLineCap& cap) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
  if (len == 0) return;
  // Capped at the length so that the shortened line never passes a: with baseInset 3 and width 2,
  // a line of length 10 stops 6 before b.
  const double inset = std::min(len, double(cap.baseInset) * pen.GetWidth());
  const PointF end(float(b.X - dx / len * inset), float(b.Y - dy / len * inset));
  Pen line = pen;
  line.SetEndCap(LineCapSquare);
  graphics.DrawLine(line, a, end);
  const std::vector<PointF> head = PlaceEndCap(a, b, pen.GetWidth(), cap);
  if (head.size() >= 3) graphics.FillPolygon(SolidBrush(pen.GetColor()), head, FillModeWinding);
}

// Widths below 1 count as 1, so a zero-width pen can still be hit. Open figures stay open here,
// unlike in the fill test.
bool StrokeIntersectsRect(const GraphicsPath& path, float penWidth, const RectF& rect,
                          float flatness) {
  const std::vector<Polyline> figures = FlatFigures(path, flatness, nullptr);
  const double half = std::max(0.5, double(penWidth) / 2);
  return AnyEdge(figures, false,
                 [&](PointF a, PointF b) { return SegmentRectDistance(a, b, rect) <= half; });
}

bool FillIntersectsRect(const GraphicsPath& path, const RectF& rect, float flatness) {
  cairo_t* cr = nullptr;
  const std::vector<Polyline> figures = FlatFigures(path, flatness, &cr);
  bool hit = AnyEdge(figures, true,
                     [&](PointF a, PointF b) { return SegmentRectDistance(a, b, rect) == 0; });
  if (!hit) {
    // The rectangle may lie wholly inside the area.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // No edge meets the rectangle, so it lies entirely inside or entirely outside and one corner
    // decides. Cairo ignores the surface's size for this question.
    hit = cairo_in_fill(cr, rect.X, rect.Y);
  }
  cairo_destroy(cr);
  return hit;
}

}  // namespace gdi::plus
