// BMP and packed DIBs: 1, 4, 8, 16, 24 and 32 bits per pixel, plain RGB or
// bit fields, bottom-up or top-down. Written as 32-bit plain RGB with alpha.
#include <cstring>

#include "CodecImpl.h"

namespace gdi {

namespace {

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The top byte is widened first because shifting a promoted int by 24 could reach its sign
// bit. The caller must have checked that four bytes are there.
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(x & 0xFF);
  v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// Extracts a channel under mask and scales it to 0..255.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // Besides giving absent channels 0, this keeps the loop below from searching for a set bit that
  // does not exist.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  // Dividing by the field's largest value maps a full field to 255. With mask 0x03E0 the shift is
  // 5 and max is 31, so a field of 16 becomes 16 * 255 / 31 = 131.
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// pixelsAt: where the pixel rows start inside dib (for a file, the header's
// offset minus 14; for a packed DIB, after the colour table).
CodecError ParseDib(std::span<const uint8_t> dib, int64_t pixelsAt, Bitmap& out) {
  // Covers the size field and every read of the 12-byte header below.
  if (dib.size() < 12) return CodecError::Corrupt;
  uint32_t headerSize = U32(dib.data());
  int64_t width, height;
  int bpp;
  uint32_t compression = 0, colorsUsed = 0;
  size_t paletteEntry = 4;
  // The short header has 16-bit sizes and three-byte colour entries, and no compression field, so
  // that stays 0.
  if (headerSize == 12) {
    width = U16(dib.data() + 4);
    height = static_cast<int16_t>(U16(dib.data() + 6));
    bpp = U16(dib.data() + 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= dib.size()) {
    // The header is at least 40 bytes and lies within dib, which covers these fixed offsets.
    width = I32(dib.data() + 4);
    height = I32(dib.data() + 8);
    bpp = U16(dib.data() + 14);
    compression = U32(dib.data() + 16);
    colorsUsed = U32(dib.data() + 32);
  } else {
    return CodecError::Corrupt;
  }
  // A negative height marks rows stored top first. Since height is 64-bit, negating even the
  // lowest 32-bit value cannot overflow.
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return CodecError::Corrupt;
  // Must precede the stride arithmetic and the pixel buffer below, which rely on bounded sizes.
  if (!detail::SizeAllowed(width, height)) return CodecError::TooLarge;
  if (compression != 0 && compression != 3 && compression != 6) return CodecError::Unsupported;
  uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  // Without explicit masks, 16-bit pixels hold five bits per channel and leave the top bit unused.
  if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  size_t tableAt = headerSize;
  if (compression == 3 || compression == 6) {
    int count = compression == 6 ? 4 : 3;
    // Headers of 52 bytes or more contain the masks at offset 40. With a shorter one they follow
    // the header and push the colour table back: 40 bytes plus three masks puts tableAt at 52.
    if (headerSize >= 52) {
      for (int i = 0; i < count && 40 + 4 * i + 4 <= static_cast<int>(headerSize); ++i)
        masks[i] = U32(dib.data() + 40 + 4 * i);
    } else {
      if (dib.size() < headerSize + 4u * count) return CodecError::Corrupt;
      for (int i = 0; i < count; ++i) masks[i] = U32(dib.data() + headerSize + 4 * i);
      tableAt += 4u * count;
    }
    // A header this long has an alpha mask even when the compression calls for only three. A mask
    // of 0 leaves the picture opaque.
    if (headerSize >= 56) masks[3] = U32(dib.data() + 52);
  }
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    if (bpp != 1 && bpp != 4 && bpp != 8) return CodecError::Unsupported;
    // Zero colours used means a full table, 16 entries at 4 bits per pixel.
    size_t count = colorsUsed ? colorsUsed : (size_t(1) << bpp);
    if (count > 256) return CodecError::Corrupt;
    if (dib.size() < tableAt + count * paletteEntry) return CodecError::Corrupt;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = dib.data() + tableAt + i * paletteEntry;
      palette.push_back(0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
    }
    tableAt += count * paletteEntry;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return CodecError::Unsupported;
  }
  // In a packed DIB the rows start right after the header, masks and colour table.
  if (pixelsAt < 0) pixelsAt = static_cast<int64_t>(tableAt);
  // Rows are padded to four bytes: 5 pixels at 24 bits need 15 bytes, and (120 + 31) / 32 * 4
  // gives 16.
  const int64_t stride = ((width * bpp + 31) / 32) * 4;
  // Ruling out an offset past the end first keeps the subtraction from going negative.
  if (pixelsAt > static_cast<int64_t>(dib.size()) ||
      stride * height > static_cast<int64_t>(dib.size()) - pixelsAt)
    return CodecError::Corrupt;
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  // A 32-bit plain RGB bitmap whose alpha bytes are all 0 is opaque.
  bool useAlpha = (compression == 0 && bpp == 32) || masks[3] != 0;
  if (compression == 0 && bpp == 32) {
    bool anyAlpha = false;
    for (int64_t y = 0; y < height && !anyAlpha; ++y) {
      const uint8_t* row = dib.data() + pixelsAt + y * stride;
      for (int64_t x = 0; x < width; ++x)
        if (row[x * 4 + 3]) {
          anyAlpha = true;
          break;
        }
    }
    useAlpha = anyAlpha;
    // Lets Channel pick out the top byte as alpha; it is used only if the scan found a nonzero
    // one.
    masks[3] = 0xFF000000;
  }
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = dib.data() + pixelsAt + y * stride;
    // Bottom-up data starts with the lowest row: at height 3, stored row 0 goes to row 2.
    int dy = static_cast<int>(topDown ? y : height - 1 - y);
    for (int64_t x = 0; x < width; ++x) {
      uint32_t argb;
      if (bpp <= 8) {
        int bitPos = static_cast<int>(x * bpp);
        // The leftmost pixel is in the highest bits. At 4 bits per pixel, x = 1 gives bitPos 4 and
        // shift 0, the low half of byte 0.
        int index = (row[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1 << bpp) - 1);
        // A table may have fewer entries than the index can address; indices beyond it become
        // opaque black.
        argb = static_cast<size_t>(index) < palette.size() ? palette[static_cast<size_t>(index)]
                                                           : 0xFF000000u;
      } else if (bpp == 24) {
        const uint8_t* p = row + x * 3;
        argb = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      } else {
        uint32_t v = bpp == 16 ? U16(row + x * 2) : U32(row + x * 4);
        uint8_t a = useAlpha ? Channel(v, masks[3]) : 255;
        argb = (uint32_t(a) << 24) | (uint32_t(Channel(v, masks[0])) << 16) |
               (uint32_t(Channel(v, masks[1])) << 8) | Channel(v, masks[2]);
      }
      std::memcpy(&bgra[(static_cast<size_t>(dy) * width + x) * 4], &argb, 4);
    }
  }
  out = Bitmap::FromStraightBgra(static_cast<int>(width), static_cast<int>(height), bgra.data(),
                                 static_cast<int>(width) * 4);
  return out.IsNull() ? CodecError::TooLarge : CodecError::None;
}

}  // namespace

