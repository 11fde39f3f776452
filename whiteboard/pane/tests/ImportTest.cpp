// Opening files into the user's own canvas: pictures up to 3 MB, multi-page
// TIFF files, PDF documents converted 20 pages a job with later pages on
// demand, XPS documents, the page caps, documents converted by the real office suite, and
// cancelled or timed-out conversions that leave no process behind.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "TestPane.h"
#include "docconv/PdfPages.h"
#include "gdi/Codec.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/ProcessGroup.h"
#include "testsupport/TempDir.h"
#include "testsupport/XpsDocument.h"
#include "whiteboard/PictureObjects.h"

namespace whiteboard::pane {
namespace {

namespace fs = std::filesystem;
using testing::TestPane;

// Drives a TestPane's OpenDocument and checks the pages, messages and files it leaves. Pictures
// and TIFF files are read at once and the call returns 0, as it does for a refusal. Other
// documents return 1 and only queue a job: PumpConversion starts it, and WaitForConversion lets it
// end and its results reach the pane. The tests that convert therefore go in the order options,
// open, pump, wait, check. Converter work folders lie in each test's temporary folder.
constexpr auto kHang = std::chrono::minutes(3);  // only bounds a hang

// Runs the UI side until no job is queued or running.
void Drain(TestPane& pane) {
  // Each round starts what is queued and waits for it, since one document may need several jobs.
  // The limit of 100 rounds turns a queue that never empties into a failure. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  for (int round = 0; round < 100; ++round) {
    pane.PumpConversion();
    ASSERT_TRUE(pane.WaitForConversion(kHang));
    if (pane.QueuedJobs().empty() && !pane.IsConverting()) return;
  }
  FAIL() << "jobs never ended";
}

// A PDF of `pages` pages, page n filled with a grey of its own.
fs::path MakePdf(const fs::path& path, int pages, double width = 200, double height = 300) {
  // Sizes are in points, 1/72 inch, from which the tests work out the pixel sizes they expect.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    // Only the blue part changes, from 0 to 0.8 in steps of 0.2, and it starts again after five
    // pages.
    cairo_set_source_rgb(cr, 0.2, 0.4, (i % 5) / 5.0);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // The PDF is complete on disk only once cairo drops the last reference to the surface, so both
  // objects go before the path is handed back.
  cairo_surface_destroy(surface);
  return path;
}

fs::path WritePng(const fs::path& path, int w, int h, uint32_t argb, uintmax_t padTo = 0) {
  gdi::Bitmap bitmap(w, h);
  bitmap.Fill(argb);
  std::vector<uint8_t> png;
  EXPECT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png), gdi::CodecError::None);
  // Bytes after the end of the picture (readers stop at its end) give an
  // exact file size.
  if (padTo > png.size()) png.resize(padTo, 0);
  // The stream is a temporary that closes at the end of this statement, so the file has its full
  // size when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return path;
}

// An index past the last page gives false instead of a null access, so callers can also use this
// to test whether a page exists.
bool HasPicture(PaneCanvas& canvas, int index) {
  // Pictures of pages not shown are kept in the page-image folder.
  return canvas.Page(index) && canvas.Page(index)->HasContent();
}

TEST(Import, PicturesUpToThreeMegabytes) {
  testsupport::TempDir dir;
  struct Case {
    uintmax_t size;
    bool opened;
  };
  // The limit itself is still allowed; a single byte more is refused. The padding makes both sizes
  // exact while the picture stays the same.
  for (const Case c : {Case{kMaxPictureFileBytes, true}, Case{kMaxPictureFileBytes + 1, false}}) {
    // A new pane for each case, because a pane that already has its own canvas refuses another
    // document.
    TestPane pane(dir.path());
    const fs::path png = WritePng(dir.path() / "picture.png", 40, 30, 0xFF00FF00, c.size);
    ASSERT_EQ(fs::file_size(png), c.size);
    // 0 comes back for the opened picture and for the refused one alike, so the canvas count and
    // the messages are what tell them apart.
    EXPECT_EQ(pane.OpenDocument(png.c_str(), "PNG"), 0);
    EXPECT_FALSE(pane.IsOpening());
    if (!c.opened) {
      EXPECT_EQ(pane.GetCanvasCount(), 0);
      EXPECT_EQ(pane.messages, std::vector<std::string>{kPictureTooLargeText});
      continue;
    }
    ASSERT_NE(pane.Own(), nullptr);
    EXPECT_EQ(pane.CurrentCanvas(), pane.Own());
    ASSERT_EQ(pane.Own()->PageCount(), 1);
    ASSERT_TRUE(HasPicture(*pane.Own(), 0));
    auto bounds = pane.Own()->ContentBounds(0);
    ASSERT_TRUE(bounds);
    // One board unit for each pixel: the 40 x 30 picture keeps its size.
    EXPECT_EQ(bounds->Width, 40);
    EXPECT_EQ(bounds->Height, 30);
  }
  TestPane pane(dir.path());
  EXPECT_EQ(pane.OpenDocument((dir.path() / "missing.png").c_str(), "png"), 0);
  EXPECT_EQ(pane.messages, std::vector<std::string>{kPictureOpenFailedText});
}

