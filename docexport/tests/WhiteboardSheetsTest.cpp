// A workbook opened on the whiteboard: its sheets are drawn by the office
// export class found by its ProgID, one page per visible sheet with content;
// without the class the document converter renders the sheets instead.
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

TEST(WhiteboardSheets, VisibleSheetsBecomePages) {
  testsupport::TempDir dir;
  const fs::path fods = dir.path() / "book.fods";
  testsupport::WriteFlatSpreadsheet(fods, {{"Colour", {{"name", "#ff0000"}, {"", "#ff0000"}}},
                                           {"Hidden", {{"secret"}}, true},
                                           {"Text", {{"words"}}}});
  const fs::path xlsx = SavedAs(fods, "xlsx", dir.path());
  ASSERT_FALSE(xlsx.empty());

  for (bool registered : {true, false}) {
    SetExportClassesRegistered(registered, com::kProgIdClsExcel);

    TestPane pane(dir.path());
    ASSERT_NO_FATAL_FAILURE(OpenAndConvert(pane, dir.path(), xlsx, "XLSX", true));
    ASSERT_NE(pane.Own(), nullptr) << registered;
    // The hidden sheet gives no page.
    ASSERT_EQ(pane.Own()->PageCount(), 2) << registered;
    auto bounds = pane.Own()->ContentBounds(0);
    ASSERT_TRUE(bounds);
    pane.Own()->LoadPagePicture(0);
    std::unique_ptr<gdi::Bitmap> first = pane.Own()->Page(0)->PrintImage();
    ASSERT_TRUE(first);
    EXPECT_GT(PixelsOf(*first, 0xFF0000), 20) << registered;
    EXPECT_FALSE(pane.IsOpening());
  }
  DllRegisterServer();
}

}  // namespace
