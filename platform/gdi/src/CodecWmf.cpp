// Windows metafiles (WMF) through libwmf, rendered at 96 dots per inch.
//
// libwmf plays a metafile onto one of its own devices. Its drawing-callback
// interface could drive Cairo directly, but it asks for some thirty
// callbacks (regions, raster operations, fonts from its own font map); its
// gd device already renders every record into a bitmap. That device writes
// the bitmap as a PNG into a stream (it frees its image only then), which is
// decoded here like any PNG. A metafile placeable on a page (the usual file)
// is rendered over its whole frame; a bare one over what it draws.
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "CodecImpl.h"

namespace gdi::detail {

namespace {

constexpr double kDotsPerInch = 96;
constexpr double kPointsPerInch = 72;  // libwmf's device units
constexpr size_t kPlaceableHeaderBytes = 22;
constexpr size_t kMetafileHeaderBytes = 18;

// libwmf keeps font and colour tables of its own; it is not said to be safe
// to play two metafiles at once.
std::mutex& WmfLock() {
  static std::mutex lock;
  return lock;
}

int Le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

struct ApiCloser {
  wmfAPI* api = nullptr;
  bool open = false;
  ~ApiCloser() {
    if (open) wmf_mem_close(api);
    if (api) wmf_api_destroy(api);
  }
};

// The PNG the gd device writes, in memory.
struct MemoryFile {
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  bool Close() {
    bool ok = file && std::fclose(file) == 0;
    file = nullptr;
    return ok;
  }
  ~MemoryFile() {
    if (file) std::fclose(file);
    std::free(data);
  }
};

// Whether a pen or a font of the metafile would be drawn larger than any
// picture this codec makes: libwmf's device draws a wide pen through a
// square brush picture of the pen's width, and a font through glyph
// pictures of its height, so a few bytes could make it allocate gigabytes.
// A size in logical units becomes device pixels by the smallest window
// extent the metafile sets (the largest scale it can reach) or the frame's,
// for a device of `width` x `height` pixels.
bool DrawsTooLarge(std::span<const uint8_t> bytes, size_t first, int64_t width, int64_t height,
                   int frameUnitsX, int frameUnitsY) {
  int smallestX = std::max(frameUnitsX, 0), smallestY = std::max(frameUnitsY, 0);
  std::vector<int> sizes;  // pen widths and font heights, logical units
  for (size_t at = first; at + 6 <= bytes.size();) {
    const uint64_t recordBytes = 2 * uint64_t(Le32(bytes, at));
    if (recordBytes < 6 || recordBytes > bytes.size() - at) break;
    const int function = bytes[at + 4] | bytes[at + 5] << 8;
    const size_t params = at + 6;
    if (function == 0x020C && recordBytes >= 10) {  // SETWINDOWEXT: y, x
      const int y = std::abs(Le16(bytes, params)), x = std::abs(Le16(bytes, params + 2));
      if (x > 0) smallestX = smallestX == 0 ? x : std::min(smallestX, x);
      if (y > 0) smallestY = smallestY == 0 ? y : std::min(smallestY, y);
    } else if (function == 0x02FA && recordBytes >= 10) {  // CREATEPENINDIRECT: style, width
      sizes.push_back(bytes[params + 2] | bytes[params + 3] << 8);  // unsigned, as libwmf reads it
    } else if (function == 0x02FB && recordBytes >= 8) {  // CREATEFONTINDIRECT: height first
      sizes.push_back(std::abs(Le16(bytes, params)));
    }
    at += static_cast<size_t>(recordBytes);
  }
  const double scale = std::max({smallestX > 0 ? double(width) / smallestX : 1.0,
                                 smallestY > 0 ? double(height) / smallestY : 1.0, 1.0});
  const double longest = std::sqrt(double(kMaxImagePixels));  // a square picture's side
  for (int size : sizes)
    if (size * scale > longest) return true;
  return false;
}

}  // namespace

CodecError DecodeWmf(std::span<const uint8_t> bytes, DecodedImage& out) {
  // The frame of a placeable metafile: its rectangle in units of 1/inch.
  double frameWidthInches = 0, frameHeightInches = 0;
  const bool placeable = bytes.size() >= 4 && bytes[0] == 0xD7 && bytes[1] == 0xCD;
  if (placeable) {
    if (bytes.size() < kPlaceableHeaderBytes) return CodecError::Corrupt;
    const int left = Le16(bytes, 6), top = Le16(bytes, 8), right = Le16(bytes, 10),
              bottom = Le16(bytes, 12);
    const int inch = bytes[14] | bytes[15] << 8;
    if (inch == 0 || right == left || bottom == top) return CodecError::Corrupt;
    frameWidthInches = std::abs(right - left) / static_cast<double>(inch);
    frameHeightInches = std::abs(bottom - top) / static_cast<double>(inch);
  }

  // libwmf takes a buffer for the longest record the header claims before it
  // reads one: no record is longer than the file.
  const size_t header = placeable ? kPlaceableHeaderBytes : 0;
  if (bytes.size() < header + kMetafileHeaderBytes) return CodecError::Corrupt;
  const uint64_t longestRecordBytes = 2 * uint64_t(Le32(bytes, header + 12));
  if (longestRecordBytes > bytes.size() - header) return CodecError::Corrupt;

  std::lock_guard<std::mutex> hold(WmfLock());
  ApiCloser closer;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&closer.api, flags, &options) != wmf_E_None || !closer.api)
    return CodecError::Unsupported;
  wmf_gd_t* device = WMF_GD_GetData(closer.api);
  if (!(device->flags & WMF_GD_SUPPORTS_PNG)) return CodecError::Unsupported;
  // libwmf reads through a mutable pointer but does not write.
  if (wmf_mem_open(closer.api, const_cast<uint8_t*>(bytes.data()),
                   static_cast<long>(bytes.size())) != wmf_E_None)
    return CodecError::Corrupt;
  closer.open = true;
  wmfD_Rect box{};
  if (wmf_scan(closer.api, 0, &box) != wmf_E_None) return CodecError::Corrupt;

  double width = 0, height = 0;
  if (placeable) {
    width = frameWidthInches * kDotsPerInch;
    height = frameHeightInches * kDotsPerInch;
    box.TL.x = box.TL.y = 0;
    box.BR.x = static_cast<float>(frameWidthInches * kPointsPerInch);
    box.BR.y = static_cast<float>(frameHeightInches * kPointsPerInch);
  } else {
    width = (box.BR.x - box.TL.x) / kPointsPerInch * kDotsPerInch;
    height = (box.BR.y - box.TL.y) / kPointsPerInch * kDotsPerInch;
  }
  if (!std::isfinite(width) || !std::isfinite(height)) return CodecError::Corrupt;
  const int64_t w = std::llround(width), h = std::llround(height);
  if (w <= 0 || h <= 0) return CodecError::Corrupt;
  if (!SizeAllowed(w, h)) return CodecError::TooLarge;
  const int frameUnitsX = placeable ? std::abs(Le16(bytes, 10) - Le16(bytes, 6)) : 0;
  const int frameUnitsY = placeable ? std::abs(Le16(bytes, 12) - Le16(bytes, 8)) : 0;
  if (DrawsTooLarge(bytes, header + kMetafileHeaderBytes, w, h, frameUnitsX, frameUnitsY))
    return CodecError::TooLarge;

  MemoryFile png;
  if (!png.file) return CodecError::Corrupt;
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_FILE;
  device->file = png.file;
  device->bbox = box;
  device->width = static_cast<unsigned>(w);
  device->height = static_cast<unsigned>(h);
  if (wmf_play(closer.api, 0, &box) != wmf_E_None) return CodecError::Corrupt;
  // The device writes its picture when the metafile is closed.
  wmf_mem_close(closer.api);
  closer.open = false;
  wmf_api_destroy(closer.api);
  closer.api = nullptr;
  if (!png.Close() || png.size == 0) return CodecError::Corrupt;
  DecodedImage picture;
  const CodecError e =
      DecodePng(std::span(reinterpret_cast<const uint8_t*>(png.data), png.size), picture);
  if (e != CodecError::None) return e == CodecError::TooLarge ? e : CodecError::Corrupt;
  out.frames = std::move(picture.frames);
  return CodecError::None;
}

}  // namespace gdi::detail
