/*
 * Saves one small bitmap under names with different extensions and checks the result from the
 * bytes on disk rather than from the name. Each saved file is read back, sniffed for its format
 * and decoded for its size, while a refused name has to leave no file behind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "gdi/Codec.h"
#include "grabmoor/CaptureSave.h"
#include "testsupport/TempDir.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CaptureSaveTest, WritesTheFormatTheExtensionNames) {
  testsupport::TempDir dir;
  gdi::Bitmap region(40, 30);
  region.Fill(0xFF3366CC);
  struct Case {
    const char* name;
    gdi::ImageFormat format;  // Unknown: nothing is written
  };
  // Letter case does not matter and a trailing space is tolerated, as b.BMP and "d.JPEG " show,
  // while tif is accepted and tiff is not.
  const Case cases[] = {
      {"a.png", gdi::ImageFormat::Png},      {"b.BMP", gdi::ImageFormat::Bmp},
      {"c.jpg", gdi::ImageFormat::Jpeg},     {"d.JPEG ", gdi::ImageFormat::Jpeg},
      {"e.gif", gdi::ImageFormat::Gif},      {"f.tif", gdi::ImageFormat::Tiff},
      {"g.tiff", gdi::ImageFormat::Unknown}, {"h.webp", gdi::ImageFormat::Unknown},
      {"noext", gdi::ImageFormat::Unknown},
  };
  for (const Case& c : cases) {
    const auto path = (dir.path() / c.name).string();
    const bool saved = grabmoor::SaveBitmapToFile(region, path);
    EXPECT_EQ(saved, c.format != gdi::ImageFormat::Unknown) << c.name;
    if (!saved) {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      continue;
    }
    const auto bytes = ReadFile(path);
    EXPECT_EQ(gdi::SniffImageFormat(bytes), c.format) << c.name;
    gdi::DecodedImage decoded;
    ASSERT_EQ(gdi::DecodeImage(bytes, decoded), gdi::CodecError::None) << c.name;
    EXPECT_EQ(decoded.frames.front().bitmap.Width(), 40);
    EXPECT_EQ(decoded.frames.front().bitmap.Height(), 30);
  }
  // The target directory does not exist, and the save has to report that by returning false.
  EXPECT_FALSE(grabmoor::SaveBitmapToFile(region, (dir.path() / "missing" / "x.png").string()));
}

}  // namespace
