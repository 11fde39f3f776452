/*
 * Opens a TIFF, counts its directories once in the constructor, and decodes a single frame on
 * request into a bitmap with straight alpha. A file that does not open leaves a null handle, and
 * Frame then returns a null bitmap, as it does for a bad index or size.
 */
#include "docconv/TiffFrames.h"

#include <tiffio.h>

#include <vector>

#include "gdi/Codec.h"

namespace docconv {

namespace {

// Directories beyond this are not counted: a damaged file may chain its
// directories in a loop, and no document page cap is this high.
constexpr int kMaxFrames = 10000;

void Quiet(const char*, const char*, va_list) {}

}  // namespace

struct TiffFrames::File {
  TIFF* tif = nullptr;
  ~File() {
    if (tif) TIFFClose(tif);
  }
};

TiffFrames::TiffFrames(const std::filesystem::path& path) : file_(std::make_unique<File>()) {
  // libtiff keeps these handlers for the whole process, not for this file alone.
  TIFFSetErrorHandler(Quiet);
  TIFFSetWarningHandler(Quiet);
  file_->tif = TIFFOpen(path.c_str(), "r");
  if (!file_->tif) return;
  // TIFFOpen has already read the first directory, so it is counted before moving on.
  do {
    ++count_;
  } while (count_ < kMaxFrames && TIFFReadDirectory(file_->tif));
}

TiffFrames::~TiffFrames() = default;

gdi::Bitmap TiffFrames::Frame(int index) {
  if (!file_->tif || index < 0 || index >= count_) return {};
  if (!TIFFSetDirectory(file_->tif, static_cast<tdir_t>(index))) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(file_->tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(file_->tif, TIFFTAG_IMAGELENGTH, &h);
  // Checked before the raster is allocated. A missing size tag leaves its 0 and is refused here
  // too; the 64-bit product cannot overflow.
  if (w == 0 || h == 0 || w > static_cast<uint32_t>(gdi::kMaxImageDimension) ||
      h > static_cast<uint32_t>(gdi::kMaxImageDimension) ||
      static_cast<int64_t>(w) * h > gdi::kMaxImagePixels) {
    return {};
  }
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  if (!TIFFReadRGBAImageOriented(file_->tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    return {};
  gdi::Bitmap bitmap(static_cast<int>(w), static_cast<int>(h));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = raster[static_cast<size_t>(y) * w + x];
      uint32_t a = TIFFGetA(p), r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
      // libtiff gives premultiplied colour for associated alpha.
      if (a != 0 && a != 255) {
        // SetPixel takes straight colour: alpha 128 with red 64 gives 64 * 255 / 128 = 127. Alpha
        // 0 is skipped, as it would divide by zero.
        r = std::min<uint32_t>(255, r * 255 / a);
        g = std::min<uint32_t>(255, g * 255 / a);
        b = std::min<uint32_t>(255, b * 255 / a);
      }
      bitmap.SetPixel(static_cast<int>(x), static_cast<int>(y),
                      (a << 24) | (r << 16) | (g << 8) | b);
    }
  }
  return bitmap;
}

}  // namespace docconv
