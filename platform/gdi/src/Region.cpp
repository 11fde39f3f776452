/*
 * Represents a set of pixels as a cairo region, with set operations, queries and row-by-row
 * construction of rounded shapes. Each object owns one cairo handle: copies duplicate it, moves
 * hand it over, and the destructor frees it. The other methods use the handle unchecked, so every
 * constructor and assignment has to leave a valid one, even for an empty area. Rectangles are
 * converted from edges to origin and size on the way in, and back on the way out.
 */
#include "gdi/Region.h"

#include <cairo.h>

#include <cmath>
#include <utility>

namespace gdi {

namespace {
cairo_rectangle_int_t ToCairo(const RECT& r) { return {r.left, r.top, r.Width(), r.Height()}; }
}  // namespace

Region::Region() : region_(cairo_region_create()) {}

// An empty rectangle becomes an empty region, so no zero or negative size reaches cairo.
Region::Region(const RECT& r) {
  if (r.IsEmpty()) {
    region_ = cairo_region_create();
  } else {
    cairo_rectangle_int_t c = ToCairo(r);
    region_ = cairo_region_create_rectangle(&c);
  }
}

Region::~Region() {
  if (region_) cairo_region_destroy(region_);
}

Region::Region(const Region& other) : region_(cairo_region_copy(other.region_)) {}

Region& Region::operator=(const Region& other) {
  // Without this test, self-assignment would copy a region that was just destroyed.
  if (this != &other) {
    cairo_region_destroy(region_);
    region_ = cairo_region_copy(other.region_);
  }
  return *this;
}

// The source gets a fresh empty region and stays usable after the move.
Region::Region(Region&& other) noexcept
    : region_(std::exchange(other.region_, cairo_region_create())) {}

Region& Region::operator=(Region&& other) noexcept {
  // The old region passes to other and is freed with it.
  if (this != &other) std::swap(region_, other.region_);
  return *this;
}

// Scan-line rounded rectangle, as the system builds it: each row spans the
// pixels whose centres lie inside the rounded outline.
Region Region::RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight) {
  Region out;
  if (r.IsEmpty()) return out;
  // Radii are at most half the sides, so the top and bottom corner zones never overlap and at most
  // one of the two dy cases below applies.
  double rx = std::min(std::abs(ellipseWidth), r.Width()) / 2.0;
  double ry = std::min(std::abs(ellipseHeight), r.Height()) / 2.0;
  for (int y = r.top; y < r.bottom; ++y) {
    double cy = y + 0.5;
    double inset = 0;
    double dy = 0;
    if (ry > 0 && cy < r.top + ry) dy = (r.top + ry) - cy;
    if (ry > 0 && cy > r.bottom - ry) dy = cy - (r.bottom - ry);
    if (dy > 0) {
      // Ellipse equation solved for this row. In a 10 x 10 rectangle with a 10 x 10 ellipse, the
      // first row has dy 4.5 and t 0.19, so inset is about 2.82, rounded to 3, and the row covers
      // x from 3 up to but not including 7.
      double t = 1.0 - (dy * dy) / (ry * ry);
      inset = t <= 0 ? rx : rx - rx * std::sqrt(t);
    }
    int left = r.left + static_cast<int>(std::lround(inset));
    int right = r.right - static_cast<int>(std::lround(inset));
    if (right > left) out.Union(RECT{left, y, right, y + 1});
  }
  return out;
}

// With the full sides as diameters, the corner arcs meet and leave no straight edge.
Region Region::Ellipse(const RECT& r) { return RoundRect(r, r.Width(), r.Height()); }

// Works on a copy of a, so this object may itself be a or b. An unknown mode returns RGN_ERROR and
// leaves the region as it was; RGN_COPY ignores b.
int Region::Combine(const Region& a, const Region& b, int mode) {
  cairo_region_t* result = cairo_region_copy(a.region_);
  switch (mode) {
    case RGN_AND:
      cairo_region_intersect(result, b.region_);
      break;
    case RGN_OR:
      cairo_region_union(result, b.region_);
      break;
    case RGN_XOR:
      cairo_region_xor(result, b.region_);
      break;
    case RGN_DIFF:
      cairo_region_subtract(result, b.region_);
      break;
    case RGN_COPY:
      break;
    default:
      cairo_region_destroy(result);
      return RGN_ERROR;
  }
  cairo_region_destroy(region_);
  region_ = result;
  return Kind();
}

void Region::Union(const Region& other) { cairo_region_union(region_, other.region_); }
void Region::Union(const RECT& r) {
  if (r.IsEmpty()) return;
  cairo_rectangle_int_t c = ToCairo(r);
  cairo_region_union_rectangle(region_, &c);
}
void Region::Intersect(const Region& other) { cairo_region_intersect(region_, other.region_); }
void Region::Subtract(const Region& other) { cairo_region_subtract(region_, other.region_); }
void Region::Offset(int dx, int dy) { cairo_region_translate(region_, dx, dy); }
void Region::Clear() {
  cairo_region_destroy(region_);
  region_ = cairo_region_create();
}

bool Region::IsEmpty() const { return cairo_region_is_empty(region_); }
bool Region::Contains(POINT p) const { return cairo_region_contains_point(region_, p.x, p.y); }
// A partial overlap is enough; an empty rectangle meets nothing.
bool Region::Intersects(const RECT& r) const {
  if (r.IsEmpty()) return false;
  cairo_rectangle_int_t c = ToCairo(r);
  return cairo_region_contains_rectangle(region_, &c) != CAIRO_REGION_OVERLAP_OUT;
}

RECT Region::Bounds() const {
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region_, &e);
  return RECT{e.x, e.y, e.x + e.width, e.y + e.height};
}

std::vector<RECT> Region::Rects() const {
  std::vector<RECT> out;
  int n = cairo_region_num_rectangles(region_);
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t e;
    cairo_region_get_rectangle(region_, i, &e);
    out.push_back(RECT{e.x, e.y, e.x + e.width, e.y + e.height});
  }
  return out;
}

// Cairo merges rectangles where it can, so two that share a full side count as one and give
// SIMPLEREGION.
int Region::Kind() const {
  int n = cairo_region_num_rectangles(region_);
  return n == 0 ? NULLREGION : (n == 1 ? SIMPLEREGION : COMPLEXREGION);
}

// Compares the covered area, not the steps that built it.
bool Region::operator==(const Region& other) const {
  return cairo_region_equal(region_, other.region_);
}

}  // namespace gdi
