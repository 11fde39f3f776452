/*
 * Resolves references to local paths, measures a picture from its header and keeps decoded
 * pictures by path. PictureStore::Get asks PictureHeaderSize first and decodes for display only if
 * the announced size is within the limits, so an oversized PNG, GIF, BMP or JPEG costs a short
 * read instead of a bitmap. Other known formats are decoded once just to be measured.
 */
#include "PictureStore.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "gdi/Codec.h"

namespace web {
namespace {

// Returns fewer bytes than asked for when the file is shorter, and none when it cannot be opened,
// so callers must check the length before indexing.
std::vector<uint8_t> ReadPrefix(const std::filesystem::path& file, size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
int32_t Le32(const uint8_t* p) {
  return int32_t(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

std::optional<PictureSize> JpegSize(const std::vector<uint8_t>& b) {
  size_t i = 2;
  // The scan starts behind the two-byte start marker; the bound keeps b[i + 8], the last byte read
  // below, in range.
  while (i + 9 < b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    uint16_t length = Be16(&b[i + 2]);
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // Marker, length and one precision byte take five bytes; then the height comes before the
    // width.
    if (frame) return PictureSize{Be16(&b[i + 7]), Be16(&b[i + 5])};
    // The length counts its own two bytes but not the marker's two.
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> LocalReference(const std::string& ref,
                                                    const std::filesystem::path& base) {
  if (ref.empty()) return std::nullopt;
  std::string path = ref;
  if (path.rfind("file:///", 0) == 0)
    path = path.substr(7);
  else if (path.rfind("//", 0) == 0)
    return std::nullopt;  // a host without a scheme
  // A colon before the first slash marks a scheme, so "data:x" is refused while "a/b:c.png" stays
  // a path.
  auto colon = path.find(':');
  auto slash = path.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
    return std::nullopt;
  std::filesystem::path p(path);
  return p.is_absolute() ? p : base / p;
}

std::optional<PictureSize> PictureHeaderSize(const std::filesystem::path& file) {
  auto b = ReadPrefix(file, 64 * 1024);
  switch (gdi::SniffImageFormat(b)) {
    case gdi::ImageFormat::Png:
      if (b.size() < 24) return std::nullopt;
      return PictureSize{int(Be32(&b[16]) & 0x7FFFFFFF), int(Be32(&b[20]) & 0x7FFFFFFF)};
    case gdi::ImageFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      return PictureSize{Le16(&b[6]), Le16(&b[8])};
    case gdi::ImageFormat::Bmp: {
      if (b.size() < 26) return std::nullopt;
      int32_t w = Le32(&b[18]), h = Le32(&b[22]);
      // A negative height marks rows stored top down; INT32_MIN has no positive counterpart to
      // turn it into.
      if (w < 0 || h == INT32_MIN) return std::nullopt;
      return PictureSize{w, h < 0 ? -h : h};
    }
    case gdi::ImageFormat::Jpeg:
      return JpegSize(b);
    case gdi::ImageFormat::Unknown:
      return std::nullopt;
    default: {
      // Formats whose header is not read here are decoded under the codecs'
      // own size limits.
      gdi::DecodedImage image;
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
      if (gdi::DecodeImage(all, image) != gdi::CodecError::None) return std::nullopt;
      return PictureSize{image.frames[0].bitmap.Width(), image.frames[0].bitmap.Height()};
    }
  }
}

const gdi::Bitmap* PictureStore::Get(const std::filesystem::path& file) {
  auto key = file.string();
  auto it = pictures_.find(key);
  if (it != pictures_.end()) return it->second.get();
  std::unique_ptr<gdi::Bitmap> picture;
  std::error_code ec;
  auto bytes = std::filesystem::file_size(file, ec);
  auto size = ec || bytes > maxFileBytes_ ? std::nullopt : PictureHeaderSize(file);
  if (size && size->width > 0 && size->height > 0 && size->width <= gdi::kMaxImageDimension &&
      size->height <= gdi::kMaxImageDimension &&
      int64_t(size->width) * size->height <= gdi::kMaxImagePixels) {
    auto all = ReadPrefix(file, static_cast<size_t>(bytes));
    gdi::DecodedImage image;
    if (gdi::DecodeImage(all, image) == gdi::CodecError::None)
      picture = std::make_unique<gdi::Bitmap>(std::move(image.frames[0].bitmap));
  }
  auto* result = picture.get();
  // Failures are stored as null too, so a refused file is not read again until Clear(). The map
  // owns the bitmap, and the returned pointer is good until then.
  pictures_.emplace(std::move(key), std::move(picture));
  return result;
}

}  // namespace web
