// JPEG 2000 through OpenJPEG: JP2 files and bare code streams are read,
// JP2 files are written. OpenJPEG reads and writes through callbacks; here
// they work on memory.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "CodecImpl.h"

namespace gdi::detail {

namespace {

constexpr std::string_view kJp2Signature("\0\0\0\x0CjP  \r\n\x87\n", 12);
// Pictures are cut into tiles of 128 x 128 pixels and more: a 4096 x 4096
// picture in 1024 of them.
constexpr int64_t kMaxTiles = 1024;

// Bytes read from a span.
struct ReadCursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<ReadCursor*>(user);
  const size_t left = c->bytes.size() - c->at;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);  // the end, as OpenJPEG expects it
  const size_t n = std::min<size_t>(count, left);
  std::memcpy(buffer, c->bytes.data() + c->at, n);
  c->at += n;
  return n;
}

OPJ_OFF_T SkipRead(OPJ_OFF_T count, void* user) {
  auto* c = static_cast<ReadCursor*>(user);
  if (count < 0) {
    const size_t back = std::min<size_t>(static_cast<size_t>(-count), c->at);
    c->at -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(count), c->bytes.size() - c->at);
  c->at += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekRead(OPJ_OFF_T to, void* user) {
  auto* c = static_cast<ReadCursor*>(user);
  if (to < 0 || static_cast<uint64_t>(to) > c->bytes.size()) return OPJ_FALSE;
  c->at = static_cast<size_t>(to);
  return OPJ_TRUE;
}

// Bytes written into a vector; the JP2 writer seeks back to fill in box
// lengths.
struct WriteCursor {
  std::vector<uint8_t>* out;
  size_t at = 0;
};

OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<WriteCursor*>(user);
  if (c->out->size() < c->at + count) c->out->resize(c->at + count);
  std::memcpy(c->out->data() + c->at, buffer, count);
  c->at += count;
  return count;
}

OPJ_OFF_T SkipWrite(OPJ_OFF_T count, void* user) {
  auto* c = static_cast<WriteCursor*>(user);
  if (count < 0 && static_cast<size_t>(-count) > c->at) return -1;
  c->at = static_cast<size_t>(static_cast<OPJ_OFF_T>(c->at) + count);
  if (c->out->size() < c->at) c->out->resize(c->at);
  return count;
}

OPJ_BOOL SeekWrite(OPJ_OFF_T to, void* user) {
  auto* c = static_cast<WriteCursor*>(user);
  if (to < 0) return OPJ_FALSE;
  c->at = static_cast<size_t>(to);
  if (c->out->size() < c->at) c->out->resize(c->at);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec) {
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_info_handler(codec, Quiet, nullptr);
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

uint32_t CeilDiv(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((uint64_t(a) + b - 1) / b);
}

// One component's sample at a pixel of the picture, scaled to 8 bits.
struct Channel {
  const opj_image_comp_t* comp;
  int Sample(uint32_t px, uint32_t py) const {
    // Components may be subsampled: pixel (px, py) lies in sample
    // (px / dx, py / dy) of the grid, counted from the component's origin.
    uint32_t sx = std::min(px / comp->dx, comp->w - 1);
    uint32_t sy = std::min(py / comp->dy, comp->h - 1);
    int v = comp->data[static_cast<size_t>(sy) * comp->w + sx];
    if (comp->sgnd) v += 1 << (comp->prec - 1);
    if (comp->prec > 8)
      v >>= comp->prec - 8;
    else if (comp->prec < 8)
      v = v * 255 / ((1 << comp->prec) - 1);
    return std::clamp(v, 0, 255);
  }
};

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Where the code stream starts: at once for a bare one, else in the JP2
// file's "jp2c" box. Npos when there is none.
size_t CodeStreamStart(std::span<const uint8_t> bytes, bool jp2) {
  if (!jp2) return 0;
  size_t at = 0;
  while (bytes.size() - at >= 8) {
    uint64_t length = Be32(bytes, at);
    size_t header = 8;
    if (length == 1) {  // a 64-bit length follows the type
      if (bytes.size() - at < 16) return std::string_view::npos;
      length = uint64_t(Be32(bytes, at + 8)) << 32 | Be32(bytes, at + 12);
      header = 16;
    }
    if (std::memcmp(bytes.data() + at + 4, "jp2c", 4) == 0) return at + header;
    if (length == 0 || length < header || length > bytes.size() - at) return std::string_view::npos;
    at += static_cast<size_t>(length);
  }
  return std::string_view::npos;
}

// OpenJPEG sets up every tile and component a code stream's size marker
// claims while it reads the header, before any size can be checked: a few
// bytes could claim millions of tiles. The marker is read here first.
CodecError CheckSizeMarker(std::span<const uint8_t> bytes, bool jp2) {
  const size_t at = CodeStreamStart(bytes, jp2);
  // SOC, then SIZ: length, capabilities, eight 32-bit sizes, components.
  if (at == std::string_view::npos || bytes.size() < at + 42 || bytes[at] != 0xFF ||
      bytes[at + 1] != 0x4F || bytes[at + 2] != 0xFF || bytes[at + 3] != 0x51)
    return CodecError::Corrupt;
  const uint32_t x = Be32(bytes, at + 8), y = Be32(bytes, at + 12);
  const uint32_t x0 = Be32(bytes, at + 16), y0 = Be32(bytes, at + 20);
  const uint32_t tileW = Be32(bytes, at + 24), tileH = Be32(bytes, at + 28);
  const uint32_t tileX0 = Be32(bytes, at + 32), tileY0 = Be32(bytes, at + 36);
  const uint32_t components = uint32_t(bytes[at + 40]) << 8 | bytes[at + 41];
  if (x <= x0 || y <= y0 || tileW == 0 || tileH == 0 || tileX0 > x0 || tileY0 > y0)
    return CodecError::Corrupt;
  if (!SizeAllowed(int64_t(x) - x0, int64_t(y) - y0)) return CodecError::TooLarge;
  if (components < 1 || components > 4) return CodecError::Unsupported;
  const int64_t tiles =
      ((int64_t(x) - tileX0 + tileW - 1) / tileW) * ((int64_t(y) - tileY0 + tileH - 1) / tileH);
  if (tiles > kMaxTiles) return CodecError::Unsupported;
  return CodecError::None;
}

}  // namespace

