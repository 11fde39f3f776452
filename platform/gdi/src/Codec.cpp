// Format sniffing, the encoder table and the dispatch to each codec.
#include "gdi/Codec.h"

#include <array>
#include <cstring>

#include "CodecImpl.h"

namespace gdi {

namespace {
// FindEncoderIndex returns positions in this table and ImageEncoders exposes it in the same order,
// so reordering entries changes the indices callers see. JPEG 2000 has no entry, although
// EncodeImage accepts it.
constexpr std::array<EncoderInfo, 6> kEncoders{{
    {ImageFormat::Bmp, "image/bmp", "BMP", "*.BMP;*.DIB;*.RLE"},
    {ImageFormat::Jpeg, "image/jpeg", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
    {ImageFormat::Gif, "image/gif", "GIF", "*.GIF"},
    {ImageFormat::Tiff, "image/tiff", "TIFF", "*.TIF;*.TIFF"},
    {ImageFormat::Png, "image/png", "PNG", "*.PNG"},
    {ImageFormat::Webp, "image/webp", "WEBP", "*.WEBP"},
}};
}  // namespace

const char* CodecErrorText(CodecError e) {
  switch (e) {
    case CodecError::None:
      return "ok";
    case CodecError::UnknownFormat:
      return "unknown picture format";
    case CodecError::Corrupt:
      return "corrupt picture";
    case CodecError::TooLarge:
      return "picture too large: its pixels would take more than 64 MiB";
    case CodecError::Unsupported:
      return "unsupported picture variant";
    case CodecError::EncodeFailed:
      return "encoding failed";
  }
  // Reached only by a value outside the cases above, such as an integer cast to the enum.
  return "?";
}

std::span<const EncoderInfo> ImageEncoders() { return kEncoders; }

// The match is exact and case-sensitive: "image/png" gives 4, while "image/jpg" gives -1.
int FindEncoderIndex(std::string_view mimeType) {
  for (size_t i = 0; i < kEncoders.size(); ++i)
    if (kEncoders[i].mimeType == mimeType) return static_cast<int>(i);
  return -1;
}

// Decides by leading bytes alone, so a match does not mean that the rest of the data is valid.
// Empty or very short input falls through to Unknown.
ImageFormat SniffImageFormat(std::span<const uint8_t> b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    // The length test comes first so that memcmp cannot read past the end of short input.
    return b.size() >= at + magic.size() &&
           std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
  if (starts("BM")) return ImageFormat::Bmp;
  // The explicit lengths keep the embedded zero bytes. Built from the bare literal, the second
  // view would end at its first zero and match anything that starts with "MM".
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  // RIFF is a container shared with other formats, so the type at byte 8 decides; bytes 4 to 7
  // hold a size and are skipped.
  if (starts("RIFF") && starts("WEBP", 8)) return ImageFormat::Webp;
  // The JP2 signature box, or a bare code stream (start of code stream, then
  // the image and tile size marker).
  if (starts(std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
      starts("\xFF\x4F\xFF\x51"))
    return ImageFormat::Jpeg2000;
  // A placeable metafile's key, or a bare metafile header: in memory (1) or
  // on disk (2), nine words long, Windows 3.0 (0x0300) or 2.0 (0x0100).
  if (starts("\xD7\xCD\xC6\x9A") ||
      ((starts(std::string_view("\1\0\x09\0", 4)) || starts(std::string_view("\2\0\x09\0", 4))) &&
       (starts(std::string_view("\0\3", 2), 4) || starts(std::string_view("\0\1", 2), 4))))
    return ImageFormat::Wmf;
  return ImageFormat::Unknown;
}

// Both sides are bounded before they are multiplied, and the product is taken in 64 bits. The byte
// limit is inclusive and counts four bytes per pixel, whatever depth the source has.
bool detail::SizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageDimension && h <= kMaxImageDimension &&
         w * h * 4 <= kMaxDecodedBytes;
}

// Picks the decoder from the content. On success out holds at least one frame and its format is
// set here, not taken from the decoder.
CodecError DecodeImage(std::span<const uint8_t> bytes, DecodedImage& out) {
  out = DecodedImage{};
  ImageFormat f = SniffImageFormat(bytes);
  CodecError e = CodecError::UnknownFormat;
  switch (f) {
    case ImageFormat::Png:
      e = detail::DecodePng(bytes, out);
      break;
    case ImageFormat::Jpeg:
      e = detail::DecodeJpeg(bytes, out);
      break;
    case ImageFormat::Gif:
      e = detail::DecodeGif(bytes, out);
      break;
    case ImageFormat::Bmp:
      e = detail::DecodeBmp(bytes, out);
      break;
    case ImageFormat::Tiff:
      e = detail::DecodeTiff(bytes, out);
      break;
    case ImageFormat::Webp:
      e = detail::DecodeWebp(bytes, out);
      break;
    case ImageFormat::Jpeg2000:
      e = detail::DecodeJpeg2000(bytes, out);
      break;
    case ImageFormat::Wmf:
      e = detail::DecodeWmf(bytes, out);
      break;
    case ImageFormat::Unknown:
      break;
  }
  if (e != CodecError::None) {
    // A decoder may fail after it has already stored something, so partial results are dropped.
    out = DecodedImage{};
    return e;
  }
  out.format = f;
  // A decoder that reports success without producing a frame still counts as a failure.
  return out.frames.empty() ? CodecError::Corrupt : CodecError::None;
}

// Clears out before any check, so a rejected bitmap or format leaves it empty, not holding old
// data.
CodecError EncodeImage(const Bitmap& bitmap, ImageFormat format, int quality,
                       std::vector<uint8_t>& out) {
  out.clear();
  if (bitmap.IsNull() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
    return CodecError::EncodeFailed;
  // Only JPEG, WebP and JPEG 2000 receive the quality; a request for 150 is passed on as 100.
  quality = std::clamp(quality, 0, 100);
  switch (format) {
    case ImageFormat::Png:
      return detail::EncodePng(bitmap, out);
    case ImageFormat::Jpeg:
      return detail::EncodeJpeg(bitmap, quality, out);
    case ImageFormat::Gif:
      return detail::EncodeGif(bitmap, out);
    case ImageFormat::Bmp:
      return detail::EncodeBmp(bitmap, out);
    case ImageFormat::Tiff:
      return detail::EncodeTiff(bitmap, out);
    case ImageFormat::Webp:
      return detail::EncodeWebp(bitmap, quality, out);
    case ImageFormat::Jpeg2000:
      return EncodeJpeg2000(bitmap, static_cast<float>(quality), out);
    // Metafiles can be decoded but not written.
    case ImageFormat::Wmf:
    case ImageFormat::Unknown:
      break;
  }
  return CodecError::Unsupported;
}

}  // namespace gdi
