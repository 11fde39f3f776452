// Comparison of a rendering with a golden PNG checked in beside the tests.
// Set QUORVANE_UPDATE_GOLDEN=1 to write the goldens from the current output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gdi/Codec.h"

namespace gditest {

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Fraction of pixels whose colour differs by more than channelTolerance in
// any channel; -1 when the sizes differ.
inline double DifferingFraction(const gdi::Bitmap& a, const gdi::Bitmap& b, int channelTolerance) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  long differing = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      for (int s = 0; s < 32; s += 8)
        if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > channelTolerance) {
          ++differing;
          break;
        }
    }
  return double(differing) / (double(a.Width()) * a.Height());
}

// Text may move by a pixel with another version of the font hinting: allow
// a small share of pixels to differ.
inline void ExpectMatchesGolden(const gdi::Bitmap& actual, const std::filesystem::path& golden,
                                double maxDiffering = 0.01, int channelTolerance = 40) {
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(actual, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteFile(golden, png);
    return;
  }
  gdi::DecodedImage expected;
  ASSERT_EQ(gdi::DecodeImage(ReadFile(golden), expected), gdi::CodecError::None) << golden;
  double diff = DifferingFraction(actual, expected.frames[0].bitmap, channelTolerance);
  auto out = std::filesystem::path(::testing::TempDir()) / ("actual-" + golden.filename().string());
  if (diff < 0 || diff > maxDiffering) WriteFile(out, png);
  EXPECT_GE(diff, 0) << "size differs from " << golden;
  EXPECT_LE(diff, maxDiffering) << "rendering differs from " << golden << "; written to " << out;
}

}  // namespace gditest
