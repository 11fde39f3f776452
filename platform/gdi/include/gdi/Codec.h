// Picture codecs: PNG, JPEG, GIF (all frames), BMP, TIFF, WebP and JPEG 2000,
// decoded into Bitmaps and encoded from them, looked up by MIME type as the
// encoders of the system's imaging library are; Windows metafiles (WMF) are
// decoded only, rendered at 96 dots per inch.
//
// Decoders read a picture's dimensions first and check them before any pixel
// buffer is allocated: a picture wider or higher than kMaxImageDimension, or
// whose decoded frame would take more than kMaxDecodedBytes (kMaxImagePixels
// pixels of four bytes), or whose frames together would take more than
// kMaxTotalDecodedBytes, is refused with CodecError::TooLarge. A picture file
// of a few bytes can claim any size; the bound keeps what it costs small.
// Corrupt input gives CodecError::Corrupt; nothing is partly returned.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"

namespace gdi {

constexpr int kMaxImageDimension = 16384;
// 64 MiB of decoded pixels per frame: a 4096 x 4096 picture, more than any
// camera picture or screenshot sent in a chat.
constexpr int64_t kMaxDecodedBytes = 64LL * 1024 * 1024;
constexpr int64_t kMaxImagePixels = kMaxDecodedBytes / 4;
// All frames of an animation together: the same bound (a few bytes of a
// file can repeat a frame of the whole screen over and over).
constexpr int64_t kMaxTotalDecodedBytes = kMaxDecodedBytes;
constexpr int64_t kMaxTotalPixels = kMaxTotalDecodedBytes / 4;

enum class ImageFormat { Unknown, Bmp, Gif, Jpeg, Png, Tiff, Webp, Jpeg2000, Wmf };

enum class CodecError { None, UnknownFormat, Corrupt, TooLarge, Unsupported, EncodeFailed };

const char* CodecErrorText(CodecError e);

struct ImageFrame {
  Bitmap bitmap;
  int delayMs = 0;  // GIF frame delay; 0 for stills
};

struct DecodedImage {
  ImageFormat format = ImageFormat::Unknown;
  std::vector<ImageFrame> frames;  // at least one on success
};

struct EncoderInfo {
  ImageFormat format;
  std::string_view mimeType;    // "image/png"
  std::string_view formatName;  // "PNG"
  std::string_view extensions;  // "*.PNG"
};

// The installed encoders, in a fixed order (BMP, JPEG, GIF, TIFF, PNG, WebP).
// JPEG 2000 is encoded only through EncodeImage and EncodeJpeg2000, as the
// system's imaging library has no encoder for it either.
std::span<const EncoderInfo> ImageEncoders();
// Index among ImageEncoders() of the encoder with exactly this MIME type
// (case-sensitive), or -1.
int FindEncoderIndex(std::string_view mimeType);

ImageFormat SniffImageFormat(std::span<const uint8_t> bytes);

CodecError DecodeImage(std::span<const uint8_t> bytes, DecodedImage& out);
// A packed device-independent bitmap (info header, optional masks and
// palette, pixels), as the clipboard carries it.
CodecError DecodeDib(std::span<const uint8_t> dib, Bitmap& out);

// Quality 0..100 is used by JPEG and WebP, and by JPEG 2000 as the share of
// the raw pixels' size in percent (100 keeps every pixel exactly); the other
// formats ignore it. A metafile cannot be encoded (Unsupported).
CodecError EncodeImage(const Bitmap& bitmap, ImageFormat format, int quality,
                       std::vector<uint8_t>& out);

// A JPEG 2000 file (the JP2 boxes around the code stream) whose size is about
// `ratePercent` percent of the raw pixels' size (3 bytes a pixel, 4 with
// transparency): 6.18 packs the pixels about 16 times. At 100 or more, or at
// 0 or less, the pixels are kept exactly.
CodecError EncodeJpeg2000(const Bitmap& bitmap, float ratePercent, std::vector<uint8_t>& out);

}  // namespace gdi
