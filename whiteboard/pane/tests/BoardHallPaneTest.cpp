// Two members' panes, each with its drawing canvases behind its own meeting
// host, draw and type through the whiteboard hall stand-in with the mouse
// and the in-place editor, and end with the same boards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HallLink.h"
#include "MeetingPane.h"
#include "Golden.h"
#include "mfc/Archive.h"
#include "testsupport/TempDir.h"
#include "whiteboard/pane/MeetingBoardPane.h"
#include "whiteboard/pane/PaneCanvas.h"

namespace whiteboard::pane {
namespace {

using testing::MeetingPane;
const std::string kMeeting = "12";
constexpr unsigned kLeftButton = 0x1;

struct Member {
  Member(::hall::DataHall& hall, uint16_t channel, const char* name)
      : history([this] {
          return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
        }),
        link(hall, channel, kMeeting) {
    pane.SetUserName(name);
    wbhost::BoardHostOptions options;
    // The host reads this clock instead of real time, so a test can jump over waiting periods by
    // changing now.
    options.tick_count = [this] { return now.load(); };
    options.account = std::to_string(channel);
    options.user_name = name;
    host = std::make_unique<wbhost::EBoardHost>(seam, link, history, options);
    // The pane and the link get their host before OnCreate runs, so the pane is never created
    // without one.
    pane.host = host.get();
    link.Attach(host.get());
    pane.OnCreate();
  }
  ~Member() {
    // The link lets go first so that nothing arriving reaches a dying host; the pane's pointer is
    // cleared before the host is freed.
    link.Attach(nullptr);
    pane.host = nullptr;
    host.reset();
  }
  void Join() {
    // Replay starts only once the meeting is set, and it must finish before the clock jumps from
    // 1000 to 6001 for the watchdog.
    host->SetMeeting(kMeeting, 1);
    host->StartHistoryReplay();
    while (host->Replaying()) host->OnReplayTick();
    // Nobody has history to give: the wait ends after 5 s without an answer.
    now += 5001;
    host->OnWatchdogTick();
  }
  // A new page of the own canvas, shown in a page area of 320 x 240.
  CDrawView* NewPage() {
    pane.OnBtnNew();
    CDrawCanvas& canvas = pane.Own()->Canvas();
    canvas.SetPageArea(320, 240);
    canvas.Activate();
    return canvas.CurrentView();
  }
  void Drag(network::session::TOOL_TYPE tool, int x0, int y0, int x1, int y1) {
    EXPECT_EQ(pane.SetTool(tool), 1);
    // This is the pane's own clock, separate from the one the host reads.
    pane.now += 500;
    CDrawView* page = pane.Own()->Canvas().CurrentView();
    // Six moves follow, multiplied before dividing so that the last lands exactly on the end: x
    // from 30 to 200 passes 58, 86, 115, 143, 171 and 200. Equal start and end points make a plain
    // click.
    page->OnLButtonDown(kLeftButton, x0, y0);
    for (int step = 1; step <= 6; ++step)
      page->OnMouseMove(kLeftButton, x0 + (x1 - x0) * step / 6, y0 + (y1 - y0) * step / 6);
    page->OnLButtonUp(0, x1, y1);
  }
  // A click with the text tool opens the editor; the text typed into it
  // ends the edit.
  void Type(int x, int y, const std::string& gbk) {
    Drag(network::session::TOOL_TEXT, x, y, x, y);
    CDrawView* page = pane.Own()->Canvas().CurrentView();
    // A failed ASSERT returns from this helper only; the test goes on, but is marked as failed.
    ASSERT_NE(page->EditTool(), nullptr);
    page->OnEditEnd(gbk, SizeF{120, 30});
  }
  // Gives null while the member does not have the canvas yet, which SameCanvas counts as not
  // equal.
  PaneCanvas* CanvasOf(const Guid& id) { return dynamic_cast<PaneCanvas*>(pane.FindCanvas(id)); }

