// A picture file of a few bytes can claim any size. Each decoder is given
// tiny pictures whose headers claim huge dimensions: every one must be
// refused as too large before a pixel buffer is allocated, so the process's
// peak memory stays within the decoded-size bound above what it was before.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gdi/Codec.h"

using namespace gdi;

namespace {

void Put16BE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}
void Put32BE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}
void Put16LE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32LE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
uint16_t Get16LE(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint16_t>(v[at] | (v[at + 1] << 8));
}
uint32_t Get32LE(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}

std::vector<uint8_t> Encoded(ImageFormat format) {
  Bitmap small(8, 8);
  small.Fill(0xFF336699);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeImage(small, format, 90, bytes), CodecError::None);
  return bytes;
}

std::vector<uint8_t> Png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> png = Encoded(ImageFormat::Png);
  Put32BE(png, 16, w);  // IHDR width and height
  Put32BE(png, 20, h);
  uint32_t crc = 0xFFFFFFFFu;  // the header's checksum, so that only the size is wrong
  for (size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  Put32BE(png, 29, ~crc);
  return png;
}

// Baseline or progressive, with the start-of-frame's height and width set.
std::vector<uint8_t> Jpeg(uint32_t w, uint32_t h, bool progressive) {
  std::vector<uint8_t> rgb(8 * 8 * 3, 0x80);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Full-size colour planes: the most coefficients a progressive picture keeps.
  for (int c = 0; c < 3; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + cinfo.next_scanline * 8 * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpg(buffer, buffer + size);
  std::free(buffer);
  const uint8_t marker = progressive ? 0xC2 : 0xC0;
  for (size_t i = 2; i + 9 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == marker) {
      Put16BE(jpg, i + 5, h);
      Put16BE(jpg, i + 7, w);
      break;
    }
  return jpg;
}

std::vector<uint8_t> Gif(uint32_t w, uint32_t h, bool imageToo) {
  std::vector<uint8_t> gif = Encoded(ImageFormat::Gif);
  Put16LE(gif, 6, w);  // logical screen
  Put16LE(gif, 8, h);
  if (imageToo) {
    for (size_t i = 13; i + 9 < gif.size(); ++i)
      if (gif[i] == 0x2C && Get16LE(gif, i + 5) == 8 && Get16LE(gif, i + 7) == 8) {
        Put16LE(gif, i + 5, w);  // the image descriptor
        Put16LE(gif, i + 7, h);
        break;
      }
  }
  return gif;
}

std::vector<uint8_t> Bmp(uint32_t w, uint32_t h) {
  std::vector<uint8_t> bmp = Encoded(ImageFormat::Bmp);
  Put32LE(bmp, 18, w);
  Put32LE(bmp, 22, h);
  return bmp;
}

// The first directory's width and length entries rewritten in place.
std::vector<uint8_t> Tiff(uint32_t w, uint32_t h) {
  std::vector<uint8_t> tif = Encoded(ImageFormat::Tiff);
  EXPECT_EQ(tif[0], 'I');
  const uint32_t ifd = Get32LE(tif, 4);
  const uint16_t count = Get16LE(tif, ifd);
  for (uint16_t k = 0; k < count; ++k) {
    const size_t entry = ifd + 2 + 12u * k;
    const uint16_t tag = Get16LE(tif, entry);
    if (tag != 256 && tag != 257) continue;
    const uint32_t value = tag == 256 ? w : h;
    if (Get16LE(tif, entry + 2) == 3) {  // SHORT
      Put16LE(tif, entry + 8, value);
    } else {
      Put32LE(tif, entry + 8, value);
    }
  }
  return tif;
}

// The lossy frame header's 14-bit width and height.
std::vector<uint8_t> Webp(uint32_t w, uint32_t h) {
  std::vector<uint8_t> webp = Encoded(ImageFormat::Webp);
  EXPECT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
  Put16LE(webp, 26, w);
  Put16LE(webp, 28, h);
  return webp;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct HugeCase {
  std::string name;
  std::function<std::vector<uint8_t>()> make;
};

}  // namespace

TEST(CodecBound, TinyPicturesWithHugeDimensionsAreRefusedCheaply) {
  const std::vector<HugeCase> cases = {
      {"png 8192x8192", [] { return Png(8192, 8192); }},
      {"png 4097x4096", [] { return Png(4097, 4096); }},
      {"png 100000x100000", [] { return Png(100000, 100000); }},
      {"jpeg 8192x8192", [] { return Jpeg(8192, 8192, false); }},
      {"jpeg 65500x65500", [] { return Jpeg(65500, 65500, false); }},
      {"progressive jpeg 4000x4000", [] { return Jpeg(4000, 4000, true); }},
      {"gif screen 8192x8192", [] { return Gif(8192, 8192, false); }},
      {"gif screen and image 8192x8192", [] { return Gif(8192, 8192, true); }},
      {"gif 65535x65535", [] { return Gif(65535, 65535, true); }},
      {"webp 8192x8192", [] { return Webp(8192, 8192); }},
      {"webp 16383x16383", [] { return Webp(16383, 16383); }},
      {"tiff 8192x8192", [] { return Tiff(8192, 8192); }},
      {"tiff 100000x100000", [] { return Tiff(100000, 100000); }},
      {"bmp 8192x8192", [] { return Bmp(8192, 8192); }},
      {"bmp 5000x5000", [] { return Bmp(5000, 5000); }},
  };
  // The pictures are made first: only decoding is measured.
  std::vector<std::vector<uint8_t>> pictures;
  for (const HugeCase& c : cases) pictures.push_back(c.make());
  const long start = PeakRssKiB();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name + " (" + std::to_string(pictures[i].size()) + " bytes)");
    ASSERT_LT(pictures[i].size(), 1024u);
    DecodedImage out;
    const CodecError e = DecodeImage(pictures[i], out);
    EXPECT_EQ(e, CodecError::TooLarge) << CodecErrorText(e);
    EXPECT_TRUE(out.frames.empty());
    EXPECT_LT(PeakRssKiB() - start, kMaxDecodedBytes / 1024) << "peak memory after decoding";
  }
  EXPECT_STREQ(CodecErrorText(CodecError::TooLarge),
               "picture too large: its pixels would take more than 64 MiB");
}

