// GIF through giflib: every frame is composed onto the logical screen with
// its disposal method, as viewers show it. Records are read one by one so
// that each image's size is checked before its raster is allocated.
#include <gif_lib.h>

#include <cstring>
#include <map>

#include "CodecImpl.h"

namespace gdi::detail {

namespace {

struct MemoryReader {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

int ReadGif(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(len, 0)), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int WriteGif(GifFileType* gif, const GifByteType* buf, int len) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buf, buf + len);
  return len;
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

}  // namespace

// The frames are the only picture-sized buffers: each is composed on a copy
// of the one before (with that one's disposal applied), rows are read one at
// a time, and the state to restore after a "restore previous" frame is
// counted with the frames, so what one picture costs stays within
// kMaxTotalDecodedBytes (beside one row of at most kMaxImageDimension bytes).
CodecError DecodeGif(std::span<const uint8_t> bytes, DecodedImage& out) {
  MemoryReader reader{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, ReadGif, &err);
  if (!gif) return CodecError::Corrupt;
  GifCloser closer{gif};
  const int sw = gif->SWidth, sh = gif->SHeight;
  if (!SizeAllowed(sw, sh)) return sw <= 0 || sh <= 0 ? CodecError::Corrupt : CodecError::TooLarge;
  const int64_t screenPixels = static_cast<int64_t>(sw) * sh;

  // The screen as the next frame starts from; empty until the first frame,
  // then the last frame's bitmap with its disposal still to apply.
  struct Disposal {
    int mode = DISPOSAL_UNSPECIFIED;
    int left = 0, top = 0, width = 0, height = 0;
  } lastDisposal;
  Bitmap restore;  // the screen before a "restore previous" frame
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  int64_t totalPixels = 0;
  std::vector<GifByteType> row;
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) != GIF_OK)
      return out.frames.empty() ? CodecError::Corrupt : CodecError::None;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return CodecError::Corrupt;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
        DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return CodecError::Corrupt;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) return CodecError::Corrupt;
      const GifImageDesc& d = gif->Image;
      if (d.Width <= 0 || d.Height <= 0) return CodecError::Corrupt;
      if (!SizeAllowed(d.Width, d.Height)) return CodecError::TooLarge;
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      if (!map) return CodecError::Corrupt;
      // Each frame is a whole screen; so is the state a "restore previous"
      // frame keeps, unless one is kept already.
      const bool keepsRestore = gcb.DisposalMode == DISPOSE_PREVIOUS && restore.Width() == 0;
      totalPixels += screenPixels + (keepsRestore ? screenPixels : 0);
      if (totalPixels > kMaxTotalPixels) return CodecError::TooLarge;

      Bitmap frame(sw, sh);
      uint8_t* const pixels = frame.Data();
      const int stride = frame.Stride();
      if (!out.frames.empty()) {
        const Bitmap& last = out.frames.back().bitmap;
        if (lastDisposal.mode == DISPOSE_PREVIOUS && restore.Width() != 0) {
          std::memcpy(pixels, restore.Data(), static_cast<size_t>(stride) * sh);
        } else {
          std::memcpy(pixels, last.Data(), static_cast<size_t>(stride) * sh);
          if (lastDisposal.mode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, lastDisposal.top);
                 y < std::min(sh, lastDisposal.top + lastDisposal.height); ++y) {
              const int x0 = std::max(0, lastDisposal.left);
              const int x1 = std::min(sw, lastDisposal.left + lastDisposal.width);
              if (x1 > x0)
                std::memset(pixels + static_cast<size_t>(y) * stride + x0 * 4, 0,
                            static_cast<size_t>(x1 - x0) * 4);
            }
          }
        }
      }
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        if (restore.Width() == 0) restore = Bitmap(sw, sh);
        std::memcpy(restore.Data(), pixels, static_cast<size_t>(stride) * sh);
      }

      // One row at a time, composed as it comes (interlaced rows in the
      // order of their passes).
      row.resize(static_cast<size_t>(d.Width));
      const auto composeRow = [&](int y) {
        const int cy = d.Top + y;
        if (cy < 0 || cy >= sh) return;
        for (int x = 0; x < d.Width; ++x) {
          const int cx = d.Left + x;
          if (cx < 0 || cx >= sw) continue;
          const int index = row[static_cast<size_t>(x)];
          if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          // Opaque, so already premultiplied.
          const uint32_t p =
              0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
          std::memcpy(pixels + static_cast<size_t>(cy) * stride + cx * 4, &p, 4);
        }
      };
      if (d.Interlace) {
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
            if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) return CodecError::Corrupt;
            composeRow(y);
          }
      } else {
        for (int y = 0; y < d.Height; ++y) {
          if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) return CodecError::Corrupt;
          composeRow(y);
        }
      }
      frame.MarkDirty();
      out.frames.push_back({std::move(frame), gcb.DelayTime * 10});
      lastDisposal = {gcb.DisposalMode, d.Left, d.Top, d.Width, d.Height};
      gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
  } while (type != TERMINATE_RECORD_TYPE);
  return out.frames.empty() ? CodecError::Corrupt : CodecError::None;
}