CodecError DecodeJpeg2000(std::span<const uint8_t> bytes, DecodedImage& out) {
  const bool jp2 = bytes.size() >= kJp2Signature.size() &&
                   std::memcmp(bytes.data(), kJp2Signature.data(), kJp2Signature.size()) == 0;
  if (const CodecError e = CheckSizeMarker(bytes, jp2); e != CodecError::None) return e;
  CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return CodecError::Corrupt;
  SilenceCodec(codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return CodecError::Corrupt;

  ReadCursor cursor{bytes};
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return CodecError::Corrupt;
  opj_stream_set_user_data(stream.get(), &cursor, nullptr);
  opj_stream_set_user_data_length(stream.get(), bytes.size());
  opj_stream_set_read_function(stream.get(), ReadBytes);
  opj_stream_set_skip_function(stream.get(), SkipRead);
  opj_stream_set_seek_function(stream.get(), SeekRead);

  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header) || !header) {
    opj_image_destroy(header);
    return CodecError::Corrupt;
  }
  ImagePtr image(header);
  if (image->x1 <= image->x0 || image->y1 <= image->y0) return CodecError::Corrupt;
  const uint32_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  if (!SizeAllowed(width, height)) return CodecError::TooLarge;
  if (image->numcomps < 1 || image->numcomps > 4) return CodecError::Unsupported;
  // The decoder keeps every component as 32-bit samples: together they are
  // held to the same bound as the decoded picture.
  int64_t samples = 0;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    if (c.dx == 0 || c.dy == 0 || c.prec < 1 || c.prec > 16) return CodecError::Unsupported;
    samples += int64_t(CeilDiv(width, c.dx)) * CeilDiv(height, c.dy);
  }
  if (samples * 4 > kMaxDecodedBytes) return CodecError::TooLarge;
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return CodecError::Corrupt;

  const uint32_t n = image->numcomps;
  for (uint32_t i = 0; i < n; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    if (!c.data || c.w == 0 || c.h == 0) return CodecError::Corrupt;
  }
  const bool grey = n < 3;
  const bool hasAlpha = n == 2 || n == 4;
  const bool ycc = image->color_space == OPJ_CLRSPC_SYCC && !grey;
  if (image->color_space == OPJ_CLRSPC_CMYK || image->color_space == OPJ_CLRSPC_EYCC)
    return CodecError::Unsupported;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      int r, g, b;
      if (grey) {
        r = g = b = Channel{&image->comps[0]}.Sample(x, y);
      } else {
        r = Channel{&image->comps[0]}.Sample(x, y);
        g = Channel{&image->comps[1]}.Sample(x, y);
        b = Channel{&image->comps[2]}.Sample(x, y);
        if (ycc) {
          const double cb = g - 128.0, cr = b - 128.0, luma = r;
          r = static_cast<int>(std::lround(luma + 1.402 * cr));
          g = static_cast<int>(std::lround(luma - 0.344136 * cb - 0.714136 * cr));
          b = static_cast<int>(std::lround(luma + 1.772 * cb));
        }
      }
      p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      p[3] = hasAlpha ? static_cast<uint8_t>(Channel{&image->comps[n - 1]}.Sample(x, y)) : 255;
    }
  }
  // The decoder's samples go before the bitmap is made: at most two copies of
  // the picture are held at any time.
  image.reset();
  stream.reset();
  codec.reset();
  out.frames.push_back({Bitmap::FromStraightBgra(static_cast<int>(width), static_cast<int>(height),
                                                 pixels.data(), static_cast<int>(width) * 4),
                        0});
  return CodecError::None;
}

}  // namespace gdi::detail

