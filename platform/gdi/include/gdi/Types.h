// Basic value types of the drawing layer: colours, points, sizes and
// rectangles with the Win32 meanings (COLORREF is 0x00BBGGRR, rectangles
// exclude their right and bottom edges).
#pragma once

#include <algorithm>
#include <cstdint>

namespace gdi {

using COLORREF = uint32_t;  // 0x00BBGGRR

// Red sits in the lowest byte, so RGB(0x11, 0x22, 0x33) is 0x00332211. Bitmap's ARGB values hold
// red in bits 16 to 23 instead, so passing a colour between the two means swapping red and blue.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  // Reversed edges count as empty as well as zero extents: left 10 with right 5 is empty.
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void Offset(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Moves both opposite edges, so the width changes by 2 * dx; negative values shrink and can push
  // the edges past each other, which IsEmpty then reports.
  void Inflate(int32_t dx, int32_t dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  friend bool operator==(const RECT&, const RECT&) = default;
};

// Rectangles that only touch share no pixel: 0..10 and 10..20 give left 10 and right 10, which
// collapses to the all-zero RECT.
inline RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return RECT{};
  return r;
}

// The result is a bounding box, so it also covers any gap between the two. An empty operand is
// skipped so that its position cannot stretch the result.
inline RECT UnionRects(const RECT& a, const RECT& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace gdi
