/*
 * Packs text and pictures into compact bytes and unpacks them again. Text passes through zlib in
 * fixed-size buffers. EncodePicture picks zlib, WebP or a plain copy and reports the choice with a
 * length, and DecodePicture needs both to reverse it. The PNG and WebP converters go through raw
 * pixels and check the picture's dimensions before they make room for those pixels.
 */
#include "whiteboard/Compression.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace whiteboard;

namespace {
// The largest picture the helpers put out (30 chunks of 1 MiB).
constexpr size_t kMaxOutputBytes = 30u * 0x100000;
}  // namespace

// The caller's out must have room for the result, up to kTextBufferSize bytes, since no size is
// passed. On failure the length is 0 and out is untouched; empty text succeeds with length 0.
bool CompressText(std::string_view text, int* length, uint8_t* out) {
  *length = 0;
  if (text.empty()) return true;
  // Two zero bytes are compressed along with the text, so "ab" goes in as 4 bytes. The limit
  // therefore counts them too.
  if (text.size() + 2 > kMaxTextInput) return false;
  uint8_t input[kTextBufferSize] = {};
  std::memcpy(input, text.data(), text.size());
  uLongf produced = kTextBufferSize;
  std::vector<uint8_t> buffer(kTextBufferSize);
  if (compress2(buffer.data(), &produced, input, text.size() + 2, 9) != Z_OK) return false;
  std::memcpy(out, buffer.data(), produced);
  *length = static_cast<int>(produced);
  return true;
}

// A count out of range leaves the text as it was, while damaged data leaves it empty.
bool DecompressText(int n, std::string* text, const uint8_t* bytes) {
  if (n < 0 || n >= kMaxCompressedText) return false;
  text->clear();
  if (n == 0) return true;
  std::vector<char> buffer(kTextBufferSize, 0);
  uLongf produced = kTextBufferSize;
  if (uncompress(reinterpret_cast<Bytef*>(buffer.data()), &produced, bytes,
                 static_cast<uLong>(n)) != Z_OK)
    return false;
  // Stops at the first zero, which drops the two bytes CompressText added; produced bounds the
  // search when there is no zero.
  text->assign(buffer.data(), strnlen(buffer.data(), produced));
  return true;
}

// Returns 0 with webp filled, or -1 with webp empty.
int PngToWebp(std::span<const uint8_t> png, float quality, std::vector<uint8_t>& webp) {
  webp.clear();
  if (png.empty()) return -1;
  WebPConfig config;
  WebPPicture picture;
  // The 75 is only the preset's starting value; the caller's quality replaces it below.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75) || !WebPPictureInit(&picture)) {
    std::fprintf(stderr, "Error! Version mismatch!\n");
    return -1;
  }
  config.quality = quality;
  if (!WebPValidateConfig(&config)) {
    std::fprintf(stderr, "Error! Invalid configuration.\n");
    return -1;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // This call reads only the header, so the size is judged before the pixels are allocated. The
  // product is taken in 64 bits: 70000 by 70000 would overflow 32.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()) ||
      uint64_t(image.width) * image.height > kMaxPicturePixels) {
    png_image_free(&image);
    std::fprintf(stderr, "Error! Cannot read input picture\n");
    return -1;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format makes libpng convert palette, grey or 16-bit sources to 8-bit RGB or RGBA.
  // It has to precede PNG_IMAGE_SIZE, which depends on it.
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    std::fprintf(stderr, "Error! Cannot read input picture\n");
    return -1;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // Must be set before the import, which otherwise converts the pixels to YUV.
  picture.use_argb = 1;
  const int stride = static_cast<int>(PNG_IMAGE_ROW_STRIDE(image));
  const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels.data(), stride)
                             : WebPPictureImportRGB(&picture, pixels.data(), stride);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  int result = -1;
  // A failed import skips the encoder. The result is copied out here because the writer's memory
  // is freed below.
  if (imported && WebPEncode(&config, &picture) && writer.size <= kMaxOutputBytes) {
    webp.assign(writer.mem, writer.mem + writer.size);
    result = 0;
  } else {
    std::fprintf(stderr, "Error! Cannot encode picture as WebP\n");
    std::fprintf(stderr, "Error code: %d\n", picture.error_code);
  }
  // Reached on success and failure alike, as both the writer and the picture hold memory from
  // libwebp.
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return result;
}

