// The selection tool and the object eraser on a page of filled squares.
#include <gtest/gtest.h>

#include "FakePage.h"
#include "TestObjects.h"
#include "whiteboard/PointerTools.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakePage;

// A filled square of side 40 centred at c.
std::unique_ptr<XToolCustom> Square(PointF c) {
  auto square = std::make_unique<XToolCustom>();
  square->SetShapeType(6, true);
  square->SetPQ(0.001f, 0.001f);
  square->SetFillColor(0xFF808080);
  square->SetCorners(PointF(c.X - 20, c.Y - 20), PointF(c.X + 20, c.Y + 20));
  square->Normalize();
  return square;
}

// Three squares in a row, 100 apart with gaps of 60 between them, so that a click at a centre hits
// one square and a band can take in two of them. The ids outlive the moves of the squares into the
// page and serve to look them up again.
struct SelectionFixture : ::testing::Test {
  FakePage page;
  XToolSelect select;
  Guid a, b, c;

  void SetUp() override {
    page.Edit();
    page.tool = &select;
    for (PointF at : {PointF(50, 50), PointF(150, 50), PointF(250, 50)}) {
      // The id has to be read before the square is moved into the page, which leaves this pointer
      // null.
      auto square = Square(at);
      (at.X == 50 ? a : at.X == 150 ? b : c) = square->GetId();
      page.objects.AddTool(std::move(square));
    }
  }

  // The release carries the modifier flags without the left button, since the button is already up
  // by then.
  void Click(PointF at, unsigned flags = 0) {
    select.OnLButtonDown(&page, flags | kLeftButton, at);
    select.OnLButtonUp(&page, flags, at);
  }
  // One move straight to the end point is enough for a drag; the release repeats that point.
  void Drag(PointF from, PointF to, unsigned flags = 0) {
    select.OnLButtonDown(&page, flags | kLeftButton, from);
    select.OnMouseMove(&page, flags | kLeftButton, to);
    select.OnLButtonUp(&page, flags, to);
  }
  std::vector<Guid> Selected() { return page.selection.Ids(); }
};

TEST(ToolTest, PressOnAnEmptyPageDoesNothing) {
  FakePage page;
  XToolSelect select;
  select.OnLButtonDown(&page, kLeftButton, PointF(10, 10));
  EXPECT_EQ(page.captures, 0);
  EXPECT_TRUE(page.selection.IsEmpty());
}

TEST_F(SelectionFixture, ClicksSelectAddAndToggle) {
  Click(PointF(50, 50));
  EXPECT_EQ(Selected(), std::vector<Guid>{a});
  Click(PointF(150, 50));  // replaces
  EXPECT_EQ(Selected(), std::vector<Guid>{b});
  Click(PointF(50, 50), kShift);  // adds
  EXPECT_EQ(Selected(), (std::vector<Guid>{b, a}));
  Click(PointF(250, 50), kControl);
  EXPECT_EQ(Selected().size(), 3u);
  // Added objects go to the end, so the selection was b, a, c before this click, and taking b out
  // leaves a, c in that order.
  Click(PointF(150, 50), kControl);  // deselects
  EXPECT_EQ(Selected(), (std::vector<Guid>{a, c}));
  Click(PointF(50, 50));  // a plain click on a selected object keeps the selection
  EXPECT_EQ(Selected(), (std::vector<Guid>{a, c}));
  EXPECT_TRUE(page.sent.empty());
  EXPECT_TRUE(page.moves.empty());
}

