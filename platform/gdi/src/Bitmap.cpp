/*
 * Holds pixels in a cairo ARGB32 image surface and converts between its premultiplied storage and
 * the straight alpha that the pixel methods take and return. The surface is either allocated here
 * or wrapped around a caller's memory, and the bitmap drops its reference on destruction or move
 * assignment. Direct access follows cairo's protocol: Data flushes pending drawing before handing
 * out the pointer, and code that writes through it calls MarkDirty afterwards. Without a surface,
 * pixel reads yield null or zeros and writes do nothing.
 */
#include "gdi/Bitmap.h"

#include <cairo.h>

#include <cstring>
#include <utility>

namespace gdi {

namespace {

// Scales each colour channel by alpha, rounding down: 0x80FF0000 has alpha 128, so red becomes 255
// * 128 / 255 = 128 and the result is 0x80800000. Alpha 0 discards the colour altogether.
uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  uint32_t r = ((argb >> 16) & 0xFF) * a / 255;
  uint32_t g = ((argb >> 8) & 0xFF) * a / 255;
  uint32_t b = (argb & 0xFF) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Rounding down in both directions makes the round trip lossy: red 100 at alpha 128 is stored as
// 50 and comes back as 50 * 255 / 128 = 99. The clamp handles stored channels larger than their
// alpha, which would otherwise spill into the neighbouring channel.
uint32_t Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  uint32_t r = std::min<uint32_t>(255, ((p >> 16) & 0xFF) * 255 / a);
  uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) * 255 / a);
  uint32_t b = std::min<uint32_t>(255, (p & 0xFF) * 255 / a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

Bitmap::Bitmap(int width, int height) {
  if (width < 0 || height < 0) return;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // cairo reports failure through an error surface, not a null pointer, so the status has to be
  // checked. The size is set only after success.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  width_ = width;
  height_ = height;
}

// Wraps pixels without copying them. They must be premultiplied, with rows exactly width * 4 bytes
// apart, and stay valid until release runs. Release runs once on each path: at once for bad
// arguments, after a cairo failure, or when the last reference to the surface goes.
Bitmap Bitmap::OverMemory(int width, int height, uint8_t* pixels, std::function<void()> release) {
  Bitmap out;
  auto* keep = new std::function<void()>(std::move(release));
  auto done = [](void* p) {
    auto* fn = static_cast<std::function<void()>*>(p);
    if (*fn) (*fn)();
    delete fn;
  };
  if (width <= 0 || height <= 0 || !pixels) {
    done(keep);
    return out;
  }
  // cairo identifies user data by the key's address, so the key needs static storage.
  static const cairo_user_data_key_t kRelease{};
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  // The callback is attached only to a good surface. If attaching fails, cairo does not own keep,
  // so it is released by hand, after the surface that uses the pixels is gone.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kRelease, keep, done) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    done(keep);
    return out;
  }
  out.surface_ = s;
  out.width_ = width;
  out.height_ = height;
  return out;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  // Without this check, a self-move would destroy the surface and then keep the dangling pointer.
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

Bitmap Bitmap::Clone() const { return CloneRect(RECT{0, 0, width_, height_}); }

// The rectangle is clipped to the bitmap, so the copy can be smaller than r, and has zero size
// when r lies wholly outside.
Bitmap Bitmap::CloneRect(const RECT& r) const {
  RECT c = IntersectRects(r, RECT{0, 0, width_, height_});
  Bitmap out(c.Width(), c.Height());
  if (out.IsNull() || c.IsEmpty() || !surface_) return out;
  cairo_surface_flush(surface_);
  const int bpp = 4;
  for (int y = 0; y < c.Height(); ++y) {
    // Copies row by row because the two strides can differ. The bytes stay premultiplied, so no
    // rounding loss occurs.
    std::memcpy(out.Data() + y * out.Stride(), Data() + (c.top + y) * Stride() + c.left * bpp,
                static_cast<size_t>(c.Width()) * bpp);
  }
  out.MarkDirty();
  return out;
}

int Bitmap::Stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

uint8_t* Bitmap::Data() {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

const uint8_t* Bitmap::Data() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

void Bitmap::MarkDirty() {
  if (surface_) cairo_surface_mark_dirty(surface_);
}

// Outside the bitmap the result is 0, the same as for a fully transparent pixel.
uint32_t Bitmap::GetPixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint32_t p;
  std::memcpy(&p, Data() + y * Stride() + x * 4, 4);
  return Unpremultiply(p);
}

void Bitmap::SetPixel(int x, int y, uint32_t argb) {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t p = Premultiply(argb);
  std::memcpy(Data() + y * Stride() + x * 4, &p, 4);
  MarkDirty();
}

void Bitmap::Fill(uint32_t argb) {
  if (!surface_) return;
  uint32_t p = Premultiply(argb);
  uint8_t* d = Data();
  for (int y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(d + y * Stride());
    std::fill(row, row + width_, p);
  }
  MarkDirty();
}

// The output is tightly packed, width * 4 bytes per row, whatever the surface's stride.
std::vector<uint8_t> Bitmap::ToStraightBgra() const {
  std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
  if (!surface_) return out;
  const uint8_t* d = Data();
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(d + y * Stride());
    for (int x = 0; x < width_; ++x) {
      uint32_t s = Unpremultiply(row[x]);
      uint8_t* o = &out[(static_cast<size_t>(y) * width_ + x) * 4];
      o[0] = s & 0xFF;
      o[1] = (s >> 8) & 0xFF;
      o[2] = (s >> 16) & 0xFF;
      o[3] = s >> 24;
    }
  }
  return out;
}

// Here stride is the distance between source rows and may exceed width * 4; bgra must hold height
// such rows.
Bitmap Bitmap::FromStraightBgra(int width, int height, const uint8_t* bgra, int stride) {
  Bitmap b(width, height);
  if (b.IsNull()) return b;
  uint8_t* d = b.Data();
  const int bstride = b.Stride();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = d + static_cast<size_t>(y) * bstride;
    const uint8_t* s = bgra + static_cast<size_t>(y) * stride;
    // Straight BGRA bytes are the surface's layout; only translucent pixels
    // need their colour scaled by alpha.
    std::memcpy(row, s, static_cast<size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
      uint8_t a = row[x * 4 + 3];
      if (a == 255) continue;
      // Same rounding as Premultiply: a channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<uint8_t>(row[x * 4 + c] * a / 255);
    }
  }
  b.MarkDirty();
  return b;
}

}  // namespace gdi