CodecError EncodeGif(const Bitmap& b, std::vector<uint8_t>& out) {
  const int w = b.Width(), h = b.Height();
  if (w > 65535 || h > 65535) return CodecError::TooLarge;
  std::vector<uint8_t> bgra = b.ToStraightBgra();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<GifByteType> r(n), g(n), bl(n), indices(n);
  bool hasTransparent = false;
  for (size_t i = 0; i < n; ++i) {
    bl[i] = bgra[i * 4];
    g[i] = bgra[i * 4 + 1];
    r[i] = bgra[i * 4 + 2];
    if (bgra[i * 4 + 3] < 128) hasTransparent = true;
  }
  // One palette entry is kept for transparency when the picture needs it.
  const int maxColors = hasTransparent ? 255 : 256;
  std::vector<GifColorType> palette(256);
  int colors = 0;
  // Pictures with few colours keep them exactly; others are quantised.
  std::map<uint32_t, int> exact;
  for (size_t i = 0; i < n && static_cast<int>(exact.size()) <= maxColors; ++i) {
    if (bgra[i * 4 + 3] < 128) continue;
    uint32_t key = (uint32_t(r[i]) << 16) | (uint32_t(g[i]) << 8) | bl[i];
    auto [it, added] = exact.emplace(key, static_cast<int>(exact.size()));
    if (added && it->second < 256)
      palette[static_cast<size_t>(it->second)] = GifColorType{r[i], g[i], bl[i]};
    indices[i] = static_cast<GifByteType>(it->second & 0xFF);
  }
  if (static_cast<int>(exact.size()) <= maxColors) {
    colors = std::max<int>(1, static_cast<int>(exact.size()));
  } else {
    colors = hasTransparent ? 128 : 256;
    if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &colors, r.data(),
                          g.data(), bl.data(), indices.data(), palette.data()) != GIF_OK)
      return CodecError::EncodeFailed;
  }
  int transparentIndex = NO_TRANSPARENT_COLOR;
  if (hasTransparent) {
    transparentIndex = colors;
    palette[static_cast<size_t>(colors)] = GifColorType{0, 0, 0};
    ++colors;
    for (size_t i = 0; i < n; ++i)
      if (bgra[i * 4 + 3] < 128) indices[i] = static_cast<GifByteType>(transparentIndex);
  }
  int bits = 1;
  while ((1 << bits) < colors) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) return CodecError::EncodeFailed;
  for (int i = 0; i < (1 << bits); ++i)
    map->Colors[i] = i < colors ? palette[static_cast<size_t>(i)] : GifColorType{0, 0, 0};
  out.clear();
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteGif, &err);
  if (!gif) {
    GifFreeMapObject(map);
    return CodecError::EncodeFailed;
  }
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK;
  if (ok && hasTransparent) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y)
    ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * w], w) == GIF_OK;
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) {
    out.clear();
    return CodecError::EncodeFailed;
  }
  return CodecError::None;
}

}  // namespace gdi::detail