  // Declaration order matters: the pane uses dir, the seam uses the pane, and the host, declared
  // last, uses the seam, link and history.
  testsupport::TempDir dir;
  MeetingPane pane{dir.path()};
  MeetingBoardPane seam{pane};
  wbhost::CEBoardMgr history;
  wbhost_test::HallLink link;
  std::atomic<uint32_t> now{1000};
  std::unique_ptr<wbhost::EBoardHost> host;
};

// Turns a canvas into its serialized bytes, so that two copies can be compared as a whole instead
// of object by object.
std::vector<uint8_t> Stream(CDrawCanvas& canvas) {
  std::vector<uint8_t> stream;
  CArchive ar(&stream);
  canvas.Serialize(ar);
  return stream;
}

class BoardHallPaneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both members go before the shared singletons are shut down; the hall, a fixture member,
    // outlives them.
    alice.reset();
    bob.reset();
    network::session::ShutdownSingletons();
  }
  // The drain timers of both hosts run until `done` holds (bounded only
  // against a hang).
  bool DrainUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      for (Member* member : {alice.get(), bob.get()}) {
        // Read before the drain so that data arriving during it ends the wait at once. The 1 ms
        // limit lets the other member have its turn.
        const uint64_t seen = member->link.Arrived();
        member->host->OnDrainTick();
        member->link.WaitForArrival(seen, std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  // Both members hold the canvas with the same pages and content.
  bool SameCanvas(const Guid& id) {
    PaneCanvas* a = alice->CanvasOf(id);
    PaneCanvas* b = bob->CanvasOf(id);
    // The null and page count checks come first, so nothing is serialized for a canvas that has
    // not arrived.
    return a && b && a->PageCount() == b->PageCount() &&
           Stream(a->Canvas()) == Stream(b->Canvas());
  }

  ::hall::DataHall hall{[] {
    ::hall::DataHall::Options options;
    options.content = ::hall::DataHall::Content::kWhiteboard;
    options.acknowledge_whiteboard = true;
    return options;
  }()};
  // Each member needs its own channel, as the number also serves as its account.
  std::unique_ptr<Member> alice = std::make_unique<Member>(hall, 31, "alice");
  std::unique_ptr<Member> bob = std::make_unique<Member>(hall, 32, "bob");
};

TEST_F(BoardHallPaneTest, TwoPanesDrawAndTypeIntoTheSameBoards) {
  // Joining waits until the hall has validated both links.
  ASSERT_TRUE(alice->link.WaitUntilValidated());
  ASSERT_TRUE(bob->link.WaitUntilValidated());
  alice->Join();
  bob->Join();

  ASSERT_NE(alice->NewPage(), nullptr);
  alice->Drag(network::session::TOOL_PEN, 30, 30, 200, 150);
  alice->Drag(network::session::TOOL_RECT, 60, 40, 160, 120);
  // Two double-byte characters followed by ASCII, so that mixed text has to survive the trip.
  alice->Type(100, 180, "\xC4\xE3\xBA\xC3, board");
  ASSERT_NE(alice->NewPage(), nullptr);
  alice->Drag(network::session::TOOL_ELLIPSE, 20, 20, 120, 90);

  ASSERT_NE(bob->NewPage(), nullptr);
  bob->Drag(network::session::TOOL_LINE, 10, 200, 300, 20);
  bob->Type(40, 60, "notes");

  // A member's user id also names that member's own canvas, in both panes.
  const Guid alices = alice->pane.GetUserID(), bobs = bob->pane.GetUserID();
  // Both canvases must match in the same check. After it, CanvasOf cannot give null for these ids,
  // so the loop below uses the pointers directly.
  ASSERT_TRUE(DrainUntil([&] { return SameCanvas(alices) && SameCanvas(bobs); }));
  for (const Guid& id : {alices, bobs}) {
    PaneCanvas* a = alice->CanvasOf(id);
    PaneCanvas* b = bob->CanvasOf(id);
    for (int i = 0; i < a->PageCount(); ++i) {
      SCOPED_TRACE(::testing::Message() << "page " << i + 1);
      EXPECT_EQ(a->PageGuid(i), b->PageGuid(i));
      std::unique_ptr<gdi::Bitmap> mine = a->Page(i)->PrintImage();
      std::unique_ptr<gdi::Bitmap> theirs = b->Page(i)->PrintImage();
      ASSERT_TRUE(mine && theirs);
      // The zero tolerance asks for identical pixels, so the copies must also draw alike and not
      // just serialize alike.
      EXPECT_EQ(gditest::DifferingFraction(*mine, *theirs, 0), 0.0);
    }
  }
  EXPECT_EQ(alice->CanvasOf(alices)->PageCount(), 2);
  // Equal boards could still be equally empty, so the counts are checked: pen, rectangle and text
  // make 3 on the first page, while the ellipse is on the second. Bob's line and text make 2.
  EXPECT_EQ(alice->CanvasOf(alices)->Content(0).Objects().GetCount(), 3u);
  EXPECT_EQ(bob->CanvasOf(bobs)->Content(0).Objects().GetCount(), 2u);
}

}  // namespace
}  // namespace whiteboard::pane
