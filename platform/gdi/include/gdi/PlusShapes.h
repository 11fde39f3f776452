// What the GDI+ subset adds for drawing objects: a custom end cap (a filled
// polygon placed at the end of a line, the line stopping short by the cap's
// inset), and exact area tests of paths against rectangles (a path widened
// by a pen, or its filled outline, intersecting a rectangle).
#pragma once

#include <vector>

#include "gdi/Plus.h"

namespace gdi::plus {

// A cap in pen-width units: +Y points along the line past its end, the end
// point is (0, 0).
struct CustomLineCap {
  std::vector<PointF> fillPolygon;
  float baseInset = 0;
};

// The cap polygon for a line a -> b stroked with width penWidth, in the
// line's coordinates. Empty when a and b coincide (no direction).
std::vector<PointF> PlaceEndCap(PointF a, PointF b, float penWidth, const CustomLineCap& cap);

// Strokes a -> b with the pen, shortened by the cap's inset, and fills the
// cap with the pen's colour.
void DrawLineWithEndCap(Graphics& graphics, const Pen& pen, PointF a, PointF b,
                        const CustomLineCap& cap);

// Whether the path widened by a pen of penWidth (flattened within flatness)
// covers any part of rect.
bool StrokeIntersectsRect(const GraphicsPath& path, float penWidth, const RectF& rect,
                          float flatness = 0.25f);

// Whether the path's filled area (winding rule) or its outline touches rect.
bool FillIntersectsRect(const GraphicsPath& path, const RectF& rect, float flatness = 0.25f);

}  // namespace gdi::plus
