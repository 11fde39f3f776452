/*
 * Draws a bitmap pixel by pixel, as red and blue halves or as noise, and returns it encoded as
 * PNG.
 */
#include "TestObjects.h"

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"

namespace wbtest {

std::vector<uint8_t> MakePng(int w, int h, bool noisy) {
  gdi::Bitmap bitmap(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The fixed seed and wrapping 32-bit arithmetic repeat the same noise on every run.
      seed = seed * 1103515245 + 12345;
      const uint32_t colour =
          noisy ? (0xFF000000 | (seed >> 8)) : ((x < w / 2) ? 0xFFFF0000 : 0xFF0000FF);
      bitmap.SetPixel(x, y, colour);
    }
  std::vector<uint8_t> png;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 100, png);
  return png;
}

}  // namespace wbtest
