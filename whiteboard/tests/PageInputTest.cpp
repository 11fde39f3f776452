// Drawing with the mouse and the keyboard, and editing the selection: what
// each tool makes, when it is placed and sent, and the records of edits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CanvasFixture.h"
#include "TestObjects.h"
#include "os/CodePage.h"
#include "ui/Display.h"
#include "ui/Window.h"
#include "ui/Clipboard.h"
#include "whiteboard/Compression.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/ToolCursors.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

// Virtual-key codes as the page's key handlers take them. Letter keys are passed as their capital
// letter, such as 'B', and the paging test spells its keys 0x21 to 0x24 out in its table.
constexpr unsigned kLeft = 0x25, kUp = 0x26, kRight = 0x27, kEnter = 0x0D, kEscape = 0x1B,
                   kDelete = 0x2E;

// Tests here call the page's input handlers directly and then look at three places: the page's
// placed objects, the selection, which holds clones of them, and host.sent, the records that went
// out in order. Time does not pass by itself: host.now is the clock for presses and moves when a
// test or Drag adds to it.
struct PageInputTest : wbtest::ShownPageTest {

  void SetUp() override {
    // Later numbers rest on this size: Page Down scrolls by the 400 of height, and a page 1200
    // wide can be moved in a window 600 wide while one of 400 cannot.
    ShowPage(600, 400);
  }

  // A press, moves and a release, a quarter second after the last press.
  void Drag(int x0, int y0, int x1, int y1) {
    // The page ignores a press that comes less than 200 ms after the one before. Without this step
    // the second of two Clicks in a row would be lost, and a curve would miss its points.
    host.now += 250;
    page->OnLButtonDown(kLeftButton, x0, y0);
    // The moves divide the way in integers, and step 4 lands exactly on the end point. From (20,
    // 20) to (120, 90) they go to (45, 37), (70, 55), (95, 72) and (120, 90).
    for (int step = 1; step <= 4; ++step)
      page->OnMouseMove(kLeftButton, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
    // The release passes 0 for the buttons, as the left button is no longer held when it arrives.
    page->OnLButtonUp(0, x1, y1);
  }

  // A click is a drag of no length, so the page still gets four moves at the pressed point between
  // the press and the release.
  void Click(int x, int y) { Drag(x, y, x, y); }

  // count lines selected on the page, bottom first.
  std::vector<Guid> SelectedLines(int count) {
    // The ids come back in the order of insertion, which is also the order of the selection.
    // Records that list ids can therefore be compared with this vector directly.
    std::vector<Guid> ids;
    for (int i = 0; i < count; ++i) {
      auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), host.user);
      line->SetPoints(PointF(10.0f + i % 50, 10.0f + i / 50), PointF(60.0f + i % 50, 40.0f + i / 50));
      ids.push_back(line->GetId());
      // The clone is taken before the line is moved into the page, since the pointer is empty
      // afterwards. The clone keeps the id, which is how tests find the same object both in the
      // selection and on the page.
      page->Selection().AddTool(line->Clone(false));
      page->InsertTool(std::move(line), true, false, false);
    }
    // Nothing from the setup may stay in the list, because the callers check the exact number of
    // records their own action sends.
    host.sent.clear();
    return ids;
  }

  // Reads a 32-bit count at countAt and then that many 16-byte ids from idsAt. The offsets must
  // belong to the record's kind, for the record's length is not checked here: with a count of 2
  // the ids are read at idsAt and idsAt + 16.
  static std::vector<Guid> RecordIds(const std::vector<uint8_t>& record, size_t countAt, size_t idsAt) {
    std::vector<Guid> ids(static_cast<size_t>(wb::Load<int32_t>(record.data(), countAt)));
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = LoadGuid(record.data(), idsAt + 16 * i);
    return ids;
  }
};

