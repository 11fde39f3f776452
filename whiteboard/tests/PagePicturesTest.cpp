// Pictures placed on a page from files and from screen captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CanvasFixture.h"
#include "TestObjects.h"
#include "whiteboard/DrawCanvas.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;

// Puts pictures on a page by each of three routes: a file path handed to the page, a file chosen
// through the host when the picture tool is released, and a finished screen capture. The fake host
// stands in for the window around the canvas: it holds the clock that the tests move forward by
// hand and records messages, sent operations and capture requests for comparison. Every test works
// in its own folder with a fresh GUID in its name, created before the page is shown and deleted
// with its contents afterwards.
struct PagePicturesTest : wbtest::ShownPageTest {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wb-pictures-" + os::GuidToString(os::NewGuid()));

  void SetUp() override {
    std::filesystem::create_directories(folder);
    ShowPage(400, 300);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // A PNG picture padded with zero bytes behind its end to `size` bytes.
  std::filesystem::path PictureFile(const char* name, size_t size) {
    std::vector<uint8_t> bytes = wbtest::MakePng(40, 30);
    // `size` has to be at least the length of the encoded PNG, because a smaller value would cut
    // into the picture instead of padding it.
    bytes.resize(size, 0);
    const auto path = folder / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(PagePicturesTest, PictureFilesUpTo3MBAtMostEvery8Seconds) {
  // 3 MB is counted as 3 * 1024 * 1024 = 3145728 bytes, and the limit itself is still allowed.
  const auto exact = PictureFile("exact.png", 3145728);
  const auto over = PictureFile("over.png", 3145729);
  const auto broken = folder / "broken.jpg";
  std::ofstream(broken, std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture after its mark";
  struct Step {
    const char* what;
    uint32_t wait;
    std::filesystem::path path;
    int placed;
    const char* message;
  };
  // The steps share one page and one clock, so their order matters. They run at 0, 5, 9, 18, 18,
  // 27 and 36 seconds; the fifth succeeds with no wait because the oversized file before it was
  // refused.
  const Step steps[] = {
      {"exactly 3 MB", 0, exact, 1, nullptr},
      {"5 s later", 5000, exact, 0,
       "The picture is loaded too frequently. Please wait 8 more seconds to load another picture."},
      {"9 s after the first", 4000, exact, 1, nullptr},
      {"one byte over 3 MB", 9000, over, 0, "图片大小不得超过3MB"},
      {"the refusal did not count as an insertion", 0, exact, 1, nullptr},
      {"a file that is not there", 9000, folder / "missing.png", 0, nullptr},
      {"a damaged picture is told", 9000, broken, 0, "无效图片或尺寸太大，加载失败"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    host.now += s.wait;
    // Cleared before each step, so that the checks below see only what this insertion said and
    // sent.
    host.messages.clear();
    host.sent.clear();
    EXPECT_EQ(page->InsertPictureFile(s.path, PointF(20, 30)), s.placed);
    EXPECT_EQ(host.messages, s.message ? std::vector<std::string>{s.message} : std::vector<std::string>{});
    if (s.placed) {
      EXPECT_FALSE(host.sent.empty());
      EXPECT_EQ(host.sent[0].op, DRAW_PIC);
      ASSERT_EQ(page->Selection().GetCount(), 1u);
      // The new picture is the last in the object list, and the selection is matched with it by
      // id.
      EXPECT_EQ(page->Selection().GetAt(0)->GetId(), page->Objects().GetAt(page->Objects().GetCount() - 1)->GetId());
    } else {
      EXPECT_TRUE(host.sent.empty());
    }
  }
  // Only the insertions at 0, 9 and 18 seconds left an object.
  EXPECT_EQ(page->Objects().GetCount(), 3u);
}

TEST_F(PagePicturesTest, TheReleaseOfThePictureToolAsksForAFile) {
  struct PickingHost : FakeCanvasHost {
    std::string chosen;
    std::string filter;
    // Takes the place of a file dialog: it notes the filter it was offered and answers with the
    // prepared path.
    std::string ChoosePictureFile(const std::string& f) override {
      filter = f;
      return chosen;
    }
  } picker;
  picker.chosen = PictureFile("picked.png", 2000).string();
  picker.toolType = TOOL_PICTURE;
  CDrawCanvas board(&picker, picker.user, "me", false);
  board.SetPageArea(400, 300);
  CDrawView* view = board.NewPage();
  board.Activate();
  view->OnLButtonDown(kLeftButton, 100, 80);
  view->OnLButtonUp(0, 100, 80);
  EXPECT_EQ(picker.filter, LibraryText(kTextPictureFilter));
  ASSERT_EQ(view->Objects().GetCount(), 1u);
  RectF bounds;
  view->Objects().GetAt(0)->GetBounds(bounds, true);
  // The picture's upper left corner, not its centre, lands where the button was released.
  EXPECT_NEAR(bounds.X, 100, 1);
  EXPECT_NEAR(bounds.Y, 80, 1);
}

TEST_F(PagePicturesTest, CapturedPicturesArePlacedOnTheirPage) {
  host.fullScreen = true;
  EXPECT_EQ(page->CaptureScreen(0, false), 0);
  EXPECT_EQ(host.messages, std::vector<std::string>{"全屏模式无法截图"});
  host.fullScreen = false;
  // The pane's capture library starts for this page.
  EXPECT_EQ(page->CaptureScreen(0, false), 1);
  EXPECT_EQ(host.captures, std::vector<void*>{page});
  // Without a page, the canvas makes one for the capture and removes it
  // again when the capture cannot start.
  FakeCanvasHost other;
  // A capture that fails to start must leave no page behind, so the view count goes back to 0 here
  // and becomes 1 only after the successful start.
  other.captureStarts = false;
  CDrawCanvas empty(&other, other.user, "me", false);
  EXPECT_EQ(empty.Snapshot(0), 0);
  EXPECT_EQ(empty.GetViewCount(), 0u);
  other.captureStarts = true;
  EXPECT_EQ(empty.Snapshot(0), 1);
  EXPECT_EQ(empty.GetViewCount(), 1u);
  auto bitmap = std::make_shared<gdi::Bitmap>(50, 40);
  // Another page's capture is not this page's.
  page->OnCaptureFinished(bitmap, &host);
  EXPECT_FALSE(page->HasCapturedPicture());
  page->OnCaptureFinished(bitmap, page);
  ASSERT_TRUE(page->HasCapturedPicture());
  // Placement takes two steps: the finished capture is only kept, and the timer then turns it into
  // a selected, sent object and lets go of the bitmap.
  page->OnSnapTimer();
  EXPECT_FALSE(page->HasCapturedPicture());
  ASSERT_EQ(page->Objects().GetCount(), 1u);
  EXPECT_EQ(page->Objects().GetAt(0)->GetType(), TOOL_PICTURE);
  EXPECT_EQ(page->Objects().GetAt(0)->GetOwnerId(), host.user);
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_PIC});
  EXPECT_EQ(page->Selection().GetCount(), 1u);
}

}  // namespace
