// Picture bytes from a file, a web page or a peer: every decoder (chosen by
// the bytes, as for a file) and the clipboard's packed bitmap reader.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gdi/Codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A decoded bitmap is within the limits and readable to its last byte.
void CheckBitmap(const gdi::Bitmap& bitmap) {
  Check(bitmap.Width() > 0 && bitmap.Height() > 0);
  Check(bitmap.Width() <= gdi::kMaxImageDimension && bitmap.Height() <= gdi::kMaxImageDimension);
  Check(static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= gdi::kMaxImagePixels);
  const uint8_t* data = bitmap.Data();
  volatile uint8_t last = data[static_cast<size_t>(bitmap.Stride()) * (bitmap.Height() - 1) +
                               static_cast<size_t>(bitmap.Width()) * 4 - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) == gdi::CodecError::None) {
    Check(!image.frames.empty());
    Check(image.format == gdi::SniffImageFormat(bytes));
    for (const auto& frame : image.frames) CheckBitmap(frame.bitmap);
  } else {
    Check(image.frames.empty());
  }
  gdi::Bitmap dib;
  if (gdi::DecodeDib(bytes, dib) == gdi::CodecError::None) CheckBitmap(dib);
  return 0;
}