TEST_F(PageInputTest, EachToolMakesItsObjectOnRelease) {
  struct Case {
    TOOL_TYPE tool;
    int x0, y0, x1, y1;
    // An empty list also means that no object is placed: the check on the object count below is
    // derived from it.
    std::vector<int> sent;
  };
  const Case cases[] = {
      {TOOL_PEN, 20, 20, 120, 90, {DRAW_PEN}},
      {TOOL_LINE, 20, 20, 120, 90, {DRAW_LINE}},
      {TOOL_ARROW, 20, 20, 120, 90, {DRAW_ARROW}},
      {TOOL_RECT, 20, 20, 120, 90, {DRAW_SHAPE}},
      {TOOL_ELLIPSE, 20, 20, 120, 90, {DRAW_SHAPE}},
      {TOOL_ROUNDRECT, 20, 20, 120, 90, {DRAW_SHAPE}},
      {TOOL_SIGN, 20, 20, 120, 90, {DRAW_SIGN}},
      {TOOL_RECT, 50, 50, 50, 50, {}},    // no size: nothing
      {TOOL_LINE, 50, 50, 50, 50, {}},    // ends coincide: nothing
      {TOOL_CUSTOM, 50, 50, 50, 50, {}},  // a balloon clicked, not dragged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << " to " << c.x1 << "," << c.y1);
    host.toolType = c.tool;
    host.sent.clear();
    // Objects of earlier cases stay on the page, so each case is judged by the growth of the count
    // and not by the count itself.
    const size_t before = page->Objects().GetCount();
    Drag(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(host.SentOps(), c.sent);
    EXPECT_EQ(page->Objects().GetCount(), before + (c.sent.empty() ? 0 : 1));
    // Both checks hold for the cases that place nothing too: a drag without a result must not
    // leave a half-made object behind that keeps the page busy.
    EXPECT_EQ(host.CurrentTool(), nullptr);
    EXPECT_FALSE(page->IsBusy());
    for (const auto& record : host.sent)
      EXPECT_EQ(LoadGuid(record.bytes.data(), wb::kCanvasGuid), host.user);
  }
  // A dragged balloon is placed, sent and opens the editor.
  host.toolType = TOOL_CUSTOM;
  // This drag stands outside the table because it ends with an edit still open, while the table's
  // cases must end with nothing in progress.
  host.sent.clear();
  Drag(200, 200, 320, 280);
  EXPECT_EQ(host.SentOps(), (std::vector<int>{DRAW_SHAPE}));
  ASSERT_NE(page->EditTool(), nullptr);
  // The pointers are compared, not the ids: the editor works on the placed object itself, the last
  // one on the page, and not on a clone.
  EXPECT_EQ(page->EditTool(), page->Objects().GetAt(page->Objects().GetCount() - 1));
}

TEST_F(PageInputTest, PressesCloserThan200msAreOne) {
  host.toolType = TOOL_LINE;
  const struct {
    // The gap runs from one press to the next; the release between them does not move the clock.
    // The limit belongs to the accepted side: 199 is refused and 200 is taken.
    uint32_t gap;
    size_t placed;
  } cases[] = {{150, 0}, {199, 0}, {200, 1}, {5000, 1}};
  for (const auto& c : cases) {
    // A full second sets each case apart from the last, so the first press of a case is accepted
    // whatever the case before it did.
    host.now += 1000;
    page->OnLButtonDown(kLeftButton, 10, 10);
    page->OnLButtonUp(0, 10, 10);  // a click: nothing placed
    host.now += c.gap;
    const size_t before = page->Objects().GetCount();
    // When this press is refused, the move and the release after it must have no effect either, or
    // a line would appear without an accepted press.
    page->OnLButtonDown(kLeftButton, 10, 10);
    page->OnMouseMove(kLeftButton, 90, 70);
    page->OnLButtonUp(0, 90, 70);
    EXPECT_EQ(page->Objects().GetCount() - before, c.placed) << c.gap;
  }
  // Refused drawing: a message, nothing drawn.
  host.allowDrawing = false;
  // Drag first moves the clock past the press limit, so it is the refusal that stops the drawing
  // here. The single message also shows that the four moves and the release do not repeat it.
  host.messages.clear();
  Drag(10, 10, 200, 200);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.CurrentTool(), nullptr);
}

TEST_F(PageInputTest, CurvesAreFinishedByEnterDoubleClickOrToolChange) {
  struct Case {
    const char* what;
    TOOL_TYPE tool;
    // Takes the fixture as an argument because the table's lambdas capture nothing; the loop
    // passes *this.
    std::function<void(PageInputTest&)> finish;
    // 0 stands for a curve that is dropped: no record is sent and the object count stays as it
    // was.
    int sent;
  };
  const Case cases[] = {
      {"Enter places the Bezier curve", TOOL_BEZIER, [](PageInputTest& t) { t.page->OnKeyDown(kEnter, false); }, DRAW_BEZIER},
      {"a double click places the polygon", TOOL_POLY,
       [](PageInputTest& t) { t.page->OnLButtonDblClk(kLeftButton, 300, 50); }, DRAW_POLY},
      {"a tool change places the curve", TOOL_BEZIER,
       [](PageInputTest& t) { EXPECT_TRUE(t.page->CanChangeTool()); }, DRAW_BEZIER},
      {"Esc drops the polygon", TOOL_POLY, [](PageInputTest& t) { t.page->OnKeyDown(kEscape, false); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.toolType = c.tool;
    host.sent.clear();
    const size_t before = page->Objects().GetCount();
    // Each click adds to the same open object instead of ending it, unlike the tools that place
    // their object on release. Nothing is sent until finish runs.
    Click(20, 20);
    Click(120, 40);
    Click(200, 140);
    ASSERT_NE(host.CurrentTool(), nullptr);
    EXPECT_TRUE(host.sent.empty());
    // The open curve keeps the page: it cannot be left.
    EXPECT_TRUE(page->IsBusy());
    EXPECT_FALSE(page->OnLeave());
    // For the tool change this is the call to CanChangeTool itself: it is not a mere question,
    // since it places the open curve before it answers true.
    c.finish(*this);
    EXPECT_EQ(host.CurrentTool(), nullptr);
    EXPECT_FALSE(page->IsBusy());
    EXPECT_EQ(host.SentOps(), c.sent ? std::vector<int>{c.sent} : std::vector<int>{});
    EXPECT_EQ(page->Objects().GetCount(), before + (c.sent ? 1 : 0));
  }
  // Nothing clears this list between the cases, so the whole table together led to exactly one
  // call, with 0.
  EXPECT_EQ(host.fullScreenCalls, std::vector<int>{0});
}

TEST_F(PageInputTest, PagingKeysWithoutCtrlScrollThePage) {
  auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), host.user);
  // The line reaches down to y 1500, far below the 400 visible, which gives the page something to
  // scroll.
  line->SetPoints(PointF(10, 10), PointF(50, 1500));
  page->InsertTool(std::move(line), true, false, false);
  page->UpdatePageExtent(false);
  // The greatest scroll offset: there the last client height of the page fills the window.
  const int bottom = page->GetScrollSizes().cy - page->ClientHeight();
  // Guards the table's numbers. With less than a client height to scroll, the first Page Down
  // would stop short of 400 and bottom - 400 would be negative.
  ASSERT_GT(bottom, page->ClientHeight());
  struct Case {
    unsigned key;
    bool ctrl;
    // What OnKeyDown returns: false leaves the key to the caller and must not scroll.
    bool used;
    int y;
  };
  // The order matters, as each case starts from the scroll offset the one before left. The second
  // End and the last Page Up style of case check the clamping at both ends, which needs the page
  // to be there already.
  const Case cases[] = {
      {0x22, false, true, 400},                  // Page Down: one client height
      {0x22, true, false, 400},                  // with Ctrl: the canvas's key
      {0x23, false, true, bottom},               // End
      {0x22, false, true, bottom},               // no further than the bottom
      {0x21, false, true, bottom - 400},         // Page Up
      {0x24, true, false, bottom - 400},
      {0x24, false, true, 0},                    // Home
      {0x21, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << (c.ctrl ? " with Ctrl" : ""));
    EXPECT_EQ(page->OnKeyDown(c.key, c.ctrl), c.used);
    EXPECT_EQ(page->ScrollY(), c.y);
  }
  // Scrolling is a matter of this view alone, so other members get no record of it.
  EXPECT_TRUE(host.sent.empty());
}

