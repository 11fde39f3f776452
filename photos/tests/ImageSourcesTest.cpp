// The holder's other sources: PNG files as they are, the clipboard's
// bitmap, and pages converted from presentations, documents and sheets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "gdi/Codec.h"
#include "photos/ImageManager.h"
#include "testsupport/TempDir.h"
#include "ui/Clipboard.h"

namespace {

namespace fs = std::filesystem;

// A 40 x 30 picture: red, with a half-transparent blue square in a corner.
gdi::Bitmap Picture() {
  gdi::Bitmap b(40, 30);
  b.Fill(0xFFFF0000);
  // The translucent square tells the ways of treating alpha apart. Later checks read (2, 2) inside
  // it and (30, 20) in the plain red.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) b.SetPixel(x, y, 0x800000FF);
  return b;
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one.
std::vector<uint8_t> Encoded(const gdi::Bitmap& b, gdi::ImageFormat format) {
  std::vector<uint8_t> out;
  EXPECT_EQ(gdi::EncodeImage(b, format, 90, out), gdi::CodecError::None);
  return out;
}

// Returns the path so that a call can be nested in another. The temporary stream closes at the end
// of its statement, before the file is used.
fs::path Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::vector<uint8_t> Held(const CImageManager& holder) {
  return {holder.LockBits(), holder.LockBits() + holder.GetStreamSize()};
}

// GoogleTest builds a new fixture for each test, so each has a directory of its own and file names
// cannot clash.
class ImageSourcesTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"photos-sources"};
};

TEST_F(ImageSourcesTest, PngFilesAreKeptByteForByte) {
  const std::vector<uint8_t> png = Encoded(Picture(), gdi::ImageFormat::Png);
  CImageManager holder;
  ASSERT_EQ(holder.MakeFromPngFile(Write(dir_.path() / "a.png", png).string()), 1);
  EXPECT_EQ(Held(holder), png);
  EXPECT_EQ(holder.GetWidth(), 40);
  // A file that cannot be read, or is empty, leaves the holder as it was;
  // one that does not decode is refused.
  EXPECT_EQ(holder.MakeFromPngFile((dir_.path() / "missing.png").string()), 0);
  // An empty file is refused while it is being read, before the holder is touched, so the first
  // picture must still be there afterwards.
  EXPECT_EQ(holder.MakeFromPngFile(Write(dir_.path() / "empty.png", {}).string()), 0);
  EXPECT_EQ(Held(holder), png);
  // This file can be read, so its bytes reach MakeFromByte, which clears the holder when they do
  // not decode.
  EXPECT_EQ(holder.MakeFromPngFile(Write(dir_.path() / "bad.png", {1, 2, 3}).string()), 0);
  EXPECT_TRUE(holder.IsEmpty());
}

