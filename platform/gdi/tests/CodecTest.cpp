// Picture codecs: round trips, animated GIF frames, corrupt and oversized
// input.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Golden.h"
#include "gdi/Codec.h"
#include "gdi/Plus.h"

using namespace gdi;

namespace {

// A picture with few colours, hard edges and some transparency.
Bitmap TestPicture(bool withAlpha) {
  Bitmap b(37, 23);  // odd sizes catch stride mistakes
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // The bands meet between columns 11 and 12, between 23 and 24, and between rows 15 and 16.
      // The round-trip test skips those neighbours for lossy formats, so moving a band means
      // changing its skip conditions too.
      uint32_t c = x < 12 ? 0xFFFF0000 : x < 24 ? 0xFF00A000 : 0xFF2040FF;
      if (y > 15) c = 0xFFFFFFFF;
      if (withAlpha && y < 4) c = 0x00000000;
      b.SetPixel(x, y, c);
    }
  return b;
}

struct RoundTrip {
  ImageFormat format;
  // Also chooses the input: when false, the picture has no transparent band and the final alpha
  // check is skipped, as for JPEG.
  bool alpha;     // the format keeps transparency
  // 0 asks for exact equality and also turns off the skipping of pixels beside colour edges.
  int tolerance;  // per channel
};

}  // namespace

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncoded) {
  const RoundTrip& c = GetParam();
  Bitmap in = TestPicture(c.alpha);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeImage(in, c.format, 90, bytes), CodecError::None);
  // DecodeImage is given no format, so the bytes alone have to identify it.
  EXPECT_EQ(SniffImageFormat(bytes), c.format);
  DecodedImage out;
  ASSERT_EQ(DecodeImage(bytes, out), CodecError::None);
  // Fatal on purpose: the next line indexes the first frame, and the loops below read both bitmaps
  // with the input's coordinates.
  ASSERT_EQ(out.frames.size(), 1u);
  const Bitmap& got = out.frames[0].bitmap;
  ASSERT_EQ(got.Width(), in.Width());
  ASSERT_EQ(got.Height(), in.Height());
  for (int y = 6; y < in.Height(); ++y)  // away from the transparent band for lossy formats
    for (int x = 0; x < in.Width(); ++x) {
      // Skips columns 0, 11, 12, 23, 24, 35 and 36, where lossy coding may blend neighbouring
      // colours beyond the tolerance.
      if (c.tolerance > 0 && (x % 12 == 11 || x % 12 == 0 || y == 15 || y == 16))
        continue;  // edges of lossy blocks
      uint32_t p = in.GetPixel(x, y), q = got.GetPixel(x, y);
      // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha. Each is cast to int before
      // subtracting, because an unsigned difference would wrap instead of going negative.
      for (int s = 0; s < 32; s += 8)
        ASSERT_LE(std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)), c.tolerance)
            << x << "," << y;
    }
  if (c.alpha) {
    // Only alpha is compared here, so a codec may change the colour stored under a fully
    // transparent pixel.
    EXPECT_EQ(got.GetPixel(3, 1) >> 24, 0u);
  }
}

// GIF can be held to tolerance 0 because the picture has four opaque colours and one transparent
// value, well within a palette of 256.
INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTrip,
                         ::testing::Values(RoundTrip{ImageFormat::Png, true, 0},
                                           RoundTrip{ImageFormat::Bmp, true, 0},
                                           RoundTrip{ImageFormat::Tiff, true, 0},
                                           RoundTrip{ImageFormat::Gif, true, 0},
                                           RoundTrip{ImageFormat::Jpeg, false, 24},
                                           RoundTrip{ImageFormat::Webp, true, 24},
                                           RoundTrip{ImageFormat::Jpeg2000, true, 24}));

