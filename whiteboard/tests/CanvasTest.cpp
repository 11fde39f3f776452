// The canvas: pages under the page rules, page records sent and applied,
// the page strip, keyboard paging and document pages.
#include <gtest/gtest.h>

#include "FakeCanvasHost.h"
#include "TestObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/PictureObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

// Builds a record that holds little beyond its head, in the form processWB takes, without the
// packet head that the pane strips. Callers making a DRAW_ADDVIEW pass 53 as the size, because
// that operation carries two more bytes, at 51 and 52. Both stay zero here unless the caller sets
// them, so by default the page is not a document page.
std::vector<uint8_t> PageRecord(const Guid& page, const Guid& canvas, int op, bool history = false,
                                size_t size = wb::kHeaderOnlySize) {
  std::vector<uint8_t> record(size, 0);
  // The canvas writes version 2 in its own records too, as NewPageIsAnnouncedAndShown checks.
  record[wb::kVersion] = 2;
  record[wb::kOperation] = static_cast<uint8_t>(op);
  record[wb::kIsHistory] = history ? 1 : 0;
  StoreGuid(record.data(), wb::kViewGuid, page);
  StoreGuid(record.data(), wb::kCanvasGuid, canvas);
  return record;
}

// Lets a real line write its own record and then addresses it. The three header writes have to
// follow FillPacket: the vector is empty until then, and the line itself knows neither the page
// nor the canvas, having been made with an empty Guid.
std::vector<uint8_t> LineRecord(const Guid& page, const Guid& canvas, bool history) {
  XToolLine line(StylePen(0xFF0000FF, 3, gdi::plus::DashStyleSolid), Guid{});
  line.SetPoints(PointF(10, 10), PointF(90, 40));
  std::vector<uint8_t> record;
  line.FillPacket(record);
  record[wb::kIsHistory] = history ? 1 : 0;
  StoreGuid(record.data(), wb::kViewGuid, page);
  StoreGuid(record.data(), wb::kCanvasGuid, canvas);
  return record;
}

// The canvas keeps a pointer to the host, so the host is declared first: it is built before the
// canvas and destroyed after it. Passing host.user as the canvas id makes this the member's own
// canvas.
struct CanvasTest : ::testing::Test {
  FakeCanvasHost host;
  CDrawCanvas canvas{&host, host.user, nullptr, false};

  // A failed ASSERT leaves only this helper, not the test that called it, so a test that depends
  // on the count goes on with fewer pages.
  void AddPages(int count) {
    for (int i = 0; i < count; ++i) ASSERT_NE(canvas.CreateView(false), nullptr);
  }
};