TEST_F(PageInputTest, ArrowKeysMoveTheSelectionOnRelease) {
  const std::vector<Guid> ids = SelectedLines(2);
  const PointF before = page->Objects().FindTool(ids[0])->GetPosition();
  // Five auto-repeats: the clones follow at once, one move on release.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(page->OnKeyDown(kLeft, false));
  // Each key down moves the clones by 7, so five make 35. The next check shows the placed object
  // still at its old place until the key is released.
  EXPECT_FLOAT_EQ(page->Selection().FindTool(ids[0])->GetPosition().X, before.X - 35);
  EXPECT_FLOAT_EQ(page->Objects().FindTool(ids[0])->GetPosition().X, before.X);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_TRUE(page->OnKeyUp(kLeft, false));
  ASSERT_EQ(host.sent.size(), 1u);
  const auto& move = host.sent[0].bytes;
  EXPECT_EQ(host.sent[0].op, DRAW_MOVE);
  // 63 bytes come before the ids, and the two ids take 16 bytes each.
  EXPECT_EQ(move.size(), 63u + 32);
  // The record holds the distance moved, x and then y four bytes on, and not a new position. One
  // record thus serves objects that lie at different places.
  EXPECT_FLOAT_EQ(wb::Load<float>(move.data(), wb::kMovePos), -35);
  EXPECT_FLOAT_EQ(wb::Load<float>(move.data(), wb::kMovePos + 4), 0);
  EXPECT_EQ(RecordIds(move, wb::kMoveCount, wb::kMoveGuids), ids);
  // The release brings the placed objects to where the clones already are, so a further move
  // starts with both in step.
  EXPECT_FLOAT_EQ(page->Objects().FindTool(ids[1])->GetPosition().X,
                  page->Selection().FindTool(ids[1])->GetPosition().X);
  // Five separate presses: five moves of 7.
  host.sent.clear();
  // Here each press has its own release, so the moves are not gathered as above. Up is negative,
  // as y grows downwards.
  for (int i = 0; i < 5; ++i) {
    page->OnKeyDown(kUp, false);
    page->OnKeyUp(kUp, false);
  }
  ASSERT_EQ(host.sent.size(), 5u);
  for (const auto& record : host.sent) EXPECT_FLOAT_EQ(wb::Load<float>(record.bytes.data(), wb::kMovePos + 4), -7);
  // Ctrl+Left and Ctrl+Right are the canvas's; an empty selection moves
  // nothing but the key is still used.
  host.sent.clear();
  EXPECT_FALSE(page->OnKeyDown(kLeft, true));
  EXPECT_FALSE(page->OnKeyDown(kRight, true));
  // An empty selection still claims the key, which is why the two calls below return true although
  // no record follows.
  page->Selection().DeleteContents();
  EXPECT_TRUE(page->OnKeyDown(kRight, false));
  EXPECT_TRUE(page->OnKeyUp(kRight, false));
  EXPECT_TRUE(host.sent.empty());
}

TEST_F(PageInputTest, DeletingAndRestackingTheSelection) {
  // 350 selected: the first 300 are deleted in one record, every clone goes.
  const std::vector<Guid> ids = SelectedLines(350);
  EXPECT_TRUE(page->OnKeyDown(kDelete, false));
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].op, DRAW_DEL);
  // The ids start 55 bytes in, so 300 of them make a record of 4855 bytes.
  EXPECT_EQ(host.sent[0].bytes.size(), 55u + 300 * 16);
  EXPECT_EQ(RecordIds(host.sent[0].bytes, wb::kDelCount, wb::kDelGuids),
            std::vector<Guid>(ids.begin(), ids.begin() + 300));
  // The fifty objects past the limit stay on the page but are no longer selected; a second Delete
  // would not reach them.
  EXPECT_EQ(page->Objects().GetCount(), 50u);
  EXPECT_TRUE(page->Selection().IsEmpty());
  // Clears the fifty that were left, so that the order checked below consists of A, B and C alone.
  page->Objects().DeleteContents();

  // Move to bottom of A (below) and B: one DRAW_SHIFT 'B' with the ids in
  // selection order.
  const std::vector<Guid> ab = SelectedLines(2);
  SelectedLines(0);
  auto top = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), host.user);
  top->SetPoints(PointF(0, 0), PointF(5, 5));
  const Guid c = top->GetId();
  // The third line is placed on top without being selected, so the order from the bottom is A, B,
  // C.
  page->InsertTool(std::move(top), true, false, false);
  host.sent.clear();
  page->OnKeyDown('B', true);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].op, DRAW_SHIFT);
  EXPECT_EQ(host.sent[0].bytes[wb::kShiftValue], 'B');
  EXPECT_EQ(RecordIds(host.sent[0].bytes, wb::kShiftCount, wb::kShiftGuids), ab);
  // The ids are handled one at a time, each going to the very bottom, so the last one ends lowest.
  // A is there already, then B goes below it: A, B, C becomes B, A, C.
  EXPECT_EQ(page->Objects().Ids(), (std::vector<Guid>{ab[1], ab[0], c}));
  // Ctrl+T brings them to the top again.
  page->OnKeyDown('T', true);
  // Index 0 is the bottom. C was not selected, so it sinks there when the other two go up.
  EXPECT_EQ(page->Objects().GetAt(0)->GetId(), c);
  // Refused by the canvas: the selection is dropped and nothing is sent.
  host.allowOperations = false;
  host.sent.clear();
  page->OnKeyDown(kDelete, false);
  EXPECT_TRUE(page->Selection().IsEmpty());
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(page->Objects().GetCount(), 3u);
}

