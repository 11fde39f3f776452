// Windows metafiles: a metafile written record by record is rendered
// at 96 dots per inch, over its frame when it is placeable on a page; damaged
// and oversized metafiles are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gdi/Codec.h"
#include "testsupport/Metafile.h"

using namespace gdi;
using testsupport::MetafileWriter;
using testsupport::RedRectangleMetafile;

TEST(Wmf, APlaceableMetafileIsRenderedOverItsFrame) {
  const std::vector<uint8_t> wmf = RedRectangleMetafile(true);
  EXPECT_EQ(SniffImageFormat(wmf), ImageFormat::Wmf);
  DecodedImage out;
  ASSERT_EQ(DecodeImage(wmf, out), CodecError::None);
  EXPECT_EQ(out.format, ImageFormat::Wmf);
  ASSERT_EQ(out.frames.size(), 1u);
  const Bitmap& b = out.frames[0].bitmap;
  ASSERT_EQ(b.Width(), 192);  // 2 inches at 96 dots an inch
  ASSERT_EQ(b.Height(), 96);
  // The rectangle spans the middle half each way: 48..144 by 24..72.
  EXPECT_EQ(b.GetPixel(96, 48), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(50, 26), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(142, 70), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(10, 10), 0xFFFFFFFFu);  // the page around it
  EXPECT_EQ(b.GetPixel(46, 48), 0xFFFFFFFFu);
  EXPECT_EQ(b.GetPixel(96, 76), 0xFFFFFFFFu);
}

TEST(Wmf, TextIsDrawnInItsFont) {
  MetafileWriter w;
  w.Placeable(2880, 720, 1440);  // 2 x 0.5 inches: 192 x 48 dots
  w.Header();
  w.Window(2880, 720);
  w.Text(100, 100, "Hello WMF", 400);
  DecodedImage out;
  ASSERT_EQ(DecodeImage(w.Finish(), out), CodecError::None);
  const Bitmap& b = out.frames[0].bitmap;
  ASSERT_EQ(b.Width(), 192);
  int dark = 0, darkRight = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if ((b.GetPixel(x, y) & 0xFF) < 128) {
        ++dark;
        if (x > 96) ++darkRight;
      }
  // Nine letters about 27 dots high: strokes over a good part of the width.
  EXPECT_GT(dark, 200);
  EXPECT_GT(darkRight, 50);
  EXPECT_LT(dark, 192 * 48 / 2);
}

TEST(Wmf, ABareMetafileIsRenderedOverWhatItDraws) {
  const std::vector<uint8_t> wmf = RedRectangleMetafile(false);
  EXPECT_EQ(SniffImageFormat(wmf), ImageFormat::Wmf);
  DecodedImage out;
  ASSERT_EQ(DecodeImage(wmf, out), CodecError::None);
  const Bitmap& b = out.frames[0].bitmap;
  EXPECT_GT(b.Width(), 0);
  EXPECT_GT(b.Height(), 0);
  EXPECT_EQ(b.GetPixel(b.Width() / 2, b.Height() / 2), 0xFFFF0000u);
}

TEST(Wmf, DamagedAndOversizedMetafilesAreRefused) {
  DecodedImage out;
  {
    MetafileWriter w;  // 20 x 20 inches: 1920 x 1920 dots, within the bound
    w.Placeable(28800, 28800, 1440);
    w.Header();
    w.Window(2880, 1440);
    EXPECT_EQ(DecodeImage(w.Finish(), out), CodecError::None);
  }
  {
    MetafileWriter w;  // 300 x 300 inches at 96 units an inch
    w.Placeable(28800, 28800, 96);
    w.Header();
    EXPECT_EQ(DecodeImage(w.Finish(), out), CodecError::TooLarge);
    EXPECT_TRUE(out.frames.empty());
  }
  // A pen or a font drawn larger than any picture: libwmf would allocate a
  // brush of the pen's width squared (a 142-byte file asked for 4.8 GB).
  // The same picture with a pen and a font of sensible size is drawn.
  for (const bool huge : {true, false}) {
    SCOPED_TRACE(huge ? "huge" : "sensible");
    for (const bool font : {false, true}) {
      MetafileWriter w;  // 1 x 1 inch, 96 x 96 dots
      w.Placeable(96, 96, 96);
      w.Header();
      w.Window(48, 48);  // twice as large on the device
      const uint16_t size = huge ? 34561 : 12;
      if (font) {
        w.Text(4, 4, "A", static_cast<int16_t>(huge ? 3000 : 12));
      } else {
        w.Pen(size);
        w.Rectangle(4, 4, 40, 40);
      }
      EXPECT_EQ(DecodeImage(w.Finish(), out), huge ? CodecError::TooLarge : CodecError::None)
          << (font ? "font" : "pen");
    }
  }
  {
    MetafileWriter w;  // no units an inch
    w.Placeable(100, 100, 0);
    w.Header();
    EXPECT_EQ(DecodeImage(w.Finish(), out), CodecError::Corrupt);
  }
  const std::vector<uint8_t> good = RedRectangleMetafile(true);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
    if (DecodeImage(part, out) != CodecError::None) {
      EXPECT_TRUE(out.frames.empty());
    }
  }
  // A header that claims a longest record beyond the file (libwmf would take
  // a buffer of that size first).
  std::vector<uint8_t> longest = good;
  longest[22 + 12] = longest[22 + 13] = longest[22 + 14] = 0x7F;
  EXPECT_EQ(DecodeImage(longest, out), CodecError::Corrupt);
  // Records that claim more words than the file holds.
  std::vector<uint8_t> lying = good;
  lying[22 + 18] = 0xFF, lying[22 + 19] = 0xFF, lying[22 + 20] = 0xFF;
  if (DecodeImage(lying, out) != CodecError::None) {
    EXPECT_TRUE(out.frames.empty());
  }
}
