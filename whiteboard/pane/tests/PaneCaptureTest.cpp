// Screen capture into the board, the pane's accelerators, and the page
// pictures the pane keeps in memory or writes out.
#include <gtest/gtest.h>

#include "TestPane.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"
#include "whiteboard/PictureObjects.h"

namespace whiteboard::pane {
namespace {

namespace fs = std::filesystem;
using network::session::DRAW_PIC;
using network::session::TOOL_PICTURE;
using testing::TestPane;

std::unique_ptr<XToolBackground> PagePicture(uint32_t argb) {
  gdi::Bitmap bitmap(120, 90);
  bitmap.Fill(argb);
  std::vector<uint8_t> png;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png);
  return std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
}

std::vector<int> SentOps(const TestPane& pane) {
  std::vector<int> ops;
  for (const auto& record : pane.sent) ops.push_back(record.op);
  return ops;
}

TEST(PaneCapture, WithoutACanvasTheOwnOneIsMadeAndRemovedWhenTheCaptureCannotStart) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnCreate();
  // The host refuses, then no capture library is there: no canvas is left.
  pane.allowGrab = false;
  EXPECT_EQ(pane.Snapshot(0), 0);
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  pane.allowGrab = true;
  EXPECT_EQ(pane.Snapshot(0), 0);
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  EXPECT_EQ(pane.grabBegins, 2);

  pane.fakeCapture = true;
  pane.sent.clear();
  EXPECT_TRUE(pane.DoGrabmoor());
  ASSERT_NE(pane.Own(), nullptr);
  EXPECT_EQ(pane.CurrentCanvas(), pane.Own());
  ASSERT_EQ(pane.Own()->PageCount(), 1);
  ASSERT_EQ(pane.capturePages.size(), 1u);
  EXPECT_EQ(pane.capturePages[0], pane.Own()->Page(0));
  EXPECT_EQ(pane.grabEnds, 1);

  // The picture arrives for the page that asked and is placed and sent.
  auto bitmap = std::make_shared<gdi::Bitmap>(64, 48);
  bitmap->Fill(0xFF20A040);
  pane.OnCaptureFinished(bitmap, pane.capturePages[0]);
  ASSERT_EQ(pane.Own()->Content(0).Objects().GetCount(), 1u);
  EXPECT_EQ(pane.Own()->Content(0).Objects().GetAt(0)->GetType(), TOOL_PICTURE);
  EXPECT_EQ(SentOps(pane).back(), DRAW_PIC);
}

TEST(PaneCapture, ACaptureGoesToTheShownPageAndAClosedPageGetsNothing) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.fakeCapture = true;
  pane.OnBtnNew();
  pane.OnBtnNew();
  ASSERT_EQ(pane.Own()->CurrentPage(), 1);
  EXPECT_EQ(pane.Snapshot(0), 1);
  EXPECT_EQ(pane.Own()->PageCount(), 2);  // no page made
  ASSERT_EQ(pane.capturePages, std::vector<void*>{pane.Own()->Page(1)});

  // Full screen refuses before the host is asked.
  pane.SetFullScreen(1, {0, 0, 1920, 1080});
  EXPECT_EQ(pane.Snapshot(0), 0);
  EXPECT_EQ(pane.messages.back(), "全屏模式无法截图");
  EXPECT_EQ(pane.capturePages.size(), 1u);
  pane.SetFullScreen(0, {});

  // The page closes while the overlay is open: its picture is dropped.
  void* started = pane.capturePages[0];
  pane.answers = {Answer::kYes};
  pane.Own()->Canvas().OnDeletedTab(1);
  ASSERT_EQ(pane.Own()->PageCount(), 1);
  pane.OnCaptureFinished(std::make_shared<gdi::Bitmap>(10, 10), started);
  EXPECT_EQ(pane.Own()->Content(0).Objects().GetCount(), 0u);
}

