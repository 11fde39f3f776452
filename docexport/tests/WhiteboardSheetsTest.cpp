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
using docexport::testing::Drain;
using docexport::testing::PixelsOf;
using whiteboard::pane::testing::TestPane;

TEST(WhiteboardSheets, VisibleSheetsBecomePages) {
  testsupport::TempDir dir;
  const fs::path fods = dir.path() / "book.fods";
  testsupport::WriteFlatSpreadsheet(fods, {{"Colour", {{"name", "#ff0000"}, {"", "#ff0000"}}},
                                           {"Hidden", {{"secret"}}, true},
                                           {"Text", {{"words"}}}});
  docconv::OfficeProcess office;
  fs::path xlsx;
  ASSERT_EQ(office.Convert(fods, "xlsx", dir.path() / "save", &xlsx),
            docconv::OfficeOutcome::kConverted);

  for (bool registered : {true, false}) {
    if (registered) {
      DllRegisterServer();
    } else {
      DllUnregisterServer();
    }
    com::CLSID clsid{};
    ASSERT_EQ(com::SUCCEEDED(com::CLSIDFromProgID(com::kProgIdClsExcel, &clsid)), registered);

    TestPane pane(dir.path());
    docconv::RavelstowOptions options;
    options.work_root = dir.path();
    pane.SetConverterOptions(options);
    ASSERT_EQ(pane.OpenDocument(xlsx.c_str(), "XLSX"), 1);
    ASSERT_TRUE(pane.QueuedJobs().at(0).sheet);
    Drain(pane);
    EXPECT_TRUE(pane.messages.empty()) << pane.messages.front();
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