TEST_F(SelectionFixture, DragsMoveOrCopy) {
  Click(PointF(50, 50));
  Drag(PointF(50, 50), PointF(50, 50));  // no movement: nothing sent
  EXPECT_TRUE(page.moves.empty());
  // The press is 5 off the centre. The object must move by the pointer's offset (20, 10), which
  // puts its centre at 70, and not jump to the pointer at 75.
  Drag(PointF(55, 50), PointF(75, 60));
  ASSERT_EQ(page.moves.size(), 1u);
  EXPECT_EQ(page.moves[0].first, std::vector<Guid>{a});
  EXPECT_EQ(page.moves[0].second.X, 20);
  EXPECT_EQ(page.moves[0].second.Y, 10);
  EXPECT_EQ(page.objects.FindTool(a)->GetPosition().X, 70);

  // Copy drag of two objects: two new objects where they were dropped.
  Click(PointF(150, 50), kShift);
  ASSERT_EQ(Selected().size(), 2u);
  // The offset is (0, 100), so the copies land at heights 160 and 150 while the originals stay at
  // 60 and 50. The selection passes to the copies, which is why the ids checked below must be new
  // ones.
  Drag(PointF(150, 50), PointF(150, 150), kControl);
  EXPECT_EQ(page.objects.GetCount(), 5u);
  EXPECT_EQ(page.sent.size(), 2u);
  EXPECT_EQ(page.objects.FindTool(a)->GetPosition().Y, 60);
  EXPECT_EQ(page.objects.FindTool(b)->GetPosition().Y, 50);
  for (const Guid& id : Selected()) {
    EXPECT_FALSE(id == a || id == b);
    ASSERT_NE(page.objects.FindTool(id), nullptr);
    EXPECT_GT(page.objects.FindTool(id)->GetPosition().Y, 140);
  }
  // When the page refuses a move, the selection is dropped as well. The press at (150, 150) lands
  // on the copy of b.
  page.refuseMoves = true;
  Drag(PointF(150, 150), PointF(160, 160));
  EXPECT_TRUE(page.selection.IsEmpty());
}

// The square reaches from 30 to 70, so (70, 70) is its lower right corner; dragging that to (90,
// 90) moves the right edge to 90. The record holds a 16-bit count at byte 67 and the object's id
// at byte 51.
TEST_F(SelectionFixture, HandleDragSendsOneMoveNodeRecord) {
  Click(PointF(50, 50));
  // The corner handle of the only selected square.
  Drag(PointF(70, 70), PointF(90, 90));
  ASSERT_EQ(page.sent.size(), 1u);
  EXPECT_EQ(page.sent[0].op, DRAW_MOVENODE);
  EXPECT_EQ(wb::Load<int16_t>(page.sent[0].bytes.data(), 67), 1);
  EXPECT_EQ(LoadGuid(page.sent[0].bytes.data(), 51), a);
  RectF bounds;
  page.objects.FindTool(a)->GetBounds(bounds, true);
  EXPECT_NEAR(bounds.GetRight(), 90, 1);
  // With several selected, handles are not dragged: the objects move.
  Click(PointF(150, 50), kShift);
  // The same corner is pressed again, now with two objects selected. The count of sent records
  // stays at 1, because a handle drag would have added a second one.
  Drag(PointF(90, 90), PointF(95, 95));
  EXPECT_EQ(page.sent.size(), 1u);
}

TEST_F(SelectionFixture, RubberBandsReplaceOrToggle) {
  // The band ends at x = 200: it covers a (30 to 70) and b (130 to 170) but does not reach c,
  // which starts at 230.
  Drag(PointF(0, 0), PointF(200, 100));
  EXPECT_EQ(Selected(), (std::vector<Guid>{a, b}));
  Drag(PointF(120, 0), PointF(300, 100), kShift);
  // b was selected and is now not; c joins.
  const auto selected = Selected();
  // Only membership is checked here, so the order in which a toggling band leaves the selection is
  // left open.
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_NE(std::find(selected.begin(), selected.end(), a), selected.end());
  EXPECT_NE(std::find(selected.begin(), selected.end(), c), selected.end());
  // A band without Shift that covers no object still replaces the selection, here with nothing.
  Drag(PointF(400, 400), PointF(500, 500));
  EXPECT_TRUE(page.selection.IsEmpty());
}

TEST_F(SelectionFixture, DoubleClickOnTextStartsEditing) {
  Click(PointF(50, 50));
  select.OnLButtonDown(&page, kLeftButton, PointF(50, 50));
  select.OnLButtonDblClk(&page, kLeftButton, PointF(50, 50));
  ASSERT_EQ(page.textEdits.size(), 1u);
  // Comparing pointers shows that the page's own object is handed to the text editor, not a copy
  // of it.
  EXPECT_EQ(page.textEdits[0], page.objects.FindTool(a));
}

