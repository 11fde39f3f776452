// XPS documents written by the test (a stored zip package with two fixed
// pages, red and blue) converted into TIFF frames like any other document.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TiffFrames.h"
#include "docconv/Ravelstow.h"
#include "testsupport/TempDir.h"
#include "testsupport/XpsDocument.h"

namespace docconv {
namespace {
namespace fs = std::filesystem;

using testsupport::WriteXps;

TEST(XpsConversion, PagesBecomeTiffFramesAtTheirSize) {
  testsupport::TempDir dir;
  const fs::path xps = dir.path() / "two.xps";
  WriteXps(xps);
  RavelstowOptions options;
  options.work_root = dir.path();
  CRavelstow converter(options);
  ASSERT_EQ(converter.Init(RavelstowFormatOf("xps")), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(xps.c_str()), RAVELSTOW_OK);
  ASSERT_EQ(converter.GetPagesCount(), 2);
  const fs::path out = dir.path() / "out.tif";
  ASSERT_EQ(converter.Convert(out.c_str(), 1, 20, 150), RAVELSTOW_OK);
  auto frames = testing::ReadTiffFrames(out);
  ASSERT_EQ(frames.size(), 2u);
  // 5 x 2.5 inches at 150 dpi.
  EXPECT_EQ(frames[0].width, 750u);
  EXPECT_EQ(frames[0].height, 375u);
  EXPECT_EQ(frames[0].Rgb(375, 187), 0xff0000u);
  EXPECT_EQ(frames[1].Rgb(375, 187), 0x0000ffu);
}

}  // namespace
}  // namespace docconv