// A packed 32-bit device-independent bitmap of one colour.
std::vector<uint8_t> Dib(int w, int h, uint32_t bgra) {
  // A 40-byte header and four bytes a pixel. Rows of 32-bit pixels need no padding, so 8 by 6
  // pixels take 40 + 192 = 232 bytes. The header fields not written below stay 0, which for the
  // compression field means plain pixels.
  std::vector<uint8_t> dib(40 + static_cast<size_t>(w * h) * 4, 0);
  // The header's own size, then the width and the height. A positive height means that the bottom
  // row comes first, which makes no difference in a picture of one colour.
  const int32_t header[3] = {40, w, h};
  std::memcpy(dib.data(), header, 12);
  const uint16_t planesAndBits[2] = {1, 32};
  std::memcpy(dib.data() + 12, planesAndBits, 4);
  for (int i = 0; i < w * h; ++i) std::memcpy(dib.data() + 40 + i * 4, &bgra, 4);
  return dib;
}

void PutOnClipboard(std::vector<std::pair<ui::UINT, std::vector<uint8_t>>> items) {
  // A failed ASSERT returns from this helper and not from the test that called it, so the test
  // goes on with the failure recorded.
  ASSERT_TRUE(ui::OpenClipboard(nullptr));
  // Formats left from an earlier call would otherwise still be offered, and a leftover bitmap
  // would win over the text that a test wants pasted.
  ui::EmptyClipboard();
  for (auto& [format, bytes] : items) ui::SetClipboardData(format, std::move(bytes));
  ui::CloseClipboard();
}

TEST_F(PageInputTest, PasteTakesBitmapsFirstThenTextThenBoardObjects) {
  const std::string text = "hello board";
  // Both formats are on offer at once. One object, a picture, shows that the text is passed over
  // and not pasted as well.
  PutOnClipboard({{ui::CF_DIB, Dib(8, 6, 0xFF2080C0)}, {ui::CF_TEXT, {text.begin(), text.end()}}});
  page->OnKeyDown('V', true);
  ASSERT_EQ(page->Objects().GetCount(), 1u);
  EXPECT_EQ(page->Objects().GetAt(0)->GetType(), TOOL_PICTURE);
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_PIC});

  // Texts of 4000 characters: a text box of the first 3000, or fewer when
  // the record could not carry them packed.
  const struct {
    const char* what;
    char16_t unit;
    size_t keptBytes;
  } texts[] = {
      {"Latin letters", u'a', 3000},
      {"two-byte characters: 2999 fit the packing limit of 6000 bytes", u'字', 5998},
  };
  // Counts all objects, the picture included. The loop raises it before each comparison, so the
  // newest box is at boxes - 1.
  size_t boxes = page->Objects().GetCount();
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    const std::u16string long16(4000, t.unit);
    std::vector<uint8_t> units(long16.size() * 2);
    std::memcpy(units.data(), long16.data(), units.size());
    PutOnClipboard({{ui::CF_UNICODETEXT, units}});
    host.sent.clear();
    page->OnKeyDown('V', true);
    ASSERT_EQ(page->Objects().GetCount(), ++boxes);
    auto* box = dynamic_cast<XToolCustom*>(page->Objects().GetAt(boxes - 1));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetShapeType(), 0);
    // The box keeps its text in GBK, where a Latin letter takes one byte and the other character
    // two. The expected text is therefore cut from the converted string, by bytes and not by
    // characters.
    const std::string whole = os::Utf8ToGbk(os::Utf16ToUtf8(long16));
    EXPECT_EQ(box->GetText().size(), t.keptBytes);
    EXPECT_TRUE(box->GetText() == whole.substr(0, t.keptBytes));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_LE(host.sent[0].bytes.size(), kMaxSentRecord);
  }
  // Characters that hardly pack: cut further, until the record fits.
  std::u16string scattered;
  uint32_t seed = 1;
  for (int i = 0; i < 4000; ++i) {
    // A simple generator with a fixed seed, so every run pastes the same text. The unsigned
    // product wraps at 32 bits, which is well defined.
    seed = seed * 1103515245 + 12345;
    // Takes the upper half of the seed, as the low bits of such a generator repeat quickly. The
    // results run from 0x4E00 to 0x9DFF, all within the block of Chinese characters.
    scattered.push_back(static_cast<char16_t>(0x4E00 + (seed >> 16) % 0x5000));
  }
  std::vector<uint8_t> scatteredUnits(scattered.size() * 2);
  std::memcpy(scatteredUnits.data(), scattered.data(), scatteredUnits.size());
  PutOnClipboard({{ui::CF_UNICODETEXT, scatteredUnits}});
  host.sent.clear();
  page->OnKeyDown('V', true);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_LE(host.sent[0].bytes.size(), kMaxSentRecord);
  // boxes was not raised for this paste, so it is the index of the newest object.
  const auto* scatteredBox = static_cast<XToolCustom*>(page->Objects().GetAt(boxes));
  // The bounds catch both mistakes: a text cut far more than the record needs, and one not cut
  // beyond the 5998 bytes that were kept of the text that packs well.
  EXPECT_GT(scatteredBox->GetText().size(), 2000u);
  EXPECT_LT(scatteredBox->GetText().size(), 5998u);
  EXPECT_TRUE(host.refused.empty());
  // Takes away the scattered box and then the one at index 2. The picture at 0 and the box of
  // Latin letters at 1 remain, and the indexes below count on that.
  page->Objects().RemoveTool(scatteredBox->GetId());
  page->Objects().RemoveTool(page->Objects().GetAt(2)->GetId());

  // Board objects, copied and pasted twice: two sets with new ids at the
  // same places; the second set is selected.
  page->Selection().DeleteContents();
  page->Selection().AddTool(page->Objects().GetAt(1)->Clone(false));
  page->OnKeyDown('C', true);
  host.sent.clear();
  page->OnKeyDown('V', true);
  page->OnKeyDown('V', true);
  ASSERT_EQ(page->Objects().GetCount(), 4u);
  const XToolDraw* first = page->Objects().GetAt(2);
  const XToolDraw* second = page->Objects().GetAt(3);
  EXPECT_NE(first->GetId(), second->GetId());
  EXPECT_NE(first->GetId(), page->Objects().GetAt(1)->GetId());
  EXPECT_EQ(first->GetPosition().X, second->GetPosition().X);
  // One and not two: each paste replaces the selection with its own objects.
  ASSERT_EQ(page->Selection().GetCount(), 1u);
  EXPECT_EQ(page->Selection().GetAt(0)->GetId(), second->GetId());
  EXPECT_EQ(host.SentOps(), (std::vector<int>{DRAW_SHAPE, DRAW_SHAPE}));
  // Cut: copied, then deleted on every member.
  host.sent.clear();
  page->OnKeyDown('X', true);
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_DEL});
  // The cut takes the selected object, which is the second pasted copy, so four objects become
  // three.
  EXPECT_EQ(page->Objects().GetCount(), 3u);
}

