// JPEG 2000: files written by OpenJPEG's own tool are read, what the codec
// writes is compact and reads back, and sizes a file claims are checked
// before its pixels are decoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gdi/Codec.h"

using namespace gdi;
namespace fs = std::filesystem;

namespace {

// A 40 x 30 picture of four flat quarters.
uint32_t QuarterColour(int x, int y) {
  if (y < 15) return x < 20 ? 0xFFFF0000u : 0xFF00C000u;
  return x < 20 ? 0xFF0000FFu : 0xFFFFFFFFu;
}

fs::path TestFolder() {
  fs::path dir = fs::temp_directory_path() / ("qv-jp2-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture made by opj_compress from a PPM written here, in `suffix`'s
// form (".jp2" boxes or a bare ".j2k" code stream).
std::vector<uint8_t> MadeByOpenJpegTool(const std::string& suffix) {
  const fs::path dir = TestFolder();
  const fs::path ppm = dir / "quarters.ppm", made = dir / ("quarters" + suffix);
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n40 30\n255\n";
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t c = QuarterColour(x, y);
        out.put(static_cast<char>(c >> 16))
            .put(static_cast<char>(c >> 8))
            .put(static_cast<char>(c));
      }
  }
  const std::string command =
      "opj_compress -i '" + ppm.string() + "' -o '" + made.string() + "' -n 3 > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<uint8_t> bytes = ReadAll(made);
  fs::remove_all(dir);
  return bytes;
}

void ExpectQuarters(const Bitmap& got) {
  ASSERT_EQ(got.Width(), 40);
  ASSERT_EQ(got.Height(), 30);
  // opj_compress keeps every pixel by default.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(got.GetPixel(x, y), QuarterColour(x, y)) << x << "," << y;
}

Bitmap Photo(int w, int h) {
  // Smooth gradients with a little texture: what a lossy coder is made for.
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = static_cast<uint32_t>(x * 255 / w);
      const uint32_t g = static_cast<uint32_t>(y * 255 / h);
      const uint32_t bl = static_cast<uint32_t>(((x ^ y) & 15) * 8 + 64);
      b.SetPixel(x, y, 0xFF000000u | r << 16 | g << 8 | bl);
    }
  return b;
}

}  // namespace

TEST(Jpeg2000, FilesAndCodeStreamsOfOpenJpegsToolAreRead) {
  for (const char* suffix : {".jp2", ".j2k"}) {
    SCOPED_TRACE(suffix);
    const std::vector<uint8_t> bytes = MadeByOpenJpegTool(suffix);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(SniffImageFormat(bytes), ImageFormat::Jpeg2000);
    DecodedImage out;
    ASSERT_EQ(DecodeImage(bytes, out), CodecError::None);
    EXPECT_EQ(out.format, ImageFormat::Jpeg2000);
    ASSERT_EQ(out.frames.size(), 1u);
    ExpectQuarters(out.frames[0].bitmap);
  }
}

TEST(Jpeg2000, TheRateSetsTheSizeAndTheFullRateKeepsEveryPixel) {
  const Bitmap photo = Photo(256, 192);
  const double raw = 256.0 * 192 * 3;
  std::vector<uint8_t> exact, packed;
  ASSERT_EQ(EncodeJpeg2000(photo, 100, exact), CodecError::None);
  ASSERT_EQ(EncodeJpeg2000(photo, 6.18f, packed), CodecError::None);
  // About 6.18 % of the raw pixels, the boxes around the stream included.
  EXPECT_LT(packed.size(), raw * 0.0618 * 1.1);
  EXPECT_GT(packed.size(), raw * 0.0618 * 0.5);
  EXPECT_LT(packed.size(), exact.size());
  DecodedImage lossless, lossy;
  ASSERT_EQ(DecodeImage(exact, lossless), CodecError::None);
  ASSERT_EQ(DecodeImage(packed, lossy), CodecError::None);
  const Bitmap& a = lossless.frames[0].bitmap;
  const Bitmap& b = lossy.frames[0].bitmap;
  ASSERT_EQ(b.Width(), 256);
  ASSERT_EQ(b.Height(), 192);
  long long error = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(a.GetPixel(x, y), photo.GetPixel(x, y));
      const uint32_t p = photo.GetPixel(x, y), q = b.GetPixel(x, y);
      for (int s = 0; s < 24; s += 8) error += std::abs(int((p >> s) & 255) - int((q >> s) & 255));
    }
  EXPECT_LT(error / (256.0 * 192 * 3), 6.0);  // mean error per channel
}

TEST(Jpeg2000, SizesAreCheckedBeforeThePixelsAreDecoded) {
  // A code stream's image and tile size marker follows its first marker:
  // FF4F FF51, length, capabilities, then width and height (32 bits each).
  auto claim = [](std::vector<uint8_t> stream, uint32_t w, uint32_t h) {
    for (int i = 0; i < 4; ++i) {
      stream[8 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
      stream[12 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
      stream[24 + i] = stream[8 + i];  // one tile over the whole picture
      stream[28 + i] = stream[12 + i];
    }
    return stream;
  };
  std::vector<uint8_t> jp2;
  Bitmap withAlpha(37, 23);
  withAlpha.Fill(0x80336699);
  ASSERT_EQ(EncodeJpeg2000(withAlpha, 100, jp2), CodecError::None);
  // The code stream of the JP2 file: behind its "jp2c" box header.
  std::vector<uint8_t> stream;
  for (size_t i = 4; i + 4 < jp2.size(); ++i)
    if (std::string_view(reinterpret_cast<const char*>(&jp2[i]), 4) == "jp2c") {
      stream.assign(jp2.begin() + static_cast<long>(i) + 4, jp2.end());
      break;
    }
  ASSERT_GT(stream.size(), 40u);
  ASSERT_EQ(SniffImageFormat(stream), ImageFormat::Jpeg2000);
  DecodedImage out;
  ASSERT_EQ(DecodeImage(stream, out), CodecError::None);
  EXPECT_EQ(out.frames[0].bitmap.GetPixel(5, 5) >> 24, 0x80u);  // transparency kept
  EXPECT_EQ(DecodeImage(claim(stream, 100000, 100000), out), CodecError::TooLarge);
  // Within the picture bound, but four components of 32-bit samples are not.
  EXPECT_EQ(DecodeImage(claim(stream, 3000, 3000), out), CodecError::TooLarge);
  EXPECT_TRUE(out.frames.empty());
  EXPECT_EQ(DecodeImage(claim(stream, 0, 0), out), CodecError::Corrupt);
  // A picture of many tiles: the decoder would set every one up first.
  std::vector<uint8_t> tiles = claim(stream, 2000, 2000);
  tiles[24] = tiles[25] = tiles[26] = tiles[28] = tiles[29] = tiles[30] = 0;
  tiles[27] = tiles[31] = 16;  // 16 x 16 pixels each: 125 x 125 of them
  EXPECT_EQ(DecodeImage(tiles, out), CodecError::Unsupported);
  std::vector<uint8_t> components = stream;
  components[40] = 0x40;  // 16384 components
  EXPECT_EQ(DecodeImage(components, out), CodecError::Unsupported);
}
