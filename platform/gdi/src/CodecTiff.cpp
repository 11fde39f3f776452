// TIFF through libtiff with in-memory streams.
#include <tiffio.h>

#include <cstring>
#include <mutex>

#include "CodecImpl.h"

namespace gdi::detail {

namespace {

// A stream over caller-owned memory: with out set it grows that vector, otherwise it reads the
// span in. libtiff keeps only a pointer to it, so it must outlive the TIFF handle.
struct MemoryStream {
  std::vector<uint8_t>* out = nullptr;  // writing
  std::span<const uint8_t> in;          // reading
  toff_t pos = 0;
  toff_t Size() const { return out ? out->size() : in.size(); }
};

tsize_t Read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  // A seek may leave pos beyond the end; testing that first keeps the unsigned subtraction below
  // from wrapping.
  if (s->pos >= s->Size() || size <= 0) return 0;
  size_t n = std::min<size_t>(static_cast<size_t>(size), s->Size() - s->pos);
  // Reads also work on the vector being written, since libtiff may read back what it has already
  // put there.
  std::memcpy(buf, (s->out ? s->out->data() : s->in.data()) + s->pos, n);
  s->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t Write(thandle_t h, tdata_t buf, tsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  if (!s->out || size < 0) return -1;
  // Grows but never shrinks: with 8 bytes stored, writing 2 at position 4 overwrites in place.
  // After a seek past the end, resize fills the gap with zeros.
  if (s->pos + static_cast<size_t>(size) > s->out->size())
    s->out->resize(s->pos + static_cast<size_t>(size));
  std::memcpy(s->out->data() + s->pos, buf, static_cast<size_t>(size));
  s->pos += static_cast<size_t>(size);
  return size;
}

toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->Size() : 0;
  // toff_t is unsigned, so a negative offset arrives as a huge number and the wrapping addition
  // still lands on the intended position.
  s->pos = base + off;
  return s->pos;
}

// Nothing to release here: the stream and its memory belong to the function that opened the
// handle.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryStream*>(h)->Size(); }
// Returning 0 says that mapping is not available, so libtiff fetches the data through Read.
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

void Quiet(const char*, const char*, va_list) {}

void SilenceTiffOnce() {
  // The handlers are global to the process, so they are installed once, even if several threads
  // decode or encode at the same time.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
  });
}

}  // namespace

CodecError DecodeTiff(std::span<const uint8_t> bytes, DecodedImage& out) {
  SilenceTiffOnce();
  MemoryStream s;
  s.in = bytes;
  // No single allocation of the library (strips, tiles, tables) may exceed
  // the bound either: their sizes come from the file too.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return CodecError::Corrupt;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedBytes));
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &s, Read, Write, Seek, Close, Size, Map, Unmap,
                                options);
  TIFFOpenOptionsFree(options);
  if (!tif) return CodecError::Corrupt;
  // TIFFGetField leaves its argument alone when the tag is absent, so the zeros make a missing
  // size fail the check below.
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) {
    TIFFClose(tif);
    return CodecError::Corrupt;
  }
  // Must come before the raster is allocated, because w and h are whatever the file claims.
  if (!SizeAllowed(w, h)) {
    TIFFClose(tif);
    return CodecError::TooLarge;
  }
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // Asks for the top row first, as the bitmap needs; libtiff's plain call would put the bottom row
  // first. The final 0 lets it carry on after a read error where it can.
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    TIFFClose(tif);
    return CodecError::Corrupt;
  }
  TIFFClose(tif);
  std::vector<uint8_t> bgra(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    bgra[i * 4] = TIFFGetB(p);
    bgra[i * 4 + 1] = TIFFGetG(p);
    bgra[i * 4 + 2] = TIFFGetR(p);
    bgra[i * 4 + 3] = TIFFGetA(p);
  }
  // libtiff hands back premultiplied colour for associated alpha; straighten.
  for (size_t i = 0; i < raster.size(); ++i) {
    // Alpha 128 with colour 64 gives 64 * 255 / 128 = 127. Alpha 0 would divide by zero and 255
    // changes nothing; the cap covers colour larger than its alpha.
    uint8_t a = bgra[i * 4 + 3];
    if (a != 0 && a != 255)
      for (int c = 0; c < 3; ++c)
        bgra[i * 4 + c] = static_cast<uint8_t>(std::min(255, bgra[i * 4 + c] * 255 / a));
  }
  out.frames.push_back({Bitmap::FromStraightBgra(static_cast<int>(w), static_cast<int>(h),
                                                 bgra.data(), static_cast<int>(w) * 4),
                        0});
  return CodecError::None;
}

CodecError EncodeTiff(const Bitmap& b, std::vector<uint8_t>& out) {
  SilenceTiffOnce();
  out.clear();
  MemoryStream s;
  s.out = &out;
  TIFF* tif = TIFFClientOpen("memory", "w", &s, Read, Write, Seek, Close, Size, Map, Unmap);
  if (!tif) return CodecError::EncodeFailed;
  const uint32_t w = static_cast<uint32_t>(b.Width()), h = static_cast<uint32_t>(b.Height());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Declares the fourth sample as alpha not multiplied into the colour, matching the straight
  // pixels written below.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  // The default strip size is worked out from the width, sample and bit fields, so those must be
  // set first.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> bgra = b.ToStraightBgra();
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  bool ok = true;
  for (uint32_t y = 0; ok && y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
      row[x * 4] = p[2];
      row[x * 4 + 1] = p[1];
      row[x * 4 + 2] = p[0];
      row[x * 4 + 3] = p[3];
    }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  // Closing flushes the last strip and writes the directory through Write, so out is complete only
  // after this call.
  TIFFClose(tif);
  if (!ok || out.empty()) {
    out.clear();
    return CodecError::EncodeFailed;
  }
  return CodecError::None;
}

}  // namespace gdi::detail