TEST_F(PageInputTest, TextEditsEndInTheirRecords) {
  host.toolType = TOOL_TEXT;
  // An edit of a new box that ends empty makes and sends nothing.
  Click(40, 40);
  ASSERT_NE(page->EditTool(), nullptr);
  // False tells the caller that no text was kept. The new box was not on the page during the edit,
  // so there is nothing to delete for the others.
  EXPECT_FALSE(page->OnEditEnd("", SizeF{}));
  EXPECT_TRUE(page->Objects().IsEmpty());
  EXPECT_TRUE(host.sent.empty());
  // 520 typed characters: 500 are kept, the cut is reported; the box is
  // placed, then its text follows.
  Click(40, 40);
  EXPECT_TRUE(page->OnEditEnd(std::string(520, 'a'), SizeF{200, 40}));
  ASSERT_EQ(page->Objects().GetCount(), 1u);
  auto* box = static_cast<XToolCustom*>(page->Objects().GetAt(0));
  EXPECT_EQ(box->GetText(), std::string(500, 'a'));
  // The string record names its box by id, so the shape record that introduces the box has to come
  // first.
  ASSERT_EQ(host.SentOps(), (std::vector<int>{DRAW_SHAPE, DRAW_STRING}));
  const auto& string = host.sent[1].bytes;
  EXPECT_EQ(LoadGuid(string.data(), wb::kStringGuid), box->GetId());
  std::string unpacked;
  // The text travels packed. DecompressText needs the length stored in the record as well as the
  // packed bytes.
  ASSERT_TRUE(DecompressText(wb::Load<int32_t>(string.data(), wb::kStringLength), &unpacked,
                             string.data() + wb::kStringText));
  EXPECT_EQ(unpacked, std::string(500, 'a'));
  // Editing the placed box again: its new size goes as a node record.
  host.sent.clear();
  page->BeginTextEdit(box);
  // The size differs from the 200 by 40 of the first edit, hence the node record ahead of the
  // text. The box is already placed, so no shape record is sent again.
  page->OnEditEnd("short", SizeF{60, 30});
  EXPECT_EQ(host.SentOps(), (std::vector<int>{DRAW_MOVENODE, DRAW_STRING}));
  // Emptied: deleted on every member.
  host.sent.clear();
  page->BeginTextEdit(box);
  page->OnEditEnd("", SizeF{});
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_DEL});
  EXPECT_TRUE(page->Objects().IsEmpty());
}

}  // namespace

