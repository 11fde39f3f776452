// PNG (libpng's simplified interface) and WebP.
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "CodecImpl.h"

namespace gdi::detail {

CodecError DecodePng(std::span<const uint8_t> bytes, DecodedImage& out) {
  png_image image;
  // libpng needs the structure zeroed, with its version set, before the first call; the opaque
  // pointer must start null.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return CodecError::Corrupt;
  // Only the header has been read so far, so an oversized picture is refused before its pixels are
  // allocated. Leaving between begin and finish means freeing libpng's read state by hand.
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return CodecError::TooLarge;
  }
  // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. Grey, palette and 16-bit files all come out as 8-bit BGRA: a 3 x 2
  // picture takes 3 * 2 * 4 = 24 bytes.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which matches the w * 4 given to the bitmap
  // below.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return CodecError::Corrupt;
  }
  int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  out.frames.push_back({Bitmap::FromStraightBgra(w, h, pixels.data(), w * 4), 0});
  return CodecError::None;
}

CodecError EncodePng(const Bitmap& b, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bgra = b.ToStraightBgra();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.Width());
  image.height = static_cast<png_uint_32>(b.Height());
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // Despite its look this is a macro that stores the needed byte count in size. The picture is
  // compressed once to measure it and again below to write it.
  if (!png_image_write_get_memory_size(image, size, 0, bgra.data(), 0, nullptr))
    return CodecError::EncodeFailed;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr)) {
    out.clear();
    return CodecError::EncodeFailed;
  }
  // The write sets size to the bytes really written, so out is cut to that.
  out.resize(size);
  return CodecError::None;
}

CodecError DecodeWebp(std::span<const uint8_t> bytes, DecodedImage& out) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return CodecError::Corrupt;
  if (!SizeAllowed(w, h)) return CodecError::TooLarge;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  // Decodes into our own buffer, so there is no library memory to free on either path.
  if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), w * 4))
    return CodecError::Corrupt;
  out.frames.push_back({Bitmap::FromStraightBgra(w, h, pixels.data(), w * 4), 0});
  return CodecError::None;
}

CodecError EncodeWebp(const Bitmap& b, int quality, std::vector<uint8_t>& out) {
  // WebP stores each side in 14 bits, so 16383 is the largest; checked before the pixels are
  // copied.
  if (b.Width() > WEBP_MAX_DIMENSION || b.Height() > WEBP_MAX_DIMENSION)
    return CodecError::TooLarge;
  std::vector<uint8_t> bgra = b.ToStraightBgra();
  uint8_t* data = nullptr;
  size_t size = WebPEncodeBGRA(bgra.data(), b.Width(), b.Height(), b.Width() * 4,
                               static_cast<float>(quality), &data);
  if (size == 0 || !data) return CodecError::EncodeFailed;
  out.assign(data, data + size);
  // The buffer was allocated by libwebp and has to go back through its own free function, once out
  // holds a copy.
  WebPFree(data);
  return CodecError::None;
}

}  // namespace gdi::detail
