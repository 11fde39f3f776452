// Printing to a print server the test starts itself: pages drawn with Cairo
// reach the printer as one PDF with the pages, their order and orientation,
// and the default printer is set and read back.
#include <gtest/gtest.h>

#include "docconv/PdfPages.h"
#include "print/Print.h"
#include "testsupport/CupsServer.h"
#include "testsupport/TempDir.h"

namespace print {
namespace {
namespace fs = std::filesystem;

// Prints solid-colour pages through a PrintJob and checks what arrives, with a CUPS server and
// output directory made afresh in each test. DrawPages fills one page per colour here, so a page's
// colour identifies its place in the order. Failed calls are checked both by their return value
// and by the state they leave behind.
constexpr double kColours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void DrawPages(PrintJob& job) {
  for (const auto& c : kColours) {
    cairo_t* cr = job.BeginPage();
    // A failed ASSERT returns from DrawPages only; the calling test carries on.
    ASSERT_NE(cr, nullptr);
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    cairo_rectangle(cr, 0, 0, job.page_width(), job.page_height());
    cairo_fill(cr);
    job.EndPage();
  }
}

TEST(Print, ALandscapeBoardOfThreePagesReachesThePrinter) {
  testsupport::CupsServer cups;
  testsupport::TempDir out;
  cups.AddCaptureQueue("Board", out.path());

  PrintJob job("board", Orientation::kLandscape);
  ASSERT_TRUE(job.ok());
  DrawPages(job);
  int id = job.Submit("Board", cups.server());
  ASSERT_GT(id, 0) << job.error();
  // The wait has to come before the captured file is opened, since printing goes on after Submit
  // returns.
  ASSERT_EQ(cups.WaitForJob(id), 9) << cups.ErrorLog();

  // The capture file is named after the job id, so id 7 is read from job-7.out.
  docconv::PdfPages printed(out.path() / ("job-" + std::to_string(id) + ".out"));
  ASSERT_TRUE(printed.IsOpen());
  ASSERT_EQ(printed.PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    auto size = printed.SizeOf(i);
    ASSERT_TRUE(size);
    // A4 is 210 x 297 mm, or 595.28 x 841.89 points; landscape puts the long side across.
    EXPECT_NEAR(size->width_pt, 841.89, 0.5);
    EXPECT_NEAR(size->height_pt, 595.28, 0.5);
    auto page = printed.Render(i, 10);
    // Packs the colour as 0xRRGGBB: page 1 is {0, 1, 0}, giving 0x00ff00. The mask below drops the
    // pixel's top byte before comparing.
    uint32_t expected = (static_cast<uint32_t>(kColours[i][0] * 255) << 16) |
                        (static_cast<uint32_t>(kColours[i][1] * 255) << 8) |
                        static_cast<uint32_t>(kColours[i][2] * 255);
    EXPECT_EQ(page.GetPixel(page.Width() / 2, page.Height() / 2) & 0xffffff, expected) << i;
  }
}

TEST(Print, DestinationsAndTheDefaultPrinter) {
  testsupport::CupsServer cups;
  testsupport::TempDir out;
  cups.AddCaptureQueue("First", out.path());
  cups.AddCaptureQueue("Second", out.path());

  ASSERT_TRUE(SetDefaultPrinter("Second", cups.server()));
  EXPECT_EQ(DefaultPrinter(cups.server()), "Second");
  auto dests = ListDestinations(cups.server());
  ASSERT_EQ(dests.size(), 2u);
  // Checks both directions: Second must carry the flag and First must not.
  for (const auto& d : dests) EXPECT_EQ(d.is_default, d.name == "Second") << d.name;

  // A refused change must leave the earlier default in place.
  EXPECT_FALSE(SetDefaultPrinter("Missing", cups.server()));
  EXPECT_EQ(DefaultPrinter(cups.server()), "Second");
}

TEST(Print, FailuresAreReportedNotSwallowed) {
  testsupport::CupsServer cups;
  PrintJob empty("nothing", Orientation::kPortrait);
  // Submit reports failure as 0, with the reason in error().
  EXPECT_EQ(empty.Submit("Board", cups.server()), 0);
  EXPECT_FALSE(empty.error().empty());

  PrintJob job("board", Orientation::kPortrait);
  DrawPages(job);
  EXPECT_EQ(job.Submit("NoSuchPrinter", cups.server()), 0);
  EXPECT_FALSE(job.error().empty());

  // The same document kept as a file instead: portrait A4.
  testsupport::TempDir dir;
  // The failed Submit must leave the drawn pages usable, as the same job is saved here.
  ASSERT_TRUE(job.SaveAs(dir.path() / "board.pdf"));
  docconv::PdfPages saved(dir.path() / "board.pdf");
  ASSERT_EQ(saved.PageCount(), 3);
  EXPECT_LT(saved.SizeOf(0)->width_pt, saved.SizeOf(0)->height_pt);
}

}  // namespace
}  // namespace print