namespace {

TEST_F(PageInputTest, StylePanelsPreviewAndCommitOnTheSelection) {
  auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), host.user);
  line->SetPoints(PointF(10, 10), PointF(90, 60));
  const DrawingStyle style;
  auto box = XToolCustom::ForTool(TOOL_TEXT, style.font, style.fill, style.text, style.pen, host.user,
                                  PointF(100, 100));
  box->SetText("note");
  box->FitToText();
  auto rect = XToolCustom::ForTool(TOOL_RECT, style.font, style.fill, style.text, style.pen, host.user,
                                   PointF());
  rect->SetCorners(PointF(200, 200), PointF(300, 260));
  // The ids are read, and the clones below taken, while the three pointers still own their
  // objects; the InsertTool calls leave them empty.
  const Guid lineId = line->GetId(), boxId = box->GetId(), rectId = rect->GetId();
  for (auto* object : std::initializer_list<XToolDraw*>{line.get(), box.get(), rect.get()})
    page->Selection().AddTool(object->Clone(false));
  page->InsertTool(std::move(line), true, false, false);
  page->InsertTool(std::move(box), true, false, false);
  page->InsertTool(std::move(rect), true, false, false);
  host.sent.clear();

  GraphicsStyle fill;
  fill.kind = GraphicsStyle::kFillColor;
  fill.color = 0xFF10C020;
  // Binding fills in which page the style belongs to. The table below copies fill to keep that
  // binding for each of its styles.
  ASSERT_TRUE(canvas.BindStyle(fill));
  EXPECT_EQ(fill.page, page->GetGuid());
  // A preview changes the clones only and sends nothing.
  EXPECT_EQ(canvas.ApplyGraphicsStyle(fill, true, false), 1);
  ARGB argb = 0;
  ASSERT_TRUE(page->Selection().FindTool(rectId)->GetFillColor(argb));
  EXPECT_EQ(argb, 0xFF10C020u);
  // argb still holds the preview colour from the check above. A read that wrote nothing would
  // leave it there and fail the next line.
  page->Objects().FindTool(rectId)->GetFillColor(argb);
  EXPECT_NE(argb, 0xFF10C020u);
  EXPECT_TRUE(host.sent.empty());
  // Cancelled: the clones show the objects again.
  EXPECT_EQ(canvas.ApplyGraphicsStyle(fill, false, true), 0);
  page->Selection().FindTool(rectId)->GetFillColor(argb);
  EXPECT_NE(argb, 0xFF10C020u);

  struct Case {
    GraphicsStyle::Kind kind;
    int op;
    std::vector<Guid> ids;  // a plain text box takes no colour, lines no shape
  };
  const Case cases[] = {
      {GraphicsStyle::kFillColor, DRAW_COLORS, {lineId, rectId}},
      {GraphicsStyle::kLineStyle, DRAW_LINESTYLE, {lineId, boxId, rectId}},
      {GraphicsStyle::kFont, DRAW_FONTS, {boxId, rectId}},
      {GraphicsStyle::kShape, DRAW_SHAPES, {rectId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    GraphicsStyle s = fill;
    s.kind = c.kind;
    s.dashStyle = gdi::plus::DashStyleDot;
    s.width = 5;
    s.font = gdi::plus::Font("Noto Serif", 20, gdi::plus::FontStyleBold);
    s.shapeType = 4;
    host.sent.clear();
    EXPECT_EQ(canvas.ApplyGraphicsStyle(s, false, false), 1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].op, c.op);
    // The count's place differs by kind: the colour and line style records have it at byte 59. In
    // all four kinds the ids follow directly after the four bytes of the count.
    const size_t countAt = c.op == DRAW_FONTS ? wb::kFontsCount : c.op == DRAW_SHAPES ? wb::kShapesCount : 59;
    EXPECT_EQ(RecordIds(host.sent[0].bytes, countAt, countAt + 4), c.ids);
  }
  // The objects carry the committed style, as a member applying the same
  // records has it.
  page->Objects().FindTool(rectId)->GetFillColor(argb);
  // The colour was committed first, so this also shows that the line style, font and shape commits
  // after it left it alone.
  EXPECT_EQ(argb, 0xFF10C020u);
  int dash = 0;
  float width = 0;
  page->Objects().FindTool(lineId)->GetLineStyle(dash, width);
  EXPECT_EQ(dash, gdi::plus::DashStyleDot);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(static_cast<XToolCustom*>(page->Objects().FindTool(boxId))->GetFont().GetFamily(), "Noto Serif");
  EXPECT_EQ(page->Objects().FindTool(rectId)->GetShapeType(), 4);
  EXPECT_EQ(page->Selection().GetCount(), 3u);
  // Without a selection the panel binds to nothing.
  page->Selection().DeleteContents();
  GraphicsStyle unbound;
  // Set to a real id beforehand, so that the empty id checked below must come from the failed
  // binding and not from the default.
  unbound.canvas = host.user;
  EXPECT_FALSE(canvas.BindStyle(unbound));
  EXPECT_EQ(unbound.canvas, Guid{});
}

TEST_F(PageInputTest, TheContextMenuOffersWhatCanBeDoneNow) {
  // Lists the commands that could be chosen in the latest menu, in menu order. Separators have
  // command 0 and are left out.
  auto enabled = [&] {
    std::vector<unsigned> on;
    for (const PageMenuItem& item : host.menus.back())
      if (item.command && item.enabled) on.push_back(item.command);
    return on;
  };
  // Gives the clipboard this text with its closing zero, or leaves it empty for a null pointer.
  auto clipboard = [](const char* text) {
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    ui::EmptyClipboard();
    if (text)
      ui::SetClipboardData(ui::CF_TEXT, std::vector<uint8_t>(text, text + strlen(text) + 1));
    ui::CloseClipboard();
  };
  clipboard(nullptr);
  page->OnContextMenu(50, 50);
  ASSERT_EQ(host.menus.size(), 1u);
  // Eight commands and two separators. The number stays the same whatever is possible at the
  // moment, as commands are disabled and not removed.
  ASSERT_EQ(host.menus[0].size(), 10u);
  EXPECT_EQ(host.menus[0][0], (PageMenuItem{CDrawView::kCommandCut, "Cut\tCtrl+X", false}));
  EXPECT_EQ(host.menus[0][3].command, 0u);  // separators
  EXPECT_EQ(host.menus[0][5].command, 0u);
  EXPECT_EQ(host.menus[0][9].text, "Move to bottom\tCtrl+B");
  EXPECT_TRUE(enabled().empty());

  clipboard("words");
  page->OnContextMenu(50, 50);
  EXPECT_EQ(enabled(), std::vector<unsigned>{CDrawView::kCommandPaste});

  // With two objects selected and an empty clipboard, seven of the eight commands are on; Paste
  // alone is off.
  const std::vector<Guid> ids = SelectedLines(2);
  clipboard(nullptr);
  page->OnContextMenu(50, 50);
  EXPECT_EQ(enabled(), (std::vector<unsigned>{CDrawView::kCommandCut, CDrawView::kCommandCopy,
                                              CDrawView::kCommandDelete, CDrawView::kCommandToTop,
                                              CDrawView::kCommandUp, CDrawView::kCommandDown,
                                              CDrawView::kCommandToBottom}));
  // A disabled item chosen does nothing; an enabled one runs.
  host.menuChoice = CDrawView::kCommandPaste;
  // host.menuChoice plays the user's pick. Paste is disabled at this point, so the page must check
  // the item again and not just run what comes back.
  page->OnContextMenu(50, 50);
  EXPECT_TRUE(host.sent.empty());
  host.menuChoice = CDrawView::kCommandDelete;
  page->OnContextMenu(50, 50);
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_DEL});
  EXPECT_TRUE(page->Objects().IsEmpty());
  // The tool bar's style panel takes the click first: no menu.
  host.panelOpens = true;
  const size_t menus = host.menus.size();
  page->OnContextMenu(70, 30);
  EXPECT_EQ(host.menus.size(), menus);
  EXPECT_EQ(host.panelsAt.back(), std::make_pair(70, 30));  // no window: client = screen
}