TEST(PaneCapture, CtrlNAndCtrlOAreThePanesAccelerators) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  struct Case {
    unsigned message;
    unsigned key;
    KeyState keys;
    bool consumed;
    int pages;  // of the own canvas afterwards
    int opened;
  };
  const Case cases[] = {
      {kKeyDownMessage, 'O', {true, false, false}, true, 0, 1},
      {kKeyDownMessage, 'O', {false, false, false}, false, 0, 1},
      {kKeyDownMessage, 'N', {true, false, false}, true, 1, 1},
      {kKeyDownMessage, 'N', {false, false, false}, false, 1, 1},
      {kKeyDownMessage, 'N', {true, true, false}, false, 1, 1},
      {kKeyDownMessage, 'N', {true, false, true}, false, 1, 1},
      {0x0101, 'N', {true, false, false}, false, 1, 1},  // a key going up
      {kKeyDownMessage, 'N', {true, false, false}, true, 2, 1},
      {kKeyDownMessage, 'P', {true, false, false}, false, 2, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pane.PreTranslateKey(c.message, c.key, c.keys), c.consumed) << c.key;
    const int pages = pane.Own() ? pane.Own()->PageCount() : 0;
    EXPECT_EQ(pages, c.pages) << c.key;
    // Open asks for a file (none chosen here, so it ends there).
    EXPECT_EQ(pane.fileQuestions, c.opened) << c.key;
  }
  EXPECT_FALSE(pane.PreTranslateKey(kKeyDownMessage, 0x1B, {}));  // Escape goes on
}

// Only the shown page and the one after it (prefetched when paging) hold
// their pictures in memory; the rest wait in the page-image folder.
TEST(PanePictures, OnlyTheShownAndOnePrefetchedPictureStayInMemory) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.dataPath = dir.path() / "data";
  pane.OnBtnNew();
  PaneCanvas& own = *pane.Own();
  constexpr int kPages = 8;
  for (int n = 1; n <= kPages; ++n) own.AddImagePage(n, PagePicture(0xFF000000u | (n * 0x1F1F1F)));
  ASSERT_EQ(own.PageCount(), kPages);
  auto loaded = [&] {
    std::vector<int> pages;
    for (int i = 0; i < own.PageCount(); ++i)
      if (own.Page(i)->Background()) pages.push_back(i);
    return pages;
  };
  auto check = [&](const char* how) {
    const std::vector<int> pages = loaded();
    EXPECT_LE(pages.size(), 2u) << how;
    const int shown = own.CurrentPage();
    for (int page : pages) EXPECT_TRUE(page == shown || page == shown + 1) << how << " " << page;
  };
  check("imported");
  for (int i = 0; i < kPages; ++i) {
    own.Canvas().OnKeyDown(0x22, true);  // Ctrl+Page Down
    own.Canvas().OnKeyUp();
    check("paged with the keys");
  }
  for (int i = kPages - 1; i >= 0; --i) {
    own.Canvas().OnPageTabChanged(i);
    check("paged with the tabs");
    // The shown page draws with its picture.
    EXPECT_NE(own.Page(i)->Background(), nullptr);
  }
  own.SelectPage(5);
  check("selected");
  // Printing loads a page's picture for the page and lets it go again.
  own.LoadPagePicture(2);
  own.ReleasePagePicture(2);
  check("printed");
}

TEST(PanePictures, PicturesNotYetWrittenAreStoredBeforeTheBoardCloses) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  PaneCanvas& own = *pane.Own();
  // Placed while the board had no folder (the meeting's was not known yet):
  // the picture is in memory only.
  own.AddImagePage(1, PagePicture(0xFF3060C0));
  pane.dataPath = dir.path() / "data";
  const fs::path file = pane.dataPath / "document" / (os::GuidToString(own.PageGuid(0)) + ".png");
  EXPECT_FALSE(fs::exists(file));
  const ui::HCURSOR before = ui::SetCursor(ui::LoadCursor(ui::IDC_ARROW));
  pane.cursorsSeen.clear();
  pane.SaveUnSendBackground();
  EXPECT_TRUE(fs::exists(file));
  // With the wait cursor while it stores, the cursor before it afterwards.
  ASSERT_FALSE(pane.cursorsSeen.empty());
  EXPECT_EQ(pane.cursorsSeen.front(), ui::LoadCursor(ui::IDC_WAIT));
  EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(ui::IDC_ARROW));
  ui::SetCursor(before);
}

}  // namespace
}  // namespace whiteboard::pane