// Two caps are at work. With the limit off, a fixed 300 applies and a refusal is told as a
// message; with it on, maxPages applies and a refusal opens the limit box. Ownership is a separate
// rule: a canvas of another member refuses without telling anything, even when it has no pages.
TEST_F(CanvasTest, PageRules) {
  struct Case {
    const char* what;
    bool limited;
    int max;
    int before;
    bool owner;
    bool made;
    size_t messages, limitBoxes;
  };
  const Case cases[] = {
      {"limit off: page 300 is made", false, 300, 299, true, true, 0, 0},
      {"limit off: page 301 is refused", false, 300, 300, true, false, 1, 0},
      {"limit on at 20: page 21 is refused", true, 20, 20, true, false, 0, 1},
      {"limit on at 20: page 20 is made", true, 20, 19, true, true, 0, 0},
      {"another member's canvas: silently refused", false, 300, 0, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCanvasHost pane;
    pane.limited = c.limited;
    pane.maxPages = c.max;
    CDrawCanvas board(&pane, c.owner ? pane.user : os::NewGuid(), "bob", false);
    // The starting pages come in as remote ones because that way is not capped, so a canvas can be
    // filled right up to the limit. What this sends, if anything, is cleared before the page under
    // test is made.
    for (int i = 0; i < c.before; ++i) board.AddRemoteView(os::NewGuid(), false);
    pane.sent.clear();
    EXPECT_EQ(board.NewPage() != nullptr, c.made);
    EXPECT_EQ(pane.messages.size(), c.messages);
    EXPECT_EQ(pane.limitBoxes.size(), c.limitBoxes);
    if (c.messages) {
      EXPECT_EQ(pane.messages[0], "您的白板页数不能超过300页.");
    }
    if (c.limitBoxes) {
      // The box is given the limit in force and the fixed maximum, here 20 and 300.
      EXPECT_EQ(pane.limitBoxes[0], std::make_pair(c.max, 300));
    }
    if (!c.made) {
      EXPECT_TRUE(pane.sent.empty());
    }
    if (c.made) {
      // The order matters: a receiver ignores DRAW_SELVIEW for a page it does not know, so the
      // page has to be announced before it is selected.
      EXPECT_EQ(pane.SentOps(), (std::vector<int>{DRAW_ADDVIEW, DRAW_SELVIEW}));
    }
  }
  // Received pages obey no cap.
  FakeCanvasHost pane;
  CDrawCanvas board(&pane, pane.user, "bob", false);
  for (int i = 0; i < 300; ++i) board.AddRemoteView(os::NewGuid(), false);
  const Guid extra = os::NewGuid();
  EXPECT_EQ(board.processWB(PageRecord(extra, pane.user, DRAW_ADDVIEW, false, 53), DRAW_ADDVIEW,
                            true),
            1);
  EXPECT_EQ(board.GetViewCount(), 301u);
}

// Ownership in these cases needs a canvas id first of all; given one, the canvas is own if the ids
// match or if the user has no identity. Two empty ids are equal and still do not make an owner.
// NewPage has to agree with IsOwner in every row.
TEST(CanvasOwner, ACanvasWithoutAnOwnerIdBelongsToNobody) {
  const Guid me = os::NewGuid(), other = os::NewGuid();
  const struct {
    const char* what;
    Guid user, canvas;
    bool owner;
  } cases[] = {
      {"the own canvas", me, me, true},
      {"another member's", me, other, false},
      {"no identity: a named canvas counts as own", Guid{}, other, true},
      {"no identity and no owner id", Guid{}, Guid{}, false},
      {"a canvas without an owner id", me, Guid{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCanvasHost pane;
    pane.user = c.user;
    CDrawCanvas board(&pane, c.canvas, "bob", false);
    EXPECT_EQ(board.IsOwner(), c.owner);
    EXPECT_EQ(board.NewPage() != nullptr, c.owner);
  }
}

TEST_F(CanvasTest, NewPageIsAnnouncedAndShown) {
  host.name = "Chén";
  CDrawCanvas named(&host, host.user, nullptr, true);
  EXPECT_EQ(named.GetName(), "Chén");
  CDrawView* page = named.NewPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(named.CurrentView(), page);
  // The announcement is 53 bytes, the 51 of a plain page record plus two flags, and the selection
  // that follows is 51.
  ASSERT_EQ(host.sent.size(), 2u);
  const auto& add = host.sent[0].bytes;
  ASSERT_EQ(add.size(), 53u);
  EXPECT_EQ(add[wb::kVersion], 2);
  EXPECT_EQ(add[wb::kOperation], DRAW_ADDVIEW);
  EXPECT_EQ(add[wb::kIsHistory], 0);
  EXPECT_EQ(LoadGuid(add.data(), wb::kViewGuid), page->GetGuid());
  EXPECT_EQ(LoadGuid(add.data(), wb::kCanvasGuid), host.user);
  EXPECT_EQ(add[51], 0);  // not a document page
  EXPECT_EQ(add[52], 1);  // fitted to the document
  EXPECT_EQ(host.sent[1].bytes.size(), 51u);
  // Each record gets a packet id of its own, even when both concern the same page.
  EXPECT_NE(LoadGuid(add.data(), wb::kPacketGuid), LoadGuid(host.sent[1].bytes.data(), wb::kPacketGuid));
  // With sending off the page is still made locally; only the records are left out.
  host.noSend = true;
  host.sent.clear();
  EXPECT_NE(named.NewPage(), nullptr);
  EXPECT_TRUE(host.sent.empty());
  // Names are cut to 31 bytes without splitting a two-byte character.
  const std::string gbk(40, '\xB0');
  // The 40 bytes are 20 two-byte characters. A plain cut at 31 would keep the first half of the
  // sixteenth, so the name ends after 15 whole characters, at 30 bytes.
  CDrawCanvas longName(&host, host.user, gbk.c_str(), false);
  EXPECT_EQ(longName.GetName().size(), 30u);
}

// The line is stored in each case; what differs is whether the canvas turns to its page. Live
// records turn it and history does not. Only on the own canvas is the turn passed on as
// DRAW_SELVIEW, since there the other members follow the owner's page.
TEST_F(CanvasTest, ReceivedRecordsMoveTheCanvasToTheirPage) {
  struct Case {
    const char* what;
    bool ownCanvas;
    bool history;
    bool pageShown;
    bool selViewSent;
  };
  const Case cases[] = {
      {"live record on the own canvas", true, false, true, true},
      {"history record on the own canvas", true, true, false, false},
      {"live record on another member's canvas", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCanvasHost pane;
    const Guid canvasId = c.ownCanvas ? pane.user : os::NewGuid();
    CDrawCanvas board(&pane, canvasId, "bob", false);
    std::vector<Guid> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(board.AddRemoteView(os::NewGuid(), false)->GetGuid());
    // The first page is shown and the record goes to the third, so a change of page can be told
    // from none.
    board.SelectView(0);
    pane.sent.clear();
    EXPECT_EQ(board.processWB(LineRecord(pages[2], canvasId, c.history), DRAW_LINE, true), 1);
    EXPECT_EQ(board.FindView(pages[2])->Objects().GetCount(), 1u);
    EXPECT_EQ(board.CurrentView() == board.FindView(pages[2]), c.pageShown);
    EXPECT_EQ(pane.SentOps() == std::vector<int>{DRAW_SELVIEW}, c.selViewSent);
    // The comparison above is also false when something else was sent, so silence is checked
    // separately.
    if (!c.selViewSent) {
      EXPECT_TRUE(pane.sent.empty());
    }
  }
}

TEST_F(CanvasTest, PageLevelRecords) {
  AddPages(2);
  canvas.SelectView(0);
  // The ids are copied now because the second page is deleted further down, while its id is still
  // needed to address records.
  const Guid first = canvas.GetView(0)->GetGuid(), second = canvas.GetView(1)->GetGuid();
  // DRAW_ADDVIEW for a page that exists changes nothing.
  EXPECT_EQ(canvas.processWB(PageRecord(first, host.user, DRAW_ADDVIEW, false, 53), DRAW_ADDVIEW, true), 1);
  EXPECT_EQ(canvas.GetViewCount(), 2u);
  // A document page announced by a member has no close button.
  auto doc = PageRecord(os::NewGuid(), host.user, DRAW_ADDVIEW, false, 53);
  // Byte 51 of DRAW_ADDVIEW is the document-page flag.
  doc[51] = 1;
  EXPECT_EQ(canvas.processWB(doc, DRAW_ADDVIEW, true), 1);
  EXPECT_TRUE(canvas.GetView(2)->IsDocBackground());
  EXPECT_FALSE(canvas.TabClosable(2));
  EXPECT_TRUE(canvas.TabClosable(0));
  // DRAW_SELVIEW for an unknown page is ignored.
  EXPECT_EQ(canvas.processWB(PageRecord(os::NewGuid(), host.user, DRAW_SELVIEW), DRAW_SELVIEW, true), 1);
  EXPECT_EQ(canvas.CurrentView(), canvas.GetView(0));
  EXPECT_EQ(canvas.processWB(PageRecord(second, host.user, DRAW_SELVIEW), DRAW_SELVIEW, true), 1);
  EXPECT_EQ(canvas.CurrentView(), canvas.GetView(1));
  // DRAW_DELVIEW of the shown page shows the page before it.
  EXPECT_EQ(canvas.processWB(PageRecord(second, host.user, DRAW_DELVIEW), DRAW_DELVIEW, true), 1);
  // Three pages existed (first, second and the document page), so two remain, and the shown one
  // falls back from index 1 to index 0.
  EXPECT_EQ(canvas.GetViewCount(), 2u);
  EXPECT_EQ(canvas.CurrentView()->GetGuid(), first);
  // Ops outside the canvas's range, records shorter than a head, and
  // DRAW_BACKGROUND return 0.
  EXPECT_EQ(canvas.processWB(PageRecord(first, host.user, 49), 49, true), 0);
  // CanvasSet counts 77 as whiteboard data, yet the canvas itself refuses it.
  EXPECT_EQ(canvas.processWB(PageRecord(first, host.user, 77), 77, true), 0);
  // Fifty bytes is one short of the 51-byte head.
  EXPECT_EQ(canvas.processWB(std::vector<uint8_t>(50, 0), DRAW_CLEAR, true), 0);
  EXPECT_EQ(canvas.processWB(PageRecord(first, host.user, DRAW_BACKGROUND), DRAW_BACKGROUND, true), 0);
  // A drawing record for an unknown page still answers 1.
  EXPECT_EQ(canvas.processWB(LineRecord(os::NewGuid(), host.user, false), DRAW_LINE, true), 1);
}

TEST_F(CanvasTest, ClosingPagesByTheirTabs) {
  AddPages(3);
  canvas.SelectView(1);
  // Page 2 needs an object on it, because only a page with content makes the close button ask.
  canvas.CurrentView()->InsertTool(
      [] {
        auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), Guid{});
        line->SetPoints(PointF(0, 0), PointF(50, 50));
        return line;
      }(),
      true, false, false);
  EXPECT_EQ(canvas.TabTitles(), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
  host.sent.clear();
  // A page with content asks first; No keeps it and sends nothing.
  host.answerYes = false;
  canvas.OnDeletedTab(1);
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(canvas.GetViewCount(), 3u);
  EXPECT_TRUE(host.sent.empty());
  host.answerYes = true;
  // Taken before closing, since the page is gone by the time the sent record is compared.
  const Guid closed = canvas.GetView(1)->GetGuid();
  canvas.OnDeletedTab(1);
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(host.sent[0].op, DRAW_DELVIEW);
  EXPECT_EQ(LoadGuid(host.sent[0].bytes.data(), wb::kViewGuid), closed);
  // Closing the shown page also changes the shown page, so the selection goes out after the
  // deletion.
  EXPECT_EQ(host.sent[1].op, DRAW_SELVIEW);
  // Closing numbers the remaining tabs afresh: the former third page is now the second.
  EXPECT_EQ(canvas.TabTitles(), (std::vector<std::string>{"第1页", "第2页"}));
  EXPECT_EQ(canvas.CurrentView(), canvas.GetView(0));
  EXPECT_EQ(canvas.SelectedTab(), 0);
  // An empty page closes without asking; the last page never closes.
  canvas.OnDeletedTab(1);
  // The two questions are the earlier No and Yes; closing the empty page added none.
  EXPECT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(canvas.GetViewCount(), 1u);
  canvas.OnDeletedTab(0);
  EXPECT_EQ(canvas.GetViewCount(), 1u);
  // Another member's pages: refused with a message unless the host.
  CDrawCanvas theirs(&host, os::NewGuid(), "bob", false);
  theirs.AddRemoteView(os::NewGuid(), false);
  theirs.AddRemoteView(os::NewGuid(), false);
  theirs.OnDeletedTab(0);
  EXPECT_EQ(theirs.GetViewCount(), 2u);
  EXPECT_EQ(host.messages.back(), LibraryText(kTextCloseOthersPage));
  host.isHost = true;
  theirs.OnDeletedTab(0);
  EXPECT_EQ(theirs.GetViewCount(), 1u);
}

// A Ctrl paging key acts once and then locks until OnKeyUp. While locked, further keys are still
// answered with true, so they count as handled although the page stays. Without Ctrl the key is
// not taken at all.
TEST_F(CanvasTest, CtrlPagingActsOncePerKeyPress) {
  AddPages(4);
  canvas.SelectView(0);
  constexpr unsigned kPageDown = 0x22, kPageUp = 0x21, kEnd = 0x23, kHome = 0x24;
  EXPECT_FALSE(canvas.OnKeyDown(kPageDown, false));
  EXPECT_TRUE(canvas.OnKeyDown(kPageDown, true));
  EXPECT_TRUE(canvas.OnKeyDown(kPageDown, true));  // auto-repeat
  EXPECT_TRUE(canvas.OnKeyDown(kPageDown, true));
  EXPECT_EQ(canvas.SelectedTab(), 1);
  canvas.OnKeyUp();
  EXPECT_TRUE(canvas.OnKeyDown(kEnd, true));
  EXPECT_EQ(canvas.SelectedTab(), 3);
  canvas.OnKeyUp();
  EXPECT_TRUE(canvas.OnKeyDown(kPageDown, true));  // nothing after the last page
  EXPECT_EQ(canvas.SelectedTab(), 3);
  // The press before moved nothing, as page 4 was already shown, but it locked the keys all the
  // same, so Home does nothing until the release.
  EXPECT_TRUE(canvas.OnKeyDown(kHome, true));  // still the same press
  EXPECT_EQ(canvas.SelectedTab(), 3);
  canvas.OnKeyUp();
  EXPECT_TRUE(canvas.OnKeyDown(kHome, true));
  EXPECT_EQ(canvas.SelectedTab(), 0);
  canvas.OnKeyUp();
  EXPECT_TRUE(canvas.OnKeyDown(kPageUp, true));
  EXPECT_EQ(canvas.SelectedTab(), 0);
}

// Each expected pair is a first page, counted from 1, and a number of pages. With pages 5 to 30
// waiting, 26 are due but one request covers 20, giving {5, 20}. With page 6 shown and nothing
// waiting from there on, the search goes back past page 5 to the run 1 to 4, giving {1, 4}.
TEST_F(CanvasTest, DocumentPagesAreAskedForInRunsAroundTheShownPage) {
  struct Case {
    const char* what;
    int pages, firstWaiting, lastWaiting, show;
    std::vector<std::pair<int, int>> asked;
  };
  const Case cases[] = {
      {"pages 5 to 30 wait, page 5 shown", 30, 5, 30, 5, {{5, 20}}},
      {"only page 3 waits ahead: one page is not a run, look back", 10, 3, 3, 3, {{3, 1}}},
      {"pages 1 to 4 wait behind page 6", 10, 1, 4, 6, {{1, 4}}},
      {"nothing waits", 10, 0, -1, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCanvasHost pane;
    CDrawCanvas board(&pane, pane.user, "me", false);
    for (int n = 1; n <= c.pages; ++n)
      board.AddRemoteView(os::NewGuid(), n >= c.firstWaiting && n <= c.lastWaiting);
    // The table counts pages from 1, SelectView from 0. Showing the page is what asks for
    // conversions.
    board.SelectView(c.show - 1);
    EXPECT_EQ(pane.conversions, c.asked);
  }
}

TEST_F(CanvasTest, ConvertedDocumentPages) {
  AddPages(2);
  canvas.SelectView(0);
  host.sent.clear();
  const auto png = wbtest::MakePng(60, 40);
  auto picture = std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
  ASSERT_FALSE(picture->IsEmpty());
  // The canvas has two pages, so page number 5 does not exist and the picture gets a new page at
  // the end, at index 2.
  CDrawView* page = canvas.AddImagePage(std::move(picture), 5);
  ASSERT_EQ(canvas.GetViewCount(), 3u);
  EXPECT_EQ(page, canvas.GetView(2));
  EXPECT_TRUE(page->IsDocumentPage());
  EXPECT_TRUE(page->IsAnnounced());
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent[0].op, DRAW_ADDVIEW);
  EXPECT_EQ(host.sent[0].bytes[51], 1);
  // No page-image folder: the picture of a page not shown stays loaded
  // rather than being lost.
  EXPECT_NE(page->Background(), nullptr);
  EXPECT_EQ(canvas.AddImagePage(nullptr, 0), nullptr);
  // Waiting texts on pages 2 and 3; page numbers past the end are skipped.
  canvas.SetPagesWaiting(5, 2);
  EXPECT_FALSE(canvas.GetView(0)->IsWaiting());
  EXPECT_TRUE(canvas.GetView(1)->IsWaiting());
  EXPECT_TRUE(canvas.GetView(2)->IsWaiting());
  // The arriving picture ends the opening text.
  canvas.SetPagesOpening(1, 2);
  EXPECT_TRUE(canvas.GetView(1)->IsOpening());
  // Page 2 exists this time, so the picture goes to it instead of to a new page.
  canvas.AddImagePage(std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size())), 2);
  EXPECT_FALSE(canvas.GetView(1)->IsOpening());
  EXPECT_EQ(canvas.GetPrintPages(false), (std::vector<int>{1, 2}));
  EXPECT_TRUE(canvas.GetPrintPages(true).empty());
}

}  // namespace
