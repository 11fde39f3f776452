// A GDI region: a set of whole pixels, kept as a list of rectangles. Window
// regions, invalid areas and clip regions are regions.
#pragma once

#include <vector>

#include "gdi/Types.h"

typedef struct _cairo_region cairo_region_t;

namespace gdi {

enum RegionCombine { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum RegionKind { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

class Region {
 public:
  Region();  // empty
  explicit Region(const RECT& r);
  ~Region();
  Region(const Region& other);
  Region& operator=(const Region& other);
  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;

  static Region RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight);
  static Region Ellipse(const RECT& r);

  // CombineRgn: this = a op b; returns the kind of the result.
  int Combine(const Region& a, const Region& b, int mode);
  void Union(const Region& other);
  void Union(const RECT& r);
  void Intersect(const Region& other);
  void Subtract(const Region& other);
  void Offset(int dx, int dy);
  void Clear();

  bool IsEmpty() const;
  bool Contains(POINT p) const;
  bool Intersects(const RECT& r) const;
  RECT Bounds() const;
  std::vector<RECT> Rects() const;
  int Kind() const;
  bool operator==(const Region& other) const;

  cairo_region_t* Raw() const { return region_; }

 private:
  cairo_region_t* region_;
};

}  // namespace gdi
