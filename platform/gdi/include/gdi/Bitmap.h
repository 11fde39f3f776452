// A 32-bit ARGB pixel buffer (premultiplied, as Cairo keeps it): the surface
// of every top-level window, every memory device context and every decoded
// picture frame. Not thread-safe: one thread draws into a bitmap at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gdi/Types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gdi {

class Bitmap {
 public:
  Bitmap() = default;
  // A bitmap of width x height pixels, all transparent black. Sizes of 0 are
  // allowed (an empty bitmap); negative sizes give an empty bitmap.
  Bitmap(int width, int height);
  ~Bitmap();
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // A bitmap over memory the caller provides: height rows of width * 4
  // bytes (what a shared-memory segment another process reads from holds).
  // release runs once the bitmap no longer uses the memory, also when making
  // it fails (a null bitmap then).
  static Bitmap OverMemory(int width, int height, uint8_t* pixels, std::function<void()> release);

  Bitmap Clone() const;
  // A copy of the rectangle r (clipped to the bitmap).
  Bitmap CloneRect(const RECT& r) const;

  bool IsNull() const { return surface_ == nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const;
  uint8_t* Data();
  const uint8_t* Data() const;
  cairo_surface_t* Surface() const { return surface_; }

  // Straight (not premultiplied) 0xAARRGGBB.
  uint32_t GetPixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t argb);
  void Fill(uint32_t argb);

  // Pixels as straight BGRA bytes (what the codecs read and write), and back.
  std::vector<uint8_t> ToStraightBgra() const;
  static Bitmap FromStraightBgra(int width, int height, const uint8_t* bgra, int stride);

  // Call after writing into Data() directly.
  void MarkDirty();

 private:
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace gdi
