// Office documents written by the test converted through the real office
// suite (run headless with a private profile): a two-page text into two TIFF
// frames at 150 dpi, and a workbook handed over page by page.
#include <gtest/gtest.h>

#include "TiffFrames.h"
#include "docconv/Ravelstow.h"
#include "gdi/Codec.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/TempDir.h"

namespace docconv {
namespace {
namespace fs = std::filesystem;

TEST(OfficeConversion, TextDocumentBecomesOneFramePerPage) {
  testsupport::TempDir dir;
  fs::path doc = dir.path() / "two pages.fodt";
  testsupport::WriteFlatText(doc, {"First page", "Second page"});
  RavelstowOptions options;
  options.work_root = dir.path();
  CRavelstow converter(options);
  // The format given here, not the .fodt extension, sends OpenFile to the office suite.
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_WORD), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(doc.c_str()), RAVELSTOW_OK);
  ASSERT_EQ(converter.GetPagesCount(), 2);
  fs::path out = dir.path() / "qv_pages.tif";
  // Asking for 20 pages is allowed: the range is clipped to the 2 that exist.
  ASSERT_EQ(converter.Convert(out.c_str(), 1, 20, 150), RAVELSTOW_OK);
  auto frames = testing::ReadTiffFrames(out);
  ASSERT_EQ(frames.size(), 2u);
  // A4 at 150 dpi.
  EXPECT_NEAR(frames[0].width, 1241, 2);
  // 297 mm / 25.4 * 150 is 1753.9; the tolerance of 2 absorbs rounding of the page size on the
  // way.
  EXPECT_NEAR(frames[0].height, 1754, 2);
  converter.UnInit();
}

class Pages : public ExcelCallback {
 public:
  // Keeps each PNG by moving it and returns true, so no page is held back.
  bool OnPageImage(long, std::vector<uint8_t> picture, void*) override {
    pictures.push_back(std::move(picture));
    return true;
  }
  std::vector<std::vector<uint8_t>> pictures;
};

TEST(OfficeConversion, WorkbookPagesReachTheCallback) {
  testsupport::TempDir dir;
  fs::path book = dir.path() / "book.fods";
  testsupport::WriteFlatSpreadsheet(book, {{"One", {{"a", "#ff0000"}}}, {"Two", {{"b"}}}});
  RavelstowOptions options;
  options.work_root = dir.path();
  CRavelstow converter(options);
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_EXCEL), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(book.c_str()), RAVELSTOW_OK);
  Pages pages;
  long count = 0;
  ASSERT_EQ(converter.ConvertExcel(&pages, count), RAVELSTOW_OK);
  // Each of the two small sheets is expected to fill one page of its own.
  ASSERT_EQ(count, 2);
  gdi::DecodedImage first;
  ASSERT_EQ(gdi::DecodeImage(pages.pictures[0], first), gdi::CodecError::None);
  // The first picture belongs to sheet "One", the one written with #ff0000.
  const auto& bitmap = first.frames[0].bitmap;
  int red = 0;
  // Every second pixel in both directions is sampled, a quarter of the page, so more than 50 hits
  // stand for roughly 200 red pixels. The mask drops the alpha byte before comparing.
  for (int y = 0; y < bitmap.Height(); y += 2) {
    for (int x = 0; x < bitmap.Width(); x += 2) {
      if ((bitmap.GetPixel(x, y) & 0xffffff) == 0xff0000) ++red;
    }
  }
  EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace docconv
