// The helpers that keep whiteboard records small: zlib for the texts of
// shapes and text changes, WebP for PNG pictures (PNG again on receipt), zlib
// for metafile pictures, and the choice between them for a picture record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whiteboard {

// Text buffers of the records.
inline constexpr size_t kTextBufferSize = 6100;
// A text is compressed with two zero bytes behind it when length + 2 fits.
inline constexpr size_t kMaxTextInput = 6000;
// Compressed texts are accepted below this length.
inline constexpr int kMaxCompressedText = 6000;

// Picture encodings of the picture record.
enum PictureEncoding : int32_t { kEncodingNone = 0, kEncodingZlib = 1, kEncodingWebp = 2 };
// Largest picture a record may announce (pictures are inserted up to 3 MiB).
inline constexpr uint32_t kMaxPictureBytes = 16u * 1024 * 1024;
// Largest decoded picture, in pixels.
inline constexpr uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

}  // namespace whiteboard

// Compresses text + two zero bytes (zlib level 9) into out (kTextBufferSize
// bytes). An empty text gives length 0 and true. False, with length 0 and
// nothing written, when the text is too long or zlib fails.
bool CompressText(std::string_view text, int* length, uint8_t* out);
// Inflates n bytes into a zeroed kTextBufferSize buffer and takes the text up
// to its first zero byte. False, text emptied, when n is negative or at least
// kMaxCompressedText or the bytes do not inflate (the caller logs it).
bool DecompressText(int n, std::string* text, const uint8_t* bytes);

// PNG -> WebP at the quality (0..100): 0 on success, -1 on failure (no bytes,
// an unreadable or oversized PNG, an encoder failure). Diagnostics go to
// standard error.
int PngToWebp(std::span<const uint8_t> png, float quality, std::vector<uint8_t>& webp);
// WebP -> PNG (RGBA when the WebP has alpha, else RGB): 0 or -1.
int WebpToPng(std::span<const uint8_t> webp, std::vector<uint8_t>& png);

namespace whiteboard {

struct EncodedPicture {
  PictureEncoding encoding = kEncodingNone;
  std::vector<uint8_t> stored;  // the bytes that travel
  uint32_t sourceLength = 0;    // the picture's own length (WebP: the WebP length)
};

// The writer's choice: metafiles (PIC_TYPE 4, 5) as zlib; everything else as
// WebP at quality 80 when that is shorter, else as it is.
EncodedPicture EncodePicture(int picType, std::span<const uint8_t> bytes);
// The reader: the picture's own bytes, or empty when they do not decode
// (wrong sizes, a length above kMaxPictureBytes, an inflate error).
std::vector<uint8_t> DecodePicture(int32_t encoding, std::span<const uint8_t> stored,
                                   uint32_t sourceLength);

}  // namespace whiteboard