namespace {

// An animation of `frames` frames of 1 x 1 pixel on a `side` x `side`
// screen: each decoded frame is the whole screen.
std::vector<uint8_t> TinyFramesOnALargeScreen(int side, int frames) {
  std::vector<uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* g, const GifByteType* b, int n) {
        auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
        v->insert(v->end(), b, b + n);
        return n;
      },
      &err);
  EXPECT_NE(gif, nullptr);
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, side, side, 1, 0, map);
  GifByteType pixel = 1;
  for (int i = 0; i < frames; ++i) {
    EGifPutImageDesc(gif, i % side, 0, 1, 1, false, nullptr);
    EGifPutLine(gif, &pixel, 1);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return bytes;
}

}  // namespace

// All frames together are bounded as one picture is: a few bytes per frame
// must not cost a whole screen each without end.
TEST(CodecBound, AnimationsWhoseFramesTogetherExceedTheBoundAreRefused) {
  constexpr int kSide = 1024;  // 4 MiB a frame
  const int fit = static_cast<int>(kMaxTotalDecodedBytes / (int64_t{kSide} * kSide * 4));
  DecodedImage out;
  const std::vector<uint8_t> within = TinyFramesOnALargeScreen(kSide, fit);
  ASSERT_EQ(DecodeImage(within, out), CodecError::None);
  EXPECT_EQ(out.frames.size(), static_cast<size_t>(fit));
  const std::vector<uint8_t> beyond = TinyFramesOnALargeScreen(kSide, fit + 1);
  EXPECT_LT(beyond.size(), 1024u);
  EXPECT_EQ(DecodeImage(beyond, out), CodecError::TooLarge);
  EXPECT_TRUE(out.frames.empty());
}

TEST(CodecBound, PicturesWithinTheBoundStillDecode) {
  // The largest allowed frame: 4096 x 4096.
  Bitmap large(4096, 4096);
  large.Fill(0xFF204060);
  for (ImageFormat format : {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Gif}) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EncodeImage(large, format, 90, bytes), CodecError::None);
    DecodedImage out;
    ASSERT_EQ(DecodeImage(bytes, out), CodecError::None);
    EXPECT_EQ(out.frames.at(0).bitmap.Width(), 4096);
    EXPECT_EQ(out.frames.at(0).bitmap.GetPixel(4095, 4095), 0xFF204060u);
  }
}

namespace {

// The process's resident memory and its peak since the last ResetPeak, in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

// A GIF of a few bytes claiming the largest allowed screen and image: what
// its decoding costs until it is refused (its data ends long before the
// image does), every buffer counted, stays within the bound of one frame.
TEST(CodecBound, AGifClaimingTheLargestPictureCostsNoMoreThanItsFrame) {
  const std::vector<uint8_t> gif = Gif(4096, 4096, true);
  ASSERT_LT(gif.size(), 128u);
  ResetPeak();
  const long before = StatusKiB("VmRSS");
  ASSERT_GT(before, 0);
  DecodedImage out;
  EXPECT_EQ(DecodeImage(gif, out), CodecError::Corrupt);
  EXPECT_TRUE(out.frames.empty());
  EXPECT_LE(StatusKiB("VmHWM") - before, kMaxDecodedBytes / 1024 + 1024)
      << "peak memory while decoding, KiB";
}