// The -1 tells ParseDib to work out the start of the rows itself.
CodecError DecodeDib(std::span<const uint8_t> dib, Bitmap& out) { return ParseDib(dib, -1, out); }

namespace detail {

CodecError DecodeBmp(std::span<const uint8_t> bytes, DecodedImage& out) {
  if (bytes.size() < 14 + 12) return CodecError::Corrupt;
  int64_t offset = U32(bytes.data() + 10);
  // Keeps offset - 14 from being negative, which ParseDib would take as the mark of a packed DIB.
  if (offset < 14 + 12) return CodecError::Corrupt;
  Bitmap b;
  // The file counts the offset from its own start, while ParseDib counts from after the 14-byte
  // file header: 54 becomes 40.
  CodecError e = ParseDib(bytes.subspan(14), offset - 14, b);
  if (e != CodecError::None) return e;
  out.frames.push_back({std::move(b), 0});
  return CodecError::None;
}

// The 54 bytes are the 14-byte file header plus a 40-byte info header, so a 2 x 2 picture takes 54
// + 16 = 70 bytes. At four bytes per pixel, rows need no padding.
CodecError EncodeBmp(const Bitmap& b, std::vector<uint8_t>& out) {
  const int w = b.Width(), h = b.Height();
  const uint32_t imageSize = static_cast<uint32_t>(w) * h * 4;
  out.clear();
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageSize);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  Put32(out, static_cast<uint32_t>(h));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);  // plain RGB
  Put32(out, imageSize);
  Put32(out, 3780);  // 96 dpi in pixels per metre
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  std::vector<uint8_t> bgra = b.ToStraightBgra();
  // The height was written as positive, which means bottom-up, so the last row has to go first.
  for (int y = h - 1; y >= 0; --y)
    out.insert(out.end(), bgra.begin() + static_cast<ptrdiff_t>(y) * w * 4,
               bgra.begin() + static_cast<ptrdiff_t>(y + 1) * w * 4);
  return CodecError::None;
}

}  // namespace detail
}  // namespace gdi