int WebpToPng(std::span<const uint8_t> webp, std::vector<uint8_t>& png) {
  png.clear();
  if (webp.empty()) return -1;
  WebPBitstreamFeatures features;
  // Takes the dimensions from the header alone, so an oversized picture is refused before it is
  // decoded.
  if (WebPGetFeatures(webp.data(), webp.size(), &features) != VP8_STATUS_OK) return -1;
  if (features.width <= 0 || features.height <= 0 ||
      uint64_t(features.width) * uint64_t(features.height) > kMaxPicturePixels)
    return -1;
  int width = 0, height = 0;
  // The buffer belongs to libwebp and has to go back through WebPFree, not delete.
  uint8_t* decoded = features.has_alpha ? WebPDecodeRGBA(webp.data(), webp.size(), &width, &height)
                                        : WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
  if (!decoded) {
    std::fprintf(stderr, "Decoding  failed.\n");
    return -1;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = features.has_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  int result = -1;
  // The first pass writes to no buffer and only measures, so the limit is checked before png
  // grows. The second pass writes the bytes.
  if (png_image_write_get_memory_size(image, size, 0, decoded, 0, nullptr) &&
      size <= kMaxOutputBytes) {
    png.resize(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, decoded, 0, nullptr)) {
      png.resize(size);
      result = 0;
    } else {
      png.clear();
    }
  }
  WebPFree(decoded);
  return result;
}

namespace whiteboard {

// Has no failure result: when compression fails or WebP saves nothing, the bytes are stored
// unchanged. A 10000-byte PNG that becomes 12000 bytes of WebP stays a PNG.
EncodedPicture EncodePicture(int picType, std::span<const uint8_t> bytes) {
  EncodedPicture out;
  if (picType == 4 || picType == 5) {
    uLongf produced = compressBound(static_cast<uLong>(bytes.size()));
    out.stored.resize(produced);
    if (compress2(out.stored.data(), &produced, bytes.data(), static_cast<uLong>(bytes.size()),
                  9) == Z_OK) {
      out.stored.resize(produced);
      out.encoding = kEncodingZlib;
      // For zlib this is the unpacked length, which DecodePicture needs to size its buffer.
      out.sourceLength = static_cast<uint32_t>(bytes.size());
      return out;
    }
  } else {
    std::vector<uint8_t> webp;
    if (PngToWebp(bytes, 80, webp) == 0 && !webp.empty() && webp.size() < bytes.size()) {
      out.encoding = kEncodingWebp;
      // Here the length is that of the WebP data, not of the PNG, and it is read before the move
      // empties webp.
      out.sourceLength = static_cast<uint32_t>(webp.size());
      out.stored = std::move(webp);
      return out;
    }
  }
  out.encoding = kEncodingNone;
  out.stored.assign(bytes.begin(), bytes.end());
  out.sourceLength = static_cast<uint32_t>(bytes.size());
  return out;
}

// An empty result stands for failure as well as for an empty picture.
std::vector<uint8_t> DecodePicture(int32_t encoding, std::span<const uint8_t> stored,
                                   uint32_t sourceLength) {
  if (stored.size() > kMaxPictureBytes) return {};
  if (encoding == kEncodingZlib) {
    // The announced length sizes the buffer, so zero and oversized values are refused first.
    if (sourceLength == 0 || sourceLength > kMaxPictureBytes) return {};
    std::vector<uint8_t> bytes(sourceLength);
    uLongf produced = sourceLength;
    if (uncompress(bytes.data(), &produced, stored.data(), static_cast<uLong>(stored.size())) !=
            Z_OK ||
        produced != sourceLength)
      return {};
    return bytes;
  }
  if (encoding == kEncodingWebp) {
    std::vector<uint8_t> png;
    // Gives back a PNG with the decoded pixels, not the original file's bytes. sourceLength plays
    // no part here.
    if (WebpToPng(stored, png) != 0) return {};
    return png;
  }
  // Other encoding values, not just kEncodingNone, are taken as plain bytes.
  return {stored.begin(), stored.end()};
}

}  // namespace whiteboard