TEST(ToolTest, EmptyBandDrawsNothing) {
  XToolSelect select;
  FakePage page;
  // A press on an empty page does nothing, so a square far from the band is needed for the band to
  // start at all.
  page.objects.AddTool(Square(PointF(500, 500)));
  select.OnLButtonDown(&page, kLeftButton, PointF(10, 10));
  // Moving straight down gives a band 70 high and 0 wide, which must leave the pixels on its path
  // white. The later move to x = 60 makes it 50 wide, and then (30, 40) inside it is painted.
  select.OnMouseMove(&page, kLeftButton, PointF(10, 80));
  EXPECT_EQ(select.Band().Width, 0);
  gdi::Bitmap bitmap(100, 100);
  gdi::plus::Graphics g(&bitmap);
  g.Clear(gdi::plus::Color(0xFFFFFFFF));
  select.Draw(g, kModePlain);
  EXPECT_EQ(bitmap.GetPixel(10, 40), 0xFFFFFFFFu);
  select.OnMouseMove(&page, kLeftButton, PointF(60, 80));
  select.Draw(g, kModePlain);
  EXPECT_NE(bitmap.GetPixel(30, 40), 0xFFFFFFFFu);
}

TEST(ToolTest, EraserHighlightsAndDeletesTheTopObject) {
  FakePage page;
  page.Edit();
  XToolDel eraser;
  page.tool = &eraser;
  // The squares cover 30 to 70 and 40 to 80, so (55, 55) and (56, 56) lie in both. The one added
  // last is on top and is the one to be found.
  auto lower = Square(PointF(50, 50));
  auto upper = Square(PointF(60, 60));
  const Guid lowerId = lower->GetId(), upperId = upper->GetId();
  page.objects.AddTool(std::move(lower));
  page.objects.AddTool(std::move(upper));
  eraser.OnMouseMove(&page, 0, PointF(55, 55));
  ASSERT_NE(eraser.GetPreview(), nullptr);
  EXPECT_EQ(eraser.GetPreview()->GetId(), upperId);
  const XToolDraw* preview = eraser.GetPreview();
  eraser.OnMouseMove(&page, 0, PointF(56, 56));
  EXPECT_EQ(eraser.GetPreview(), preview);  // the same object keeps one preview
  eraser.OnMouseMove(&page, 0, PointF(300, 300));
  EXPECT_EQ(eraser.GetPreview(), nullptr);
  // The preview went away with the last move, so the press has to find its object from its own
  // point.
  eraser.OnLButtonDown(&page, kLeftButton, PointF(55, 55));
  EXPECT_EQ(page.deleted, std::vector<Guid>{upperId});
  EXPECT_NE(page.objects.FindTool(lowerId), nullptr);
}

}  // namespace

namespace {

TEST_F(SelectionFixture, GhostDroppedDuringADragEndsTheDragQuietly) {
  Click(PointF(50, 50));
  select.OnLButtonDown(&page, kLeftButton, PointF(50, 50));
  select.OnMouseMove(&page, kLeftButton, PointF(60, 60));
  // The selection loses the object between two moves of one drag. The remaining move and the
  // release must cope with that and send nothing, although the pointer has travelled 20 each way.
  page.selection.RemoveTool(a);  // another member changed the object
  select.OnMouseMove(&page, kLeftButton, PointF(70, 70));
  select.OnLButtonUp(&page, 0, PointF(70, 70));
  EXPECT_TRUE(page.moves.empty());
  EXPECT_TRUE(page.sent.empty());
  select.OnLButtonDblClk(&page, kLeftButton, PointF(70, 70));
  EXPECT_TRUE(page.textEdits.empty());
  // A Shift press on a selected object whose ghost goes before the release.
  Click(PointF(50, 50));
  Click(PointF(150, 50), kShift);
  select.OnLButtonDown(&page, kShift | kLeftButton, PointF(50, 50));
  // Only b is left selected after this. A release that simply toggled the pressed object would put
  // a back, giving b, a.
  page.selection.RemoveTool(a);
  select.OnLButtonUp(&page, kShift, PointF(50, 50));
  EXPECT_EQ(Selected(), std::vector<Guid>{b});
}

}  // namespace