TEST_F(PageInputTest, TheInputBoxPlacesANewTextOrChangesAPlacedOne) {
  // release() gives the box up, because OnShapeText takes a plain pointer and a placed box belongs
  // to the page.
  auto newBox = [&] {
    return XToolCustom::ForTool(TOOL_TEXT, gdi::plus::Font("Tahoma", 12), 0xFFFFFFFF, 0xFF000000,
                                gdi::plus::Pen(gdi::plus::Color(0)), host.user, PointF(40, 40))
        .release();
  };
  struct Case {
    const char* what;
    // No value means the input box was cancelled, and an empty string that it was confirmed
    // without text. A new box is dropped in both cases.
    std::optional<std::string> answer;
    size_t placed;
    std::vector<int> sent;
  };
  const Case cases[] = {
      {"cancelled", std::nullopt, 0, {}},
      {"emptied", std::string(), 0, {}},
      {"typed", std::string("你好 box"), 1, {DRAW_SHAPE}},
  };
  host.toolType = TOOL_TEXT;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.sent.clear();
    page->Objects().DeleteContents();
    host.boxAnswer = c.answer;
    page->OnShapeText(newBox());
    EXPECT_EQ(page->Objects().GetCount(), c.placed);
    // The typed text is in the box before it is placed, so one shape record carries both and no
    // string record follows.
    EXPECT_EQ(host.SentOps(), c.sent);
  }
  // Uses the box that the last case left on the page, so the case that places one has to stay at
  // the end of the table.
  auto* box = static_cast<XToolCustom*>(page->Objects().GetAt(0));
  // The answer comes in UTF-8 and is stored in GBK, two bytes for each Chinese character. The
  // input box gets it back in UTF-8, as the check of host.boxTexts further down shows.
  EXPECT_EQ(box->GetText(), "\xC4\xE3\xBA\xC3 box");
  RectF bounds;
  box->GetBounds(bounds, false);
  EXPECT_GT(bounds.Width, 20);  // sized to its text

  // The select tool: the placed object takes the new text, which is sent.
  host.toolType = TOOL_SELECT;
  host.sent.clear();
  host.boxAnswer = "changed";
  page->OnShapeText(box);
  EXPECT_EQ(host.boxTexts.back(), "你好 box");
  EXPECT_EQ(box->GetText(), "changed");
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_STRING});
  // Other tools do not ask.
  host.toolType = TOOL_PEN;
  const size_t asked = host.boxTexts.size();
  page->OnShapeText(box);
  EXPECT_EQ(host.boxTexts.size(), asked);
}

// Every drawing tool shows a picture of its own over the page, with ink at
// its hot spot; the pointer and move tools show the system's cursors.
TEST_F(PageInputTest, EachToolShowsItsOwnCursor) {
  const TOOL_TYPE own[] = {TOOL_TEXT, TOOL_BEZIER, TOOL_PEN,    TOOL_RECT,   TOOL_ELLIPSE, TOOL_ROUNDRECT,
                           TOOL_POLY, TOOL_LINE,   TOOL_CUSTOM, TOOL_PICTURE, TOOL_DEL};
  std::vector<std::vector<uint32_t>> pictures;
  for (TOOL_TYPE tool : own) {
    SCOPED_TRACE(tool);
    int hotX = -1, hotY = -1;
    const gdi::Bitmap picture = ToolCursorPicture(tool, &hotX, &hotY);
    ASSERT_EQ(picture.Width(), 32);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) pixels.push_back(picture.GetPixel(x, y));
    // Comparing each picture with those before it covers every pair once.
    for (const auto& other : pictures) EXPECT_NE(other, pixels);
    pictures.push_back(pixels);
    // Counts the pixels more than half opaque in the 3 by 3 square around the hot spot. The shift
    // leaves the alpha byte. One such pixel is enough, so the tip may lie a pixel off.
    int ink = 0;
    for (int y = hotY - 1; y <= hotY + 1; ++y)
      for (int x = hotX - 1; x <= hotX + 1; ++x) ink += (picture.GetPixel(x, y) >> 24) > 0x80;
    EXPECT_GT(ink, 0);

    host.toolType = tool;
    ASSERT_TRUE(page->OnSetCursor());
    EXPECT_EQ(ui::GetCursor(), ToolCursor(tool, false));
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(ui::GetCursor(), nullptr);
  }
  struct Case {
    TOOL_TYPE tool;
    int pageWidth;  // the window is 600 wide
    uintptr_t cursor;
  };
  // The move tool appears twice because its cursor depends on the page: 400 fits into the window
  // and gives the arrow, while 1200 leaves something to move and gives the sizing cursor.
  const Case system[] = {{TOOL_HAND, 400, ui::IDC_HAND},
                         {TOOL_MOVE, 400, ui::IDC_ARROW},
                         {TOOL_MOVE, 1200, ui::IDC_SIZEALL}};
  for (const Case& c : system) {
    SCOPED_TRACE(c.pageWidth);
    host.toolType = c.tool;
    // The wider page of one case must not carry over into another, as the page's extent is worked
    // out from its objects.
    page->Objects().DeleteContents();
    auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid),
                                            host.user);
    line->SetPoints(PointF(0, 0), PointF(static_cast<float>(c.pageWidth), 100));
    page->InsertTool(std::move(line), true, false, false);
    page->UpdatePageExtent(false);
    ASSERT_TRUE(page->OnSetCursor());
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(c.cursor));
  }
  host.toolType = TOOL_SELECT;
  // False hands the choice back to the window. With the same tool but operations refused, the page
  // does set a cursor, the forbidding one.
  EXPECT_FALSE(page->OnSetCursor());  // the window's own
  host.allowOperations = false;
  ASSERT_TRUE(page->OnSetCursor());
  EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(ui::IDC_NO));
}