TEST(Import, TiffFramesBecomePagesUnderTheCaps) {
  testsupport::TempDir dir;
  const fs::path tif = dir.path() / "frames.tif";
  ASSERT_TRUE(docconv::WriteMultiPageTiff(
      tif, 4,
      [](int n) {
        // Each frame has its own width, 30 to 33, so the bounds checked below show that every
        // frame landed on the page with its number.
        gdi::Bitmap frame(30 + n, 20);
        frame.Fill(0xFF000000u | (0x40u * static_cast<uint32_t>(n)));
        return frame;
      },
      150));

  TestPane pane(dir.path());
  EXPECT_EQ(pane.OpenDocument(tif.c_str(), "TIF"), 0);
  ASSERT_NE(pane.Own(), nullptr);
  ASSERT_EQ(pane.Own()->PageCount(), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(HasPicture(*pane.Own(), i)) << i;
    EXPECT_EQ(pane.Own()->ContentBounds(i)->Width, 30 + i);
  }

  TestPane capped(dir.path());
  // Despite its name this call sets a value: it switches the page limit on, and SetMaxPagesNum
  // gives the limit. Two of the four frames become pages.
  capped.IsDocPageLimited(true);
  capped.SetMaxPagesNum(2);
  capped.OpenDocument(tif.c_str(), "tiff");
  ASSERT_NE(capped.Own(), nullptr);
  EXPECT_EQ(capped.Own()->PageCount(), 2);
  ASSERT_EQ(capped.messages.size(), 1u);
  // The first number is the cap in force, the second is 300 in both tests that use this text: here
  // with a cap of 2, in DocumentPageCaps with a cap of 10.
  EXPECT_EQ(capped.messages[0], FormatText(kPageCapText, 2, 300));
  EXPECT_NE(capped.messages[0].find("前2页"), std::string::npos);
  EXPECT_NE(capped.messages[0].find("最多300页"), std::string::npos);

  const fs::path junk = dir.path() / "junk.tif";
  std::ofstream(junk) << "not a picture";
  TestPane invalid(dir.path());
  // A file that cannot be read as a TIFF gives a message and no empty canvas.
  EXPECT_EQ(invalid.OpenDocument(junk.c_str(), "tif"), 0);
  EXPECT_EQ(invalid.messages, std::vector<std::string>{kInvalidTiffText});
  EXPECT_EQ(invalid.GetCanvasCount(), 0);
}

TEST(Import, PdfPagesArriveTwentyAtATimeAndOnDemand) {
  testsupport::TempDir dir;
  const fs::path pdf = MakePdf(dir.path() / "long.pdf", 25);
  TestPane pane(dir.path());
  // The folder has to be set before the document is opened, as the copy and the record checked
  // below are kept in it.
  pane.dataPath = dir.path() / "data";
  fs::create_directories(pane.dataPath);
  docconv::RavelstowOptions options;
  options.work_root = dir.path();
  pane.SetConverterOptions(options);

  EXPECT_EQ(pane.OpenDocument(pdf.c_str(), "PDF"), 1);
  EXPECT_TRUE(pane.IsOpening());
  ASSERT_EQ(pane.QueuedJobs().size(), 1u);
  EXPECT_EQ(pane.QueuedJobs()[0].count, 20);
  Drain(pane);
  EXPECT_FALSE(pane.IsOpening());
  ASSERT_NE(pane.Own(), nullptr);
  // The first job brings 20 pictures, but the canvas already has all 25 pages, so the user can
  // turn to any of them.
  ASSERT_EQ(pane.Own()->PageCount(), 25);
  // Pages beyond the first job exist without a picture and wait only once
  // they are asked for.
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(HasPicture(*pane.Own(), i), i < 20) << i;
    EXPECT_FALSE(pane.Own()->IsPageWaiting(i)) << i;
  }
  // 200 x 300 points at 150 dpi.
  EXPECT_NEAR(pane.Own()->ContentBounds(0)->Width, 417, 1);
  EXPECT_NEAR(pane.Own()->ContentBounds(0)->Height, 625, 1);

  // The document is kept beside its record in the host's folder.
  const fs::path copy = pane.dataPath / "document" / "document.pdf";
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(pane.DocumentPath(), copy);
  EXPECT_EQ(pane.GetDocumentPageCount(), 25);
  std::ifstream in(pane.dataPath / "document" / "document.info", std::ios::binary);
  std::vector<uint8_t> record((std::istreambuf_iterator<char>(in)), {});
  auto info = DecodeDocumentInfo(record);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, copy);
  EXPECT_EQ(info->pages, 25);

  // Later pages on demand, the newest request first; a request inside a
  // queued job's range replaces it.
  pane.ConvertDocPage(21, 20);
  for (int i = 20; i < 25; ++i) EXPECT_TRUE(pane.Own()->IsPageWaiting(i)) << i;
  // Page 23 lies in the queued range from 21, so this request takes that job's place and the queue
  // stays at one.
  pane.ConvertDocPage(23, 20);
  ASSERT_EQ(pane.QueuedJobs().size(), 1u);
  EXPECT_EQ(pane.QueuedJobs()[0].first, 23);
  // Pages 21 and 22 lie before the queued range from 23, so this becomes a second job, placed in
  // front. Together the two cover 21 to 25, which is why every page has its picture after the
  // drain.
  pane.ConvertDocPage(21, 2);
  ASSERT_EQ(pane.QueuedJobs().size(), 2u);
  EXPECT_EQ(pane.QueuedJobs()[0].first, 21);
  Drain(pane);
  for (int i = 20; i < 25; ++i) {
    EXPECT_TRUE(HasPicture(*pane.Own(), i)) << i;
    EXPECT_FALSE(pane.Own()->IsPageWaiting(i)) << i;
  }
  EXPECT_EQ(pane.Own()->PageCount(), 25);

  // A second document while the own canvas exists changes nothing.
  pane.messages.clear();
  EXPECT_EQ(pane.OpenDocument(pdf.c_str(), "pdf"), 0);
  EXPECT_EQ(pane.messages, std::vector<std::string>{PaneText(kTextCloseCurrentFirst)});

  // Closing the own document removes the copy and its record.
  pane.RemoveCanvas(pane.GetUserID());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(pane.dataPath / "document" / "document.info"));
}

