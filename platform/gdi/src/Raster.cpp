// Raster modes of lines and shapes, and scrolling a DC's pixels.
#include <cairo.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gdi/DC.h"

namespace gdi {

namespace {

constexpr uint32_t kRgb = 0x00FFFFFF;
constexpr uint8_t kCovered = 128;  // a pixel at least half covered by the shape

// Combines one destination pixel with the shape's colour (both 0x00RRGGBB
// in the low bits of premultiplied ARGB; the destination keeps its alpha).
uint32_t Combine(int mode, uint32_t dst, uint32_t pen) {
  switch (mode) {
    case R2_BLACK:
      return dst & ~kRgb;
    case R2_WHITE:
      return dst | kRgb;
    case R2_NOT:
      return dst ^ kRgb;
    case R2_XORPEN:
      return dst ^ (pen & kRgb);
    case R2_NOTXORPEN:
      return dst ^ (~pen & kRgb);
    default:
      return dst;
  }
}

}  // namespace

int DC::SetROP2(int mode) {
  switch (mode) {
    case R2_BLACK:
    case R2_NOT:
    case R2_XORPEN:
    case R2_NOTXORPEN:
    case R2_NOP:
    case R2_COPYPEN:
    case R2_WHITE:
      return std::exchange(rop2_, mode);
    default:
      return 0;
  }
}

cairo_t* DC::BeginShape() const {
  cairo_t* cr = NewCairo();
  if (cr && rop2_ != R2_COPYPEN) cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
  return cr;
}

void DC::EndShape(cairo_t* cr) const {
  if (!cr) return;
  if (rop2_ == R2_COPYPEN) {
    cairo_destroy(cr);
    return;
  }
  cairo_pattern_t* shape = cairo_pop_group(cr);
  cairo_destroy(cr);
  cairo_surface_t* g = nullptr;
  if (cairo_pattern_get_surface(shape, &g) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_get_type(g) == CAIRO_SURFACE_TYPE_IMAGE && target_ && !target_->IsNull()) {
    cairo_surface_flush(g);
    cairo_surface_flush(target_->Surface());
    double ox = 0, oy = 0;  // group pixel = device pixel + offset
    cairo_surface_get_device_offset(g, &ox, &oy);
    const int gw = cairo_image_surface_get_width(g), gh = cairo_image_surface_get_height(g);
    const int gs = cairo_image_surface_get_stride(g);
    const uint8_t* gd = cairo_image_surface_get_data(g);
    uint8_t* td = target_->Data();
    const int ts = target_->Stride(), tw = target_->Width(), th = target_->Height();
    for (int y = 0; y < gh; ++y) {
      int ty = y - static_cast<int>(oy);
      if (ty < 0 || ty >= th) continue;
      const auto* src = reinterpret_cast<const uint32_t*>(gd + static_cast<size_t>(y) * gs);
      auto* dst = reinterpret_cast<uint32_t*>(td + static_cast<size_t>(ty) * ts);
      for (int x = 0; x < gw; ++x) {
        int tx = x - static_cast<int>(ox);
        if (tx < 0 || tx >= tw || (src[x] >> 24) < kCovered) continue;
        dst[tx] = Combine(rop2_, dst[tx], src[x]);
      }
    }
    target_->MarkDirty();
  }
  cairo_pattern_destroy(shape);
}

bool DC::ScrollDC(int dx, int dy, const RECT* scroll, const RECT* clip, Region* update,
                  RECT* updateRect) {
  if (!target_ || target_->IsNull()) return false;
  const POINT off = DeviceOffset();
  // Everything in bitmap coordinates from here on.
  RECT s = EffectiveClip().Bounds();  // the DC's whole drawing area
  if (scroll) {
    s = *scroll;
    s.Offset(off.x, off.y);
  }
  Region area = EffectiveClip();
  area.Intersect(Region(s));
  if (clip) {
    RECT c = *clip;
    c.Offset(off.x, off.y);
    area.Intersect(Region(c));
  }
  // Pixels land where the moved scroll rectangle meets the area.
  Region landed(RECT{s.left + dx, s.top + dy, s.right + dx, s.bottom + dy});
  landed.Intersect(area);
  Region source = landed;
  source.Offset(-dx, -dy);
  if (!landed.IsEmpty()) {
    RECT b = source.Bounds();
    Bitmap copy = target_->CloneRect(b);  // overlapping moves read the old pixels
    cairo_t* cr = cairo_create(target_->Surface());
    for (const RECT& r : landed.Rects()) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, copy.Surface(), b.left + dx, b.top + dy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  Region uncovered = area;
  uncovered.Subtract(landed);
  uncovered.Offset(-off.x, -off.y);
  if (update) *update = uncovered;
  if (updateRect) *updateRect = uncovered.Bounds();
  return true;
}

}  // namespace gdi