TEST(Codec, EncodersAreFoundByMimeType) {
  for (const char* mime :
       {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png", "image/webp"}) {
    int i = FindEncoderIndex(mime);
    // Must stop the test on -1, which the cast below would turn into a huge index.
    ASSERT_GE(i, 0) << mime;
    EXPECT_EQ(ImageEncoders()[static_cast<size_t>(i)].mimeType, mime);
  }
  EXPECT_EQ(FindEncoderIndex("image/PNG"), -1);  // exact, case-sensitive
  EXPECT_EQ(FindEncoderIndex("image/x-icon"), -1);
}

TEST(Codec, AnimatedGifGivesEveryFrameWithItsDelay) {
  // Two 4x4 frames: red, then a green square over the middle (the rest of
  // the second frame is transparent, so the red stays).
  std::vector<uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* g, const GifByteType* b, int n) {
        // giflib hands back the pointer given to EGifOpen as UserData. Returning n reports that
        // all the bytes were taken; a smaller count would count as a failed write.
        auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
        v->insert(v->end(), b, b + n);
        return n;
      },
      &err);
  ASSERT_NE(gif, nullptr);
  // GIF colour tables hold a power of two entries. Index 0 is red, 1 is green, and 2 serves as the
  // transparent index of the second frame.
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Graphics control blocks belong to GIF89a, and the version has to be set before the screen
  // descriptor writes the file header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 4, 2, 0, map);
  GifByteType ext[4];
  // GIF delays count hundredths of a second: 10 here and 25 below become the 100 and 250 ms
  // expected after decoding.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)),
                   ext);
  EGifPutImageDesc(gif, 0, 0, 4, 4, false, nullptr);
  GifByteType red[4] = {0, 0, 0, 0};
  for (int y = 0; y < 4; ++y) EGifPutLine(gif, red, 4);
  gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 25, 2};
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)),
                   ext);
  // This image covers only the 2x2 pixels from (1, 1), so the first frame has to show through at
  // (0, 0).
  EGifPutImageDesc(gif, 1, 1, 2, 2, false, nullptr);
  GifByteType green[2] = {1, 1};
  for (int y = 0; y < 2; ++y) EGifPutLine(gif, green, 2);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);

  DecodedImage img;
  ASSERT_EQ(DecodeImage(bytes, img), CodecError::None);
  ASSERT_EQ(img.frames.size(), 2u);
  EXPECT_EQ(img.frames[0].delayMs, 100);
  EXPECT_EQ(img.frames[1].delayMs, 250);
  // A decoded frame is the whole composed picture, not just the rectangle stored for it.
  EXPECT_EQ(img.frames[1].bitmap.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.frames[1].bitmap.GetPixel(1, 1), 0xFF00FF00u);
  // The picture object steps through the frames.
  auto image = plus::Image::FromMemory(bytes);
  ASSERT_EQ(image->GetLastStatus(), plus::Ok);
  EXPECT_EQ(image->GetFrameCount(), 2u);
  EXPECT_EQ(image->SelectActiveFrame(1), plus::Ok);
  EXPECT_EQ(image->SelectActiveFrame(2), plus::InvalidParameter);
}

TEST(Codec, CorruptPicturesGiveAnErrorNotACrash) {
  Bitmap in = TestPicture(true);
  std::mt19937 random(20261217);  // fixed seed: the same cases every run
  for (ImageFormat f : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::Bmp,
                        ImageFormat::Tiff, ImageFormat::Webp, ImageFormat::Jpeg2000}) {
    std::vector<uint8_t> good;
    ASSERT_EQ(EncodeImage(in, f, 80, good), CodecError::None);
    // Every truncation, and random damage after the signature.
    for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 64)) {
      DecodedImage out;
      std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
      CodecError e = DecodeImage(part, out);
      // A cut file may still decode, for example when only trailing bytes are gone. The rule is
      // that a failure leaves no frames behind.
      if (e != CodecError::None) {
        EXPECT_TRUE(out.frames.empty());
      }
    }
    for (int round = 0; round < 40; ++round) {
      // Each round damages a fresh copy in four places from offset 8 on. The XOR value is 1 to
      // 255, never 0, so each hit changes its byte, though two hits on one byte can cancel out.
      std::vector<uint8_t> bad = good;
      for (int k = 0; k < 4; ++k)
        bad[8 + random() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + random() % 255);
      DecodedImage out;
      CodecError e = DecodeImage(bad, out);
      if (e == CodecError::None) {
        ASSERT_FALSE(out.frames.empty());
        EXPECT_FALSE(out.frames[0].bitmap.IsNull());
      }
    }
  }
  DecodedImage out;
  EXPECT_EQ(DecodeImage(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, out),
            CodecError::UnknownFormat);
  EXPECT_EQ(DecodeImage({}, out), CodecError::UnknownFormat);
  Bitmap dib;
  EXPECT_NE(DecodeDib(std::vector<uint8_t>(10, 0), dib), CodecError::None);
}

namespace {
// Overwrites four bytes in place, so the vector must already reach at + 3. 100000 is 0x000186A0
// and is stored as 00 01 86 A0.
void Put32BE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}
// Same precondition, lowest byte first: 70000 is 0x00011170 and is stored as 70 11 01 00.
void Put32LE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
}  // namespace