TEST(Import, XpsPagesArriveInTheOwnCanvasAndTravel) {
  testsupport::TempDir dir;
  const fs::path xps = dir.path() / "three pages.xps";
  testsupport::WriteXps(xps, {"#FFFF0000", "#FF00FF00", "#FF0000FF"});
  TestPane pane(dir.path());
  pane.dataPath = dir.path() / "data";
  fs::create_directories(pane.dataPath);
  docconv::RavelstowOptions options;
  options.work_root = dir.path();
  pane.SetConverterOptions(options);

  EXPECT_EQ(pane.OpenDocument(xps.c_str(), "XPS"), 1);
  ASSERT_EQ(pane.QueuedJobs().size(), 1u);
  EXPECT_EQ(pane.QueuedJobs()[0].count, 20);  // a known document format
  Drain(pane);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(pane.messages.empty()) << pane.messages.front();
  EXPECT_FALSE(pane.IsOpening());
  ASSERT_NE(pane.Own(), nullptr);
  ASSERT_EQ(pane.Own()->PageCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(HasPicture(*pane.Own(), i)) << i;
  // 5 x 2.5 inches at 150 dpi.
  EXPECT_NEAR(pane.Own()->ContentBounds(0)->Width, 750, 1);
  EXPECT_NEAR(pane.Own()->ContentBounds(0)->Height, 375, 1);
  // The copy is always named "document" here; only the extension comes from the opened file,
  // "three pages.xps".
  EXPECT_EQ(pane.DocumentPath(), pane.dataPath / "document" / "document.xps");
  EXPECT_EQ(pane.GetDocumentPageCount(), 3);
  // Every page is announced to the others; the pictures of the first two
  // travel at once, the others once they are shown.
  int pages = 0, pictures = 0;
  for (const auto& record : pane.sent) {
    if (record.op == network::session::DRAW_ADDVIEW) ++pages;
    if (record.op == network::session::DRAW_PIC) ++pictures;
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(pictures, 2);
}

TEST(Import, DocumentPageCaps) {
  testsupport::TempDir dir;
  const fs::path pdf = MakePdf(dir.path() / "fifteen.pdf", 15, 100, 100);
  docconv::RavelstowOptions options;
  options.work_root = dir.path();

  TestPane capped(dir.path());
  capped.SetConverterOptions(options);
  capped.IsDocPageLimited(true);
  capped.SetMaxPagesNum(10);
  capped.OpenDocument(pdf.c_str(), "pdf");
  Drain(capped);
  ASSERT_NE(capped.Own(), nullptr);
  EXPECT_EQ(capped.Own()->PageCount(), 10);
  // The document's own page count is cut to the cap too, so the five pages beyond it cannot be
  // asked for later.
  EXPECT_EQ(capped.GetDocumentPageCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(HasPicture(*capped.Own(), i)) << i;
  EXPECT_EQ(capped.messages, std::vector<std::string>{FormatText(kPageCapText, 10, 300)});
}

TEST(Import, OfficeDocumentBecomesPages) {
  testsupport::TempDir dir;
  const fs::path doc = dir.path() / "two pages.fodt";
  testsupport::WriteFlatText(doc, {"First page", "Second page"});
  TestPane pane(dir.path());
  docconv::RavelstowOptions options;
  options.work_root = dir.path();
  pane.SetConverterOptions(options);
  EXPECT_EQ(pane.OpenDocument(doc.c_str(), "fodt"), 1);
  ASSERT_EQ(pane.QueuedJobs().at(0).count, 0);  // no known format: the converter decides
  Drain(pane);
  EXPECT_TRUE(pane.messages.empty()) << pane.messages.front();
  ASSERT_NE(pane.Own(), nullptr);
  ASSERT_EQ(pane.Own()->PageCount(), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(HasPicture(*pane.Own(), i));
    // A4 is 210 mm wide: 210 / 25.4 × 150 = 1240.2, within 2 of the expected value.
    EXPECT_NEAR(pane.Own()->ContentBounds(i)->Width, 1241, 2);  // A4 at 150 dpi
  }
}

TEST(Import, AMissingOfficeSuiteIsNamed) {
  testsupport::TempDir dir;
  const fs::path doc = dir.path() / "letter.docx";
  testsupport::WriteFlatText(doc, {"One"});
  TestPane pane(dir.path());
  docconv::RavelstowOptions options;
  options.work_root = dir.path();
  // A program path in a folder that is not created, so the result is the same whether or not the
  // machine has an office suite.
  options.office.program = (dir.path() / "no-office" / "soffice").string();
  pane.SetConverterOptions(options);
  // Opening still succeeds in queueing a job; the missing program comes to light only when the job
  // runs.
  ASSERT_EQ(pane.OpenDocument(doc.c_str(), "doc"), 1);
  pane.PumpConversion();
  ASSERT_TRUE(pane.WaitForConversion(kHang));
  EXPECT_EQ(pane.messages, std::vector<std::string>{kOfficeMissingText});
  EXPECT_EQ(pane.GetCanvasCount(), 0);
}

TEST(Import, CancelledAndTimedOutConversionsLeaveNoProcess) {
  for (bool cancel : {true, false}) {
    testsupport::TempDir dir;
    const fs::path doc = dir.path() / "text.fodt";
    testsupport::WriteFlatText(doc, {"One"});
    TestPane pane(dir.path());
    std::mutex mutex;
    std::condition_variable started;
    pid_t group = 0;
    docconv::RavelstowOptions options;
    options.work_root = dir.path();
    // Keeps the process group of the started suite, so that the end of the test can look for
    // survivors. The lock lets the callback run on a thread other than the test's.
    options.office.on_started = [&](pid_t g) {
      std::lock_guard<std::mutex> hold(mutex);
      group = g;
      started.notify_all();
    };
    // One millisecond runs out long before the suite can finish a document.
    if (!cancel) options.office.timeout = std::chrono::milliseconds(1);
    pane.SetConverterOptions(options);
    ASSERT_EQ(pane.OpenDocument(doc.c_str(), "doc"), 1);
    pane.PumpConversion();
    {
      std::unique_lock<std::mutex> hold(mutex);
      // Cancelling before the suite has started would leave no process to look for. Testing group
      // also covers a start that came before this wait, whose notification would otherwise be
      // missed.
      ASSERT_TRUE(started.wait_for(hold, kHang, [&] { return group != 0; }));
    }
    if (cancel) {
      // The user asked for this, so no message appears, and the document's path and page count are
      // cleared as soon as the call returns.
      pane.CancelConvert();
      EXPECT_TRUE(pane.messages.empty());
      EXPECT_EQ(pane.GetDocumentPageCount(), 0);
      EXPECT_TRUE(pane.DocumentPath().empty());
    } else {
      ASSERT_TRUE(pane.WaitForConversion(kHang));
      ASSERT_EQ(pane.messages.size(), 1u);
      // A text the converter cannot tell by its name: the general message.
      ASSERT_EQ(docconv::RavelstowFormatOf(".fodt"), docconv::RAVELSTOW_FORMAT_OTHER);
      EXPECT_EQ(pane.messages[0], FormatText(kShareFailedText, docconv::RAVELSTOW_ERROR_TIMED_OUT));
    }
    EXPECT_FALSE(pane.IsConverting());
    EXPECT_FALSE(pane.IsOpening());
    EXPECT_EQ(testsupport::LiveMembersOnceKilled(group), 0)
        << "the office suite outlived the conversion";
    EXPECT_EQ(pane.GetCanvasCount(), 0);
  }
}

}  // namespace
}  // namespace whiteboard::pane
