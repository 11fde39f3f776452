// A presentation opened on the whiteboard: its slides are drawn by the office
// export class found by its ProgID, one page per slide; without the class the
// document converter renders the slides instead.
#include <gtest/gtest.h>

#include "BoardImport.h"
#include "TestPane.h"
#include "com/OfficeExport.h"
#include "docconv/OfficeProcess.h"
#include "docexport/QuorvaneShare.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using docexport::testing::OpenAndConvert;
using docexport::testing::PixelsOf;
using docexport::testing::SavedAs;
using docexport::testing::SetExportClassesRegistered;
using whiteboard::pane::testing::TestPane;

TEST(WhiteboardSlides, EverySlideBecomesAPage) {
  testsupport::TempDir dir;
  const fs::path fodp = dir.path() / "slides.fodp";
  // 720 x 540 pt slides, each filled by a shape of its own colour.
  const std::vector<uint32_t> colours = {0xFF0000, 0x0000FF, 0x00FF00};
  testsupport::WriteFlatPresentation(fodp, 25.4, 19.05, {"#ff0000", "#0000ff", "#00ff00"});
  const fs::path pptx = SavedAs(fodp, "pptx", dir.path());
  ASSERT_FALSE(pptx.empty());

  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "through the export class" : "through the converter");
    SetExportClassesRegistered(registered, com::kProgIdClsPowerpoint);

    TestPane pane(dir.path() / (registered ? "class" : "converter"));
    ASSERT_NO_FATAL_FAILURE(OpenAndConvert(pane, dir.path(), pptx, "PPTX", false));
    ASSERT_NE(pane.Own(), nullptr);
    ASSERT_EQ(pane.Own()->PageCount(), 3);
    for (int page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      pane.Own()->LoadPagePicture(page);
      std::unique_ptr<gdi::Bitmap> picture = pane.Own()->Page(page)->PrintImage();
      ASSERT_TRUE(picture);
      // The class writes slides at 0.85 times their size (612 x 459); the
      // converter renders them at its own resolution.
      if (registered) {
        EXPECT_EQ(picture->Width(), 612);
        EXPECT_EQ(picture->Height(), 459);
      } else {
        EXPECT_GT(picture->Width(), 612);
      }
      const int all = ((picture->Width() + 1) / 2) * ((picture->Height() + 1) / 2);
      EXPECT_GT(PixelsOf(*picture, colours[page]), all * 9 / 10);
      for (uint32_t other : colours) {
        if (other != colours[page]) {
          EXPECT_EQ(PixelsOf(*picture, other), 0);
        }
      }
    }
    EXPECT_FALSE(pane.IsOpening());
  }
  DllRegisterServer();
}

}  // namespace
