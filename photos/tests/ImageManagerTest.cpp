/*
 * Exercises CImageManager from picture to stored bytes and back: bitmaps, files, received bytes
 * and archives go in, and the tests compare the type, size, encoded bytes and pixels that the
 * holder then reports. Flat and Photo make the two kinds of input, one that PNG packs tightly and
 * one that it does not, and Bytes copies out what is held. Several tests reuse a filled holder for
 * a failing call, because a refused picture must also clear the previous one. Cases often come in
 * pairs on either side of a limit, so a changed threshold or comparison shows up at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "photos/ImageManager.h"
#include "testsupport/Metafile.h"
#include "testsupport/TempDir.h"

namespace plus = gdi::plus;

namespace {

// One colour keeps the PNG tiny and makes the expected pixel values exact.
gdi::Bitmap Flat(int w, int h, uint32_t argb) {
  gdi::Bitmap b(w, h);
  b.Fill(argb);
  return b;
}

// A smooth picture, like a photo: PNG is large, JPEG much smaller.
gdi::Bitmap Photo(int w, int h) {
  gdi::Bitmap b(w, h);
  // The fixed seed gives the same noise, and so the same picture, on every run.
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The noise of 0 to 5 is what PNG packs badly. The mask is needed because the sum can pass
      // 255: at x = 399 of 400 the ramp gives 254, and 254 + 5 = 259 wraps to 3.
      uint32_t r = (x * 255 / w + rng() % 6) & 0xFF, g = (y * 255 / h + rng() % 6) & 0xFF,
               bl = ((x + y) % 256);
      b.SetPixel(x, y, 0xFF000000u | r << 16 | g << 8 | bl);
    }
  }
  return b;
}

// Returns a copy, so the result stays valid when the holder changes later.
std::vector<uint8_t> Bytes(const CImageManager& m) {
  return {m.LockBits(), m.LockBits() + m.GetStreamSize()};
}

TEST(ImageManagerTest, SmallPicturesStayPngLargeOnesBecomeTheSmallerJpeg2000) {
  CImageManager small;
  ASSERT_EQ(small.MakeFromBitmap(Flat(64, 48, 0xFF336699), 1), 1);
  EXPECT_EQ(small.GetImageType(), PIC_PNG);
  EXPECT_LE(small.GetStreamSize(), CImageManager::kPngKeepLimit);
  EXPECT_EQ(small.GetWidth(), 64);
  EXPECT_EQ(small.GetHeight(), 48);

  const gdi::Bitmap photo = Photo(400, 300);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(photo, gdi::ImageFormat::Png, 0, png), gdi::CodecError::None);
  // Guards the test itself: a photo whose PNG fitted the limit would never reach the lossy branch
  // checked below.
  ASSERT_GT(png.size(), CImageManager::kPngKeepLimit);
  CImageManager large;
  ASSERT_EQ(large.MakeFromBitmap(photo, 1), 1);
  EXPECT_EQ(large.GetImageType(), PIC_MEMORYBMP);
  EXPECT_EQ(gdi::SniffImageFormat(Bytes(large)), gdi::ImageFormat::Jpeg2000);
  // Two upper bounds: the PNG's size, then 400 x 300 x 3 = 360000 raw bytes x 0.0618 x 1.1, about
  // 24473 bytes, where the last factor is the allowance for the boxes.
  EXPECT_LT(large.GetStreamSize(), png.size());
  // About 6.18 % of the raw pixels (3 bytes each), the file's boxes included.
  EXPECT_LT(large.GetStreamSize(), 400 * 300 * 3 * 0.0618 * 1.1);
  EXPECT_EQ(large.GetWidth(), 400);
  EXPECT_EQ(large.GetHeight(), 300);
  // What is drawn is what the stored bytes decode to.
  gdi::DecodedImage stored;
  ASSERT_EQ(gdi::DecodeImage(Bytes(large), stored), gdi::CodecError::None);
  const auto* drawn = large.GetImage()->ActiveFrame();
  ASSERT_NE(drawn, nullptr);
  // The steps of 37 and 41 sample 9 rows by 10 columns, 90 pixels spread over the picture.
  for (int y = 0; y < 300; y += 37)
    for (int x = 0; x < 400; x += 41)
      ASSERT_EQ(drawn->GetPixel(x, y), stored.frames[0].bitmap.GetPixel(x, y));

  // A JPEG or JPEG 2000 photo stays lossy whatever its size.
  for (gdi::ImageFormat source : {gdi::ImageFormat::Jpeg, gdi::ImageFormat::Jpeg2000}) {
    CImageManager photo;
    // An 8 x 8 flat picture is the kind that otherwise stays PNG, so only the source format
    // argument can make it lossy here.
    ASSERT_EQ(photo.MakeFromBitmap(Flat(8, 8, 0xFF102030), 0, source), 1);
    EXPECT_EQ(photo.GetImageType(), PIC_MEMORYBMP);
    EXPECT_EQ(gdi::SniffImageFormat(Bytes(photo)), gdi::ImageFormat::Jpeg2000);
  }
}

TEST(ImageManagerTest, StoredJpegAndJpeg2000PicturesAreRead) {
  // Older boards and records hold JPEG; newer ones JPEG 2000.
  const gdi::Bitmap photo = Photo(120, 90);
  // `kind` is what the holder must report for bytes of `format`; JPEG 2000 is reported as
  // PIC_MEMORYBMP.
  struct Case {
    gdi::ImageFormat format;
    PIC_TYPE kind;
  };
  for (const Case& c :
       {Case{gdi::ImageFormat::Jpeg, PIC_JPEG}, Case{gdi::ImageFormat::Jpeg2000, PIC_MEMORYBMP}}) {
    std::vector<uint8_t> encoded;
    ASSERT_EQ(gdi::EncodeImage(photo, c.format, 50, encoded), gdi::CodecError::None);
    std::vector<uint8_t> archive;
    // The archive form is a 4-byte count, lowest byte first, then the encoded bytes: a count of
    // 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) archive.push_back(static_cast<uint8_t>(encoded.size() >> (8 * i)));
    archive.insert(archive.end(), encoded.begin(), encoded.end());
    CImageManager loaded;
    size_t offset = 0;
    ASSERT_TRUE(loaded.Load(archive, offset));
    // Load moves the offset past the count and the bytes, so the owner can read on from there.
    EXPECT_EQ(offset, archive.size());
    EXPECT_EQ(loaded.GetImageType(), c.kind);
    EXPECT_EQ(loaded.GetWidth(), 120);
    EXPECT_EQ(Bytes(loaded), encoded);  // kept as they came, to be stored again
    CImageManager received;
    // MakeFromByte takes the same bytes without the count in front.
    ASSERT_EQ(received.MakeFromByte(encoded.data(), static_cast<uint32_t>(encoded.size())), 1);
    EXPECT_EQ(received.GetImageType(), c.kind);
    EXPECT_EQ(received.GetHeight(), 90);
  }
}

TEST(ImageManagerTest, AlphaIsKeptOnlyWhenMoreThanOnePercentIsTranslucent) {
  // `keptAlpha` is the alpha expected at pixel (0, 0), which is translucent in both cases.
  struct Case {
    int translucent;
    uint32_t keptAlpha;
  };
  // 100 x 100 pixels: 100 translucent pixels are exactly 1 %.
  for (Case c : {Case{100, 0xFF}, Case{101, 0x80}}) {
    gdi::Bitmap b = Flat(100, 100, 0xFF00FF00);
    // Fills row by row: i = 99 is (99, 0) and i = 100 is (0, 1), so no pixel is set twice and the
    // count is exact.
    for (int i = 0; i < c.translucent; ++i) b.SetPixel(i % 100, i / 100, 0x8000FF00);
    CImageManager m;
    ASSERT_EQ(m.MakeFromBitmap(b, 0), 1);
    EXPECT_EQ(m.GetImageType(), PIC_PNG);
    EXPECT_EQ(m.GetImage()->ActiveFrame()->GetPixel(0, 0) >> 24, c.keptAlpha) << c.translucent;
  }
  // Flattened, translucent pixels are blended onto white.
  CImageManager flat;
  // Fully transparent black contributes nothing to the blend, which leaves pure white.
  ASSERT_EQ(flat.MakeFromBitmap(Flat(10, 10, 0x00000000), 1), 1);
  EXPECT_EQ(flat.GetImage()->ActiveFrame()->GetPixel(5, 5), 0xFFFFFFFFu);
}

// In these cases h is the raw size divided by the PNG size: 809000 x 4 / 200000 = 16.18 and
// 1236000 x 1 / 100000 = 12.36. At exactly those values a quality is still given; one PNG byte
// less lifts h above them and the result is -1. A PNG size of 0 gives -1 too.
TEST(ImageManagerTest, Jpeg2000QualityBoundaries) {
  struct Case {
    uint32_t pixels;
    uint16_t bpp;
    int32_t png;
    int eightBit;
    float expected;  // -1 or the quality
  };
  // Worked through, the first case is 100 / (14.73 x 1.2045), about 5.636, and the third 100 /
  // (17.64 x 1.418), about 3.998.
  const Case cases[] = {
      {809000, 32, 200000, 0,
       static_cast<float>(100 / ((39 - 1.5 * 16.18) * (809000 / 2e6 + 0.8)))},  // h = 16.18
      {809000, 32, 199999, 0, -1},                                              // h above
      {1236000, 8, 100000, 1,
       static_cast<float>(100 / ((30 - 12.36) * (1236000 / 2e6 + 0.8)))},  // h = 12.36
      {1236000, 8, 99999, 1, -1},
      {1000, 24, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CImageManager::CalcJpeg2000Quality(c.pixels, c.bpp, c.png, c.eightBit), c.expected,
                1e-4)
        << c.pixels << " " << c.png;
  }
  // The second factor of the expected values on its own: 2000000 / 2e6 + 0.8.
  EXPECT_DOUBLE_EQ(CImageManager::CalcJpeg2000CorrectionFactor(2000000), 1.8);
}

TEST(ImageManagerTest, StoredFormRoundTripsAndRefusesBrokenArchives) {
  CImageManager empty;
  std::vector<uint8_t> archive;
  // An empty holder is stored as a count of zero with nothing behind it.
  empty.Store(archive);
  EXPECT_EQ(archive, std::vector<uint8_t>(4, 0));

  CImageManager picture;
  ASSERT_EQ(picture.MakeFromBitmap(Flat(20, 10, 0xFF804020), 1), 1);
  // Store appends, so the archive now holds the empty record in bytes 0 to 3 and the picture's
  // record from byte 4.
  picture.Store(archive);
  archive.push_back(0xAB);  // what the owner stores behind

  std::size_t offset = 0;
  CImageManager loaded;
  // A zero count is a valid record: Load succeeds, consumes its four bytes and leaves the holder
  // empty.
  ASSERT_TRUE(loaded.Load(archive, offset));
  EXPECT_EQ(loaded.IsEmpty(), 1);
  EXPECT_EQ(offset, 4u);
  ASSERT_TRUE(loaded.Load(archive, offset));
  EXPECT_EQ(Bytes(loaded), Bytes(picture));
  EXPECT_EQ(loaded.GetWidth(), 20);
  // The owner's 0xAB must be left unread.
  EXPECT_EQ(offset, archive.size() - 1);

  // A count beyond the archive or the cap: nothing read, nothing allocated.
  const std::vector<uint8_t> cut(archive.begin() + 4, archive.end() - 3);
  // `cut` starts at the picture's count and lacks 0xAB and the picture's last two bytes, so its
  // count is two too high. `huge` claims 4294967295 bytes with none behind it.
  const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF};
  for (const auto& broken : {cut, huge}) {
    offset = 0;
    // On the first pass `loaded` still holds the picture, so the check for emptiness shows that a
    // refused archive clears it.
    EXPECT_FALSE(loaded.Load(broken, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(loaded.IsEmpty(), 1);
  }
  // Bytes that do not decode are consumed and leave the holder empty.
  const std::vector<uint8_t> garbage = {3, 0, 0, 0, 'a', 'b', 'c'};
  offset = 0;
  // The result is true although nothing was decoded, because the record itself was complete: 4 + 3
  // bytes are consumed and the records behind it stay readable.
  EXPECT_TRUE(loaded.Load(garbage, offset));
  EXPECT_EQ(offset, garbage.size());
  EXPECT_EQ(loaded.IsEmpty(), 1);
}

TEST(ImageManagerTest, CopiesAndBadInput) {
  CImageManager source;
  ASSERT_EQ(source.MakeFromBitmap(Photo(300, 200), 1), 1);
  CImageManager copy;
  ASSERT_EQ(copy.MakeFromImage(&source), 1);
  EXPECT_EQ(Bytes(copy), Bytes(source));
  EXPECT_EQ(copy.GetImageType(), source.GetImageType());

  CImageManager none;
  // Copying from an empty holder fails and also drops the picture that `copy` held.
  EXPECT_EQ(copy.MakeFromImage(&none), 0);
  EXPECT_EQ(copy.IsEmpty(), 1);
  EXPECT_EQ(copy.MakeFromByte(nullptr, 5), 0);
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(copy.MakeFromByte(junk, sizeof junk), 0);
  EXPECT_EQ(copy.IsEmpty(), 1);
  EXPECT_EQ(copy.GetStreamSize(), 0u);

  testsupport::TempDir dir;
  // A picture file is kept as PNG, whatever format it came in.
  std::vector<uint8_t> jpegFile;
  ASSERT_EQ(gdi::EncodeImage(Photo(64, 32), gdi::ImageFormat::Jpeg, 90, jpegFile),
            gdi::CodecError::None);
  const auto photo = (dir.path() / "photo.jpg").string();
  std::ofstream(photo, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpegFile.data()), jpegFile.size());
  ASSERT_EQ(copy.MakeFromFile(photo), 1);
  EXPECT_EQ(copy.GetImageType(), PIC_PNG);
  EXPECT_EQ(copy.GetWidth(), 64);

  const auto damaged = (dir.path() / "damaged.jpg").string();
  // The first four bytes look like the start of a JPEG, but no picture follows. The space after
  // \xE0 also ends the hex escape.
  std::ofstream(damaged, std::ios::binary) << "\xFF\xD8\xFF\xE0 not really a picture";
  std::vector<std::string> shown;
  copy.SetMessageSink([&](const std::string& text) { shown.push_back(text); });
  EXPECT_EQ(copy.MakeFromFile(damaged), 0);
  // Exactly one message is expected; a second one would fail the comparison.
  EXPECT_EQ(shown, std::vector<std::string>{"无效图片或尺寸太大，加载失败"});
  EXPECT_EQ(copy.IsEmpty(), 1);
}

TEST(ImageManagerTest, MetafileFilesAreRenderedAndKeptAsPng) {
  testsupport::TempDir dir;
  std::vector<std::string> shown;
  // The temporary stream is destroyed at the end of its statement, so the file is complete before
  // its path is returned.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const auto path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  CImageManager wmf;
  wmf.SetMessageSink([&](const std::string& text) { shown.push_back(text); });
  // The upper-case extension is deliberate: the file must be recognised whatever the case of its
  // name.
  ASSERT_EQ(wmf.MakeFromFile(write("drawing.WMF", testsupport::RedRectangleMetafile(true))), 1);
  EXPECT_EQ(wmf.GetImageType(), PIC_PNG);  // what is stored and sent
  EXPECT_EQ(gdi::SniffImageFormat(Bytes(wmf)), gdi::ImageFormat::Png);
  EXPECT_EQ(wmf.GetWidth(), 192);
  EXPECT_EQ(wmf.GetHeight(), 96);
  EXPECT_EQ(wmf.GetImage()->ActiveFrame()->GetPixel(96, 48), 0xFFFF0000u);
  EXPECT_EQ(CImageManager::IsNeedShrink(write("big.wmf", std::vector<uint8_t>(200000, 1))), 0);

  // An EMF (its header record: type 1, then " EMF" at byte 40) is not
  // rendered; the holder leaves the message to its caller.
  std::vector<uint8_t> emf(108, 0);
  // The fields are little-endian: the record type 1 at byte 0 and the record's size 108 at byte 4,
  // equal to the whole buffer.
  emf[0] = 1;
  emf[4] = 108;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  // The holder still has the rendered WMF here, so this also checks that a refused file clears it.
  EXPECT_EQ(wmf.MakeFromFile(write("drawing.emf", emf)), 0);
  EXPECT_EQ(wmf.IsEmpty(), 1);
  EXPECT_TRUE(shown.empty());
  // A metafile received in a record is kept as it came.
  CImageManager received;
  const std::vector<uint8_t> bytes = testsupport::RedRectangleMetafile(true);
  // The same bytes as in drawing.WMF: through MakeFromFile they became a PNG, through MakeFromByte
  // they stay a WMF.
  ASSERT_EQ(received.MakeFromByte(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  EXPECT_EQ(received.GetImageType(), PIC_WMF);
  EXPECT_EQ(Bytes(received), bytes);
}

TEST(ImageManagerTest, DrawsWithOpacity) {
  CImageManager m;
  ASSERT_EQ(m.MakeFromBitmap(Flat(4, 4, 0xFFFF0000), 1), 1);
  // Half of 255 is 127.5, so 127 and 128 are both fair roundings; the tolerance of 1 below allows
  // for that.
  for (auto [opacity, alpha] : {std::pair{0, 0u}, std::pair{50, 0x80u}, std::pair{100, 0xFFu}}) {
    gdi::Bitmap target(4, 4);
    plus::Graphics g(&target);
    m.Draw(g, plus::RectF{0, 0, 4, 4}, opacity);
    EXPECT_NEAR(static_cast<int>(target.GetPixel(2, 2) >> 24), static_cast<int>(alpha), 1)
        << opacity;
  }
}

TEST(ImageManagerTest, EncodersByMimeTypeAndShrinkCheck) {
  plus::CLSID clsid;
  EXPECT_GE(CImageManager::GetEncoderClsid(u"image/png", &clsid), 0);
  // MIME types are matched with their case, and -1 means that no encoder was found.
  EXPECT_EQ(CImageManager::GetEncoderClsid(u"image/PNG", &clsid), -1);
  // A null image gives an empty result.
  EXPECT_EQ(CImageManager::ImageToPng(nullptr).size(), 0u);
  CImageManager m;
  ASSERT_EQ(m.MakeFromBitmap(Flat(30, 30, 0xFF00FF00), 1), 1);
  EXPECT_EQ(gdi::SniffImageFormat(CImageManager::ImageToJpeg(m.GetImage(), 90)),
            gdi::ImageFormat::Jpeg);

  testsupport::TempDir dir;
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    auto path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  };
  // 1024 x 768 is exactly the pixel limit: not worth shrinking; one row more is.
  std::vector<uint8_t> bmp768, bmp769;
  ASSERT_EQ(gdi::EncodeImage(Flat(1024, 768, 0xFF123456), gdi::ImageFormat::Bmp, 0, bmp768),
            gdi::CodecError::None);
  ASSERT_EQ(gdi::EncodeImage(Flat(1024, 769, 0xFF123456), gdi::ImageFormat::Bmp, 0, bmp769),
            gdi::CodecError::None);
  // The limit is 1024 x 768 = 786432 pixels; the second file has 787456.
  EXPECT_EQ(CImageManager::IsNeedShrink(write("a.bmp", bmp768)), 0);
  EXPECT_EQ(CImageManager::IsNeedShrink(write("b.bmp", bmp769)), 1);
  // These are the bytes that gave 1 as b.bmp, so the .emf name alone decides here.
  EXPECT_EQ(CImageManager::IsNeedShrink(write("c.emf", bmp769)), 0);
}

}  // namespace