// While the pointer is dragged the cursor is hidden and kept inside the page
// window; releasing the button, or leaving the pointer tool in the middle of
// a drag, shows and frees it again.
TEST_F(PageInputTest, DraggingThePointerHidesAndConfinesTheCursor) {
  // A popup window without a border, so its inside is the whole 600 by 400 at (100, 50). The
  // confined area is therefore 100 to 700 across and 50 to 450 down.
  const ui::HWND window = ui::CreateWindowEx(0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE, 100, 50,
                                             600, 400, nullptr, 0, nullptr,
                                             [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                               return ui::DefWindowProc(h, m, w, l);
                                             });
  ASSERT_TRUE(window);
  canvas.SetPageWindow(window);
  host.toolType = TOOL_HAND;
  const ui::SIZE screen = ui::GetBackend().ScreenSize();
  auto clip = [] {
    ui::RECT r{};
    EXPECT_TRUE(ui::GetClipCursor(&r));
    return r;
  };
  auto shown = [] {
    ui::CURSORINFO info;
    EXPECT_TRUE(ui::GetCursorInfo(&info));
    return (info.flags & ui::CURSOR_SHOWING) != 0;
  };
  // An unconfined cursor reports the whole screen as its clip area, so free means that area
  // together with a visible cursor.
  auto expectFree = [&] {
    const ui::RECT whole = clip();
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.right, screen.cx);
    EXPECT_EQ(whole.bottom, screen.cy);
    EXPECT_TRUE(shown());
  };
  expectFree();

  // Both ways of ending the drag run in one window, so the second pass also shows that the first
  // left the cursor ready to be hidden and confined again.
  for (bool leaveTool : {false, true}) {
    SCOPED_TRACE(leaveTool);
    host.now += 250;
    page->OnLButtonDown(kLeftButton, 30, 20);
    const ui::RECT confined = clip();
    EXPECT_EQ(confined.left, 100);
    EXPECT_EQ(confined.top, 50);
    EXPECT_EQ(confined.right, 700);
    EXPECT_EQ(confined.bottom, 450);
    EXPECT_FALSE(shown());
    // The cursor cannot be put outside the page while confined.
    ui::SetCursorPos(5, 900);
    ui::POINT at{};
    ui::GetCursorPos(&at);
    // The point (5, 900) is moved to the nearest place inside. The left edge belongs to the area,
    // the bottom edge at 450 does not, so y ends at 449.
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 449);
    page->OnMouseMove(kLeftButton, 60, 40);
    EXPECT_FALSE(shown());
    if (leaveTool)
      page->AcceptTool(false);  // what the pane does as the tool changes
    else
      page->OnLButtonUp(0, 60, 40);
    expectFree();
  }
  // A release without a press leaves the cursor's count alone.
  page->OnLButtonUp(0, 60, 40);
  expectFree();
  // The canvas lets go of the window before it is destroyed, so it does not keep a handle to a
  // window that is gone.
  canvas.SetPageWindow(nullptr);
  ui::DestroyWindow(window);
}

// The page's long edits show the wait cursor while they run and give the
// cursor before them back after.
TEST_F(PageInputTest, EditsShowTheWaitCursorWhileTheyRun) {
  const unsigned commands[] = {CDrawView::kCommandToTop, CDrawView::kCommandDelete};
  for (unsigned command : commands) {
    SCOPED_TRACE(command);
    SelectedLines(3);
    // The host notes the cursor each time a record is sent, which gives the test a view into the
    // middle of an edit. Cleared after the setup, so that it holds the command's sends alone.
    host.cursorsAtSend.clear();
    // The cross differs from the wait cursor, so the last check can tell a cursor given back from
    // one left as it was during the edit.
    const ui::HCURSOR before = ui::LoadCursor(ui::IDC_CROSS);
    ui::SetCursor(before);
    page->OnCommand(command);
    // Without a single send the loop below would check nothing and pass.
    ASSERT_FALSE(host.cursorsAtSend.empty());
    for (ui::HCURSOR shown : host.cursorsAtSend) EXPECT_EQ(shown, ui::LoadCursor(ui::IDC_WAIT));
    EXPECT_EQ(ui::GetCursor(), before);
  }
}

}  // namespace