namespace gdi {

CodecError EncodeJpeg2000(const Bitmap& bitmap, float ratePercent, std::vector<uint8_t>& out) {
  using namespace detail;
  out.clear();
  if (bitmap.IsNull() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
    return CodecError::EncodeFailed;
  const uint32_t width = static_cast<uint32_t>(bitmap.Width());
  const uint32_t height = static_cast<uint32_t>(bitmap.Height());
  const std::vector<uint8_t> bgra = bitmap.ToStraightBgra();
  bool opaque = true;
  for (size_t i = 3; i < bgra.size() && opaque; i += 4) opaque = bgra[i] == 255;
  const uint32_t n = opaque ? 3 : 4;

  opj_image_cmptparm_t parts[4];
  std::memset(parts, 0, sizeof parts);
  for (uint32_t i = 0; i < n; ++i) {
    parts[i].dx = parts[i].dy = 1;
    parts[i].w = width;
    parts[i].h = height;
    parts[i].prec = 8;
  }
  ImagePtr image(opj_image_create(n, parts, OPJ_CLRSPC_SRGB));
  if (!image) return CodecError::EncodeFailed;
  image->x0 = image->y0 = 0;
  image->x1 = width;
  image->y1 = height;
  if (n == 4) image->comps[3].alpha = 1;
  for (size_t i = 0, count = static_cast<size_t>(width) * height; i < count; ++i) {
    image->comps[0].data[i] = bgra[i * 4 + 2];
    image->comps[1].data[i] = bgra[i * 4 + 1];
    image->comps[2].data[i] = bgra[i * 4];
    if (n == 4) image->comps[3].data[i] = bgra[i * 4 + 3];
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  const bool exact = ratePercent <= 0 || ratePercent >= 100 || !std::isfinite(ratePercent);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = exact ? 0 : 100.0f / ratePercent;  // 0: no loss
  parameters.irreversible = exact ? 0 : 1;
  parameters.tcp_mct = 1;
  // Every resolution level halves the picture; a small picture has fewer.
  const uint32_t shorter = std::min(width, height);
  while (parameters.numresolution > 1 && (1u << (parameters.numresolution - 1)) > shorter)
    --parameters.numresolution;

  CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) return CodecError::EncodeFailed;
  SilenceCodec(codec.get());
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return CodecError::EncodeFailed;
  // A screen capture takes the encoder most of a second on one core; it
  // shares the code blocks out to a few.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  opj_codec_set_threads(codec.get(), threads);
  WriteCursor cursor{&out};
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return CodecError::EncodeFailed;
  opj_stream_set_user_data(stream.get(), &cursor, nullptr);
  opj_stream_set_write_function(stream.get(), WriteBytes);
  opj_stream_set_skip_function(stream.get(), SkipWrite);
  opj_stream_set_seek_function(stream.get(), SeekWrite);
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
    out.clear();
    return CodecError::EncodeFailed;
  }
  stream.reset();  // flushes what the stream still buffers
  return out.empty() ? CodecError::EncodeFailed : CodecError::None;
}

}  // namespace gdi