TEST_F(ImageSourcesTest, TheClipboardsBitmapGoesThroughTheEncodingChoice) {
  // What a program puts on the clipboard: a BMP without its file header.
  std::vector<uint8_t> bmp = Encoded(Picture(), gdi::ImageFormat::Bmp);
  // Drops the 14-byte file header, the part that DibToBmp has to put back in front.
  const std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> dib;
    int result;
  };
  // The 20-byte case falls below the 40 bytes that DibToBmp needs before it reads any field.
  const Case cases[] = {
      {"a bitmap", dib, 1},
      {"nothing on the clipboard", std::nullopt, 0},
      {"a header cut short", std::vector<uint8_t>(dib.begin(), dib.begin() + 20), 0},
      {"a header larger than the data",
       [&] {
         // The first four bytes are the header's size. Setting the low two to 0xFF makes it at
         // least 65535, far more than a 40 x 30 picture holds, about 4800 bytes even at 32 bits
         // per pixel.
         auto d = dib;
         d[0] = 0xFF;
         d[1] = 0xFF;
         return std::optional(d);
       }(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    // Removes the previous case's data; without this the case with nothing on the clipboard would
    // find the bitmap before it.
    ui::EmptyClipboard();
    if (c.dib) ui::SetClipboardData(ui::CF_DIB, *c.dib);
    // The clipboard must be closed again here, since MakeFromClipboard opens it itself.
    ui::CloseClipboard();
    // A new holder per case, so that the check for emptiness is about this call alone.
    CImageManager holder;
    EXPECT_EQ(holder.MakeFromClipboard(), c.result);
    if (c.result != 1) {
      EXPECT_TRUE(holder.IsEmpty());
      continue;
    }
    EXPECT_EQ(holder.GetWidth(), 40);
    EXPECT_EQ(holder.GetHeight(), 30);
    gdi::DecodedImage kept;
    ASSERT_EQ(gdi::DecodeImage(Held(holder), kept), gdi::CodecError::None);
    EXPECT_EQ(kept.format, gdi::ImageFormat::Png);  // small: PNG
    // Flattened onto white: the translucent corner is opaque.
    EXPECT_EQ(kept.frames[0].bitmap.GetPixel(2, 2) >> 24, 0xFFu);
    EXPECT_EQ(kept.frames[0].bitmap.GetPixel(30, 20), 0xFFFF0000u);
  }
  // An open clipboard elsewhere: nothing is taken.
  ASSERT_TRUE(ui::OpenClipboard(nullptr));
  ui::EmptyClipboard();
  // A valid bitmap is there to be had, so the 0 below can only come from the clipboard being held
  // open by this thread.
  ui::SetClipboardData(ui::CF_DIB, dib);
  CImageManager holder;
  std::thread other([&] { EXPECT_EQ(holder.MakeFromClipboard(), 0); });
  // The join has to come before the close: once the clipboard is free, the other thread could open
  // it and get the bitmap.
  other.join();
  ui::CloseClipboard();
}

TEST_F(ImageSourcesTest, ConvertedOfficePages) {
  const gdi::Bitmap picture = Picture();
  // The upper-case extensions here and in page.TIFF check that names are compared without regard
  // to case.
  const fs::path png = Write(dir_.path() / "slide.PNG", Encoded(picture, gdi::ImageFormat::Png));
  const fs::path bmp = Write(dir_.path() / "slide.bmp", Encoded(picture, gdi::ImageFormat::Bmp));
  const fs::path jpg = Write(dir_.path() / "slide.jpg", Encoded(picture, gdi::ImageFormat::Jpeg));
  const fs::path tif = Write(dir_.path() / "page.TIFF", Encoded(picture, gdi::ImageFormat::Tiff));
  // Four bytes of a PNG's signature: enough to pass the checks on extension and size, so that the
  // decoder is what refuses it.
  const fs::path broken = Write(dir_.path() / "broken.png", {0x89, 'P', 'N', 'G'});
  struct Case {
    const char* name;
    // Wraps the call with its own file and arguments, so that methods with different parameters
    // share one table.
    std::function<int(CImageManager&)> make;
    int result;
  };
  // The TIFF was encoded from one bitmap, so page 0 exists and page 1 does not. The JPEG is
  // refused as a presentation page by its extension, yet accepted as a sheet.
  const Case cases[] = {
      {"presentation PNG", [&](CImageManager& h) { return h.MakeFromPPT(png.string()); }, 1},
      {"presentation BMP", [&](CImageManager& h) { return h.MakeFromPPT(bmp.string()); }, 1},
      {"presentation JPEG refused", [&](CImageManager& h) { return h.MakeFromPPT(jpg.string()); },
       0},
      {"presentation broken", [&](CImageManager& h) { return h.MakeFromPPT(broken.string()); }, 0},
      {"document page 0", [&](CImageManager& h) { return h.MakeFromWord(tif.string(), 0); }, 1},
      {"document page 1 missing", [&](CImageManager& h) { return h.MakeFromWord(tif.string(), 1); },
       0},
      {"document as PNG refused", [&](CImageManager& h) { return h.MakeFromWord(png.string(), 0); },
       0},
      {"sheet", [&](CImageManager& h) { return h.MakeFromExcel(jpg.string()); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageManager holder;
    ASSERT_EQ(c.make(holder), c.result);
    if (!c.result) {
      EXPECT_TRUE(holder.IsEmpty());
      continue;
    }
    gdi::DecodedImage kept;
    ASSERT_EQ(gdi::DecodeImage(Held(holder), kept), gdi::CodecError::None);
    // Holds for every source that succeeds, the sheet's JPEG included.
    EXPECT_EQ(kept.format, gdi::ImageFormat::Png);
    EXPECT_EQ(kept.frames[0].bitmap.Width(), 40);
    // A presentation page loses its alpha.
    if (std::string(c.name).starts_with("presentation")) {
      // The corner had alpha 0x80 in the source. The case's name selects this check, so a new
      // presentation case needs the same prefix to be covered.
      EXPECT_EQ(kept.frames[0].bitmap.GetPixel(2, 2) >> 24, 0xFFu);
    }
  }
}

}  // namespace
