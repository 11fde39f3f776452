// The converter on PDF documents made by the test (no office suite needed):
// page ranges into multi-page TIFFs at the asked resolution, the caps, the
// sheet-by-sheet form and the error codes.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

#include "TiffFrames.h"
#include "docconv/Ravelstow.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"

namespace docconv {
namespace {
namespace fs = std::filesystem;
using testing::ReadTiffFrames;

// Channels are 0 or 255 only, so colours survive the conversion to doubles and back and can be
// compared exactly.
constexpr uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff};

// Five 200 x 100 pt pages, page n filled with kColours[n].
fs::path MakePdf(const fs::path& dir) {
  fs::path path = dir / "five.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (uint32_t colour : kColours) {
    cairo_set_source_rgb(cr, (colour >> 16) / 255.0, ((colour >> 8) & 255) / 255.0,
                         (colour & 255) / 255.0);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Destroying the surface completes the PDF on disk. The context holds a reference to it and so
  // has to go first.
  cairo_surface_destroy(surface);
  return path;
}

// The work root is the test's own folder, which lets a test look there for leftover work folders.
RavelstowOptions OptionsIn(const fs::path& dir) {
  RavelstowOptions options;
  options.work_root = dir;
  return options;
}

TEST(Ravelstow, FormatFollowsTheExtension) {
  const std::pair<const char*, ERavelstowFormat> cases[] = {
      {"doc", RAVELSTOW_FORMAT_WORD},        {".DOCX", RAVELSTOW_FORMAT_WORD},
      {"xls", RAVELSTOW_FORMAT_EXCEL},       {"Xlsx", RAVELSTOW_FORMAT_EXCEL},
      {"ppt", RAVELSTOW_FORMAT_POWERPOINT},  {"pps", RAVELSTOW_FORMAT_POWERPOINT},
      {"pptx", RAVELSTOW_FORMAT_POWERPOINT}, {"ppsx", RAVELSTOW_FORMAT_POWERPOINT},
      {"pdf", RAVELSTOW_FORMAT_PDF},         {"xps", RAVELSTOW_FORMAT_XPS},
      {"rtf", RAVELSTOW_FORMAT_OTHER},       {"", RAVELSTOW_FORMAT_OTHER},
  };
  for (const auto& [ext, format] : cases) EXPECT_EQ(RavelstowFormatOf(ext), format) << ext;
}

// Page numbers count from 1 here while kColours counts from 0, so a range starting at page 2
// begins with kColours[1].
TEST(Ravelstow, ConvertsAPageRangeIntoOneTiffFramePerPageInOrder) {
  testsupport::TempDir dir;
  fs::path pdf = MakePdf(dir.path());
  CRavelstow converter(OptionsIn(dir.path()));
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_PDF), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(pdf.c_str()), RAVELSTOW_OK);
  EXPECT_EQ(converter.GetPagesCount(), 5);

  fs::path out = dir.path() / "qv_out.tif";
  ASSERT_EQ(converter.Convert(out.c_str(), 2, 3, 150), RAVELSTOW_OK);
  auto frames = ReadTiffFrames(out);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // 200 x 100 pt at 150 dpi.
    EXPECT_EQ(frames[i].width, 417u);
    // 100 * 150 / 72 is 208.3 and 200 * 150 / 72 is 416.7: sizes are rounded up, not to the
    // nearest pixel.
    EXPECT_EQ(frames[i].height, 209u);
    EXPECT_FLOAT_EQ(frames[i].x_resolution, 150.0f);
    // The point (200, 100) is near the middle of the 417 x 209 frame, away from the partly covered
    // edge pixels.
    EXPECT_EQ(frames[i].Rgb(200, 100), kColours[1 + i]) << "frame " << i;
  }

  // A range past the end is clipped; a count of 0 runs to the end.
  ASSERT_EQ(converter.Convert(out.c_str(), 4, 20, 150), RAVELSTOW_OK);
  // Pages 4 and 5 are all that is left of the 20 asked for.
  EXPECT_EQ(ReadTiffFrames(out).size(), 2u);
  ASSERT_EQ(converter.Convert(out.c_str(), 3, 0, 150), RAVELSTOW_OK);
  EXPECT_EQ(ReadTiffFrames(out).size(), 3u);

  // With 5 pages, 0 and 6 lie just outside the valid first pages; the other two pairs put dpi
  // below 1 and above the default max_dpi.
  for (auto [first, dpi] : {std::pair{0L, 150}, {6L, 150}, {1L, 0}, {1L, 100000}}) {
    EXPECT_EQ(converter.Convert(out.c_str(), first, 1, dpi), RAVELSTOW_ERROR_BAD_RANGE)
        << first << " " << dpi;
  }
}

TEST(Ravelstow, CapsThePagesOfOneConversion) {
  testsupport::TempDir dir;
  fs::path pdf = MakePdf(dir.path());
  RavelstowOptions options = OptionsIn(dir.path());
  options.max_pages = 2;
  CRavelstow converter(options);
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_OTHER), RAVELSTOW_OK);  // found by its content
  ASSERT_EQ(converter.OpenFile(pdf.c_str()), RAVELSTOW_OK);
  fs::path out = dir.path() / "out.tif";
  // All 5 pages are asked for, but last becomes min(5, 1 + 2 - 1) = 2. The cut is silent: the call
  // still returns RAVELSTOW_OK.
  ASSERT_EQ(converter.Convert(out.c_str(), 1, 5, 150), RAVELSTOW_OK);
  EXPECT_EQ(ReadTiffFrames(out).size(), 2u);
}

