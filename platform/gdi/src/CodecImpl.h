// The per-format codecs behind gdi/Codec.h.
#pragma once

#include "gdi/Codec.h"

namespace gdi::detail {

// Takes 64-bit sizes so that unsigned 32-bit header fields and differences of them arrive
// unwrapped; decoders ask before they allocate a picture's pixels.
bool SizeAllowed(int64_t w, int64_t h);

// Decoders append to out.frames and leave clearing it to the caller. A still picture adds one
// frame with delay 0, as PNG does.
CodecError DecodePng(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeGif(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeBmp(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeTiff(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeWebp(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeJpeg2000(std::span<const uint8_t> bytes, DecodedImage& out);
CodecError DecodeWmf(std::span<const uint8_t> bytes, DecodedImage& out);

// Encoders start from the bitmap's straight BGRA copy, not its premultiplied pixels, and replace
// what out held.
CodecError EncodePng(const Bitmap& b, std::vector<uint8_t>& out);
CodecError EncodeJpeg(const Bitmap& b, int quality, std::vector<uint8_t>& out);
CodecError EncodeGif(const Bitmap& b, std::vector<uint8_t>& out);
CodecError EncodeBmp(const Bitmap& b, std::vector<uint8_t>& out);
CodecError EncodeTiff(const Bitmap& b, std::vector<uint8_t>& out);
CodecError EncodeWebp(const Bitmap& b, int quality, std::vector<uint8_t>& out);

}  // namespace gdi::detail