TEST(Codec, OversizedPicturesAreRefusedBeforeAllocation) {
  Bitmap small(8, 8);
  small.Fill(0xFF336699);
  DecodedImage out;
  {
    std::vector<uint8_t> png;
    ASSERT_EQ(EncodeImage(small, ImageFormat::Png, 100, png), CodecError::None);
    // The 8-byte signature, 4-byte chunk length and 4-byte chunk type put the width at 16 and the
    // height at 20.
    Put32BE(png, 16, 100000);  // IHDR width and height
    Put32BE(png, 20, 100000);
    // The header's checksum no longer matches; fix it so only the size is wrong.
    uint32_t crc = 0xFFFFFFFFu;
    // A PNG checksum covers the chunk type and data but not the length: 4 + 13 bytes, offsets 12
    // to 28. It is stored right after them, at 29.
    for (size_t i = 12; i < 29; ++i) {
      crc ^= png[i];
      // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
      // applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    Put32BE(png, 29, ~crc);
    EXPECT_EQ(DecodeImage(png, out), CodecError::TooLarge);
  }
  {
    std::vector<uint8_t> bmp;
    ASSERT_EQ(EncodeImage(small, ImageFormat::Bmp, 100, bmp), CodecError::None);
    // The 14-byte file header and the 4-byte size field of the info header come before the width
    // at 18 and the height at 22.
    Put32LE(bmp, 18, 70000);
    Put32LE(bmp, 22, 70000);
    EXPECT_EQ(DecodeImage(bmp, out), CodecError::TooLarge);
    Put32LE(bmp, 18, 4000);  // allowed size, but the file holds far fewer pixels
    Put32LE(bmp, 22, 4000);
    EXPECT_EQ(DecodeImage(bmp, out), CodecError::Corrupt);
  }
  {
    std::vector<uint8_t> gif;
    ASSERT_EQ(EncodeImage(small, ImageFormat::Gif, 100, gif), CodecError::None);
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // logical screen 65535 x 65535
    EXPECT_EQ(DecodeImage(gif, out), CodecError::TooLarge);
  }
  {
    std::vector<uint8_t> jpg;
    ASSERT_EQ(EncodeImage(small, ImageFormat::Jpeg, 90, jpg), CodecError::None);
    // The bound keeps i + 8, the last byte written, inside the file. After the marker come two
    // length bytes and one precision byte, so height starts at i + 5 and width at i + 7, each
    // 0xFF00 = 65280.
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
      if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {  // start of frame: height, width
        jpg[i + 5] = 0xFF, jpg[i + 6] = 0x00, jpg[i + 7] = 0xFF, jpg[i + 8] = 0x00;
        break;
      }
    EXPECT_EQ(DecodeImage(jpg, out), CodecError::TooLarge);
  }
  EXPECT_TRUE(out.frames.empty());
}

TEST(Codec, DibWithBitFieldsDecodes) {
  // A 2x1 32-bit bottom-up bit-fields DIB as the clipboard gives it.
  std::vector<uint8_t> dib(40 + 12 + 8, 0);
  Put32LE(dib, 0, 40);
  Put32LE(dib, 4, 2);
  Put32LE(dib, 8, 1);
  dib[12] = 1;
  dib[14] = 32;
  // Compression 3 means bit fields: red, green and blue masks follow the 40-byte header, which
  // moves the pixels to offset 52.
  Put32LE(dib, 16, 3);
  Put32LE(dib, 40, 0x00FF0000);
  Put32LE(dib, 44, 0x0000FF00);
  Put32LE(dib, 48, 0x000000FF);
  Put32LE(dib, 52, 0x00FF0000);  // red
  Put32LE(dib, 56, 0x000000FF);  // blue
  Bitmap b;
  ASSERT_EQ(DecodeDib(dib, b), CodecError::None);
  // There is no alpha mask and the top byte of each pixel is 0, yet the result has to be opaque.
  EXPECT_EQ(b.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(1, 0), 0xFF0000FFu);
}

TEST(Codec, PictureObjectsSaveByMimeType) {
  plus::Bitmap bmp(16, 16);
  plus::Graphics g(&bmp);
  g.Clear(plus::Color(255, 0, 128, 255));
  std::vector<uint8_t> jpeg;
  EXPECT_EQ(bmp.Save(jpeg, "image/jpeg", 50), plus::Ok);
  EXPECT_EQ(SniffImageFormat(jpeg), ImageFormat::Jpeg);
  std::vector<uint8_t> none;
  EXPECT_EQ(bmp.Save(none, "image/x-unknown"), plus::InvalidParameter);
  auto missing = plus::Image::FromFile("/nonexistent/picture.png");
  // A failed load still gives an object to query; the reason is in its status.
  EXPECT_EQ(missing->GetLastStatus(), plus::FileNotFound);
  auto junk = plus::Image::FromMemory(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(junk->GetLastStatus(), plus::UnknownImageFormat);
}