// Records what it receives and asks to stop once stop_after pictures are in.
class Collector : public ExcelCallback {
 public:
  explicit Collector(long stop_after) : stop_after_(stop_after) {}
  bool OnPageImage(long page, std::vector<uint8_t> picture, void* reserved) override {
    EXPECT_EQ(reserved, nullptr);
    numbers.push_back(page);
    pictures.push_back(std::move(picture));
    // With stop_after 2, the first page gives 1 < 2 and goes on; the second gives 2 < 2, which is
    // false, and ends the run.
    return static_cast<long>(numbers.size()) < stop_after_;
  }
  std::vector<long> numbers;
  std::vector<std::vector<uint8_t>> pictures;

 private:
  long stop_after_;
};

TEST(Ravelstow, HandsSheetPagesOneByOneUntilTheReceiverStops) {
  testsupport::TempDir dir;
  fs::path pdf = MakePdf(dir.path());
  CRavelstow converter(OptionsIn(dir.path()));
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_PDF), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(pdf.c_str()), RAVELSTOW_OK);

  Collector all(100);
  // Starts at -1 so that the value checked below must come from the call.
  long pages = -1;
  ASSERT_EQ(converter.ConvertExcel(&all, pages), RAVELSTOW_OK);
  EXPECT_EQ(pages, 5);
  EXPECT_EQ(all.numbers, (std::vector<long>{1, 2, 3, 4, 5}));
  gdi::DecodedImage third;
  ASSERT_EQ(gdi::DecodeImage(all.pictures[2], third), gdi::CodecError::None);
  EXPECT_EQ(third.format, gdi::ImageFormat::Png);
  // pictures[2] is page 3, so its colour is kColours[2]. The alpha byte is masked off.
  EXPECT_EQ(third.frames[0].bitmap.GetPixel(100, 50) & 0xffffff, kColours[2]);

  Collector two(2);
  ASSERT_EQ(converter.ConvertExcel(&two, pages), RAVELSTOW_OK);
  // The second page was delivered before the receiver declined more, so it counts, and stopping
  // early is no error.
  EXPECT_EQ(pages, 2);
}

TEST(Ravelstow, ReportsErrorsAndCleansItsWorkFolder) {
  testsupport::TempDir dir;
  fs::path garbage = dir.path() / "garbage.pdf";
  std::ofstream(garbage) << "not a pdf at all";
  CRavelstow converter(OptionsIn(dir.path()));
  EXPECT_EQ(converter.OpenFile(garbage.c_str()), RAVELSTOW_ERROR_NOT_INITIALISED);
  // 9 lies above the last accepted format. Init refuses it before changing any state.
  EXPECT_EQ(converter.Init(static_cast<ERavelstowFormat>(9)), RAVELSTOW_ERROR_BAD_FORMAT);
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_PDF), RAVELSTOW_OK);
  EXPECT_EQ(converter.OpenFile((dir.path() / "missing.pdf").c_str()), RAVELSTOW_ERROR_NO_FILE);
  EXPECT_EQ(converter.OpenFile(""), RAVELSTOW_ERROR_NO_FILE);
  // With RAVELSTOW_FORMAT_PDF the content is not sniffed first; the error comes from failing to
  // open the file as a PDF.
  EXPECT_EQ(converter.OpenFile(garbage.c_str()), RAVELSTOW_ERROR_NOT_A_DOCUMENT);
  EXPECT_EQ(converter.GetPagesCount(), 0);
  // The failed open left no pages, so Convert stops before it looks at the output path or the
  // range.
  EXPECT_EQ(converter.Convert((dir.path() / "o.tif").c_str(), 1, 1, 150), RAVELSTOW_ERROR_NO_FILE);
  // A second Init without UnInit is allowed: it clears the first session, including its work
  // folder.
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_XPS), RAVELSTOW_OK);
  EXPECT_EQ(converter.OpenFile(garbage.c_str()), RAVELSTOW_ERROR_NOT_A_DOCUMENT);
  // The failed opens of garbage.pdf had already made work folders, so there is something to remove
  // even though no document was opened.
  converter.UnInit();
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("qv_conv_")) << entry.path();
  }
}

TEST(Ravelstow, ACancelledConversionWritesNothing) {
  testsupport::TempDir dir;
  fs::path pdf = MakePdf(dir.path());
  CRavelstow converter(OptionsIn(dir.path()));
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_PDF), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(pdf.c_str()), RAVELSTOW_OK);
  // Nothing is running at this point; the flag is kept and makes the later calls fail.
  converter.Cancel();
  fs::path out = dir.path() / "out.tif";
  EXPECT_EQ(converter.Convert(out.c_str(), 1, 5, 150), RAVELSTOW_ERROR_CANCELLED);
  // Convert returns before the TIFF writer is called, so the output file is not even created.
  EXPECT_FALSE(fs::exists(out));
  long pages = -1;
  Collector none(10);
  EXPECT_EQ(converter.ConvertExcel(&none, pages), RAVELSTOW_ERROR_CANCELLED);
  // pages is set to 0 ahead of the state checks, so it does not keep its old -1 when the call is
  // refused.
  EXPECT_EQ(pages, 0);
  // A new Init starts afresh.
  ASSERT_EQ(converter.Init(RAVELSTOW_FORMAT_PDF), RAVELSTOW_OK);
  // Init closed the earlier document, so it has to be opened again before converting.
  ASSERT_EQ(converter.OpenFile(pdf.c_str()), RAVELSTOW_OK);
  EXPECT_EQ(converter.Convert(out.c_str(), 1, 1, 150), RAVELSTOW_OK);
}

}  // namespace
}  // namespace docconv
