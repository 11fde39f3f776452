// Touch on a page: a stroke per finger, double taps of the curve tools,
// and selected objects moved, scaled and turned by their contacts.
#include <gtest/gtest.h>

#include "CanvasFixture.h"
#include "TestObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/Manipulation.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

constexpr unsigned kDown = CDrawView::kTouchDown, kMove = CDrawView::kTouchMove,
                   kUp = CDrawView::kTouchUp;

struct TouchTest : wbtest::ShownPageTest {

  void SetUp() override {
    ShowPage(600, 400);
  }
};

// Finger 2 lifts first, while finger 1 is still down, so a lift must finish and send only the
// stroke of its own contact id. The other stroke stays open until its finger goes up, and a
// finished stroke joins the page's objects.
TEST_F(TouchTest, EachFingerDrawsItsOwnStroke) {
  host.toolType = TOOL_PEN;
  EXPECT_EQ(page->OnTouchInput(10, 10, 1, kDown), 1);
  EXPECT_EQ(page->OnTouchInput(300, 10, 2, kDown), 1);
  // After five steps finger 1 is at (110, 85) and finger 2 at (200, 135), the same points where
  // they lift below.
  for (int i = 1; i <= 5; ++i) {
    page->OnTouchInput(10 + 20 * i, 10 + 15 * i, 1, kMove);
    page->OnTouchInput(300 - 20 * i, 10 + 25 * i, 2, kMove);
  }
  EXPECT_EQ(page->TouchStrokes(), 2u);
  EXPECT_EQ(page->OnTouchInput(300 - 100, 135, 2, kUp), 1);
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_PEN});
  page->OnTouchInput(110, 85, 1, kUp);
  EXPECT_EQ(host.SentOps(), (std::vector<int>{DRAW_PEN, DRAW_PEN}));
  EXPECT_EQ(page->Objects().GetCount(), 2u);
  EXPECT_EQ(page->TouchStrokes(), 0u);
  // No flag: not handled.
  EXPECT_EQ(page->OnTouchInput(5, 5, 3, 0), 0);
}

TEST_F(TouchTest, DoubleTapsFinishCurves) {
  host.toolType = TOOL_POLY;
  const struct {
    uint32_t gap;
    int dx;
    // Each case moves one value away from the first: 350 ms is too late and 12 px too far, while
    // 250 ms with 8 px still counts as a double tap.
    bool placed;
  } cases[] = {{250, 8, true}, {350, 8, false}, {250, 12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gap << " ms, " << c.dx << " px");
    // A case that places nothing leaves its curve as the current tool, so it is dropped here along
    // with the page's objects. Otherwise the next case would carry on with the old curve.
    host.SetCurrentTool(nullptr);
    page->Objects().DeleteContents();
    for (int tap = 0; tap < 2; ++tap) {
      // A full second before each tap, and 100 px between the two, keep these from pairing up as a
      // double tap themselves. Only the third tap, near (150, 50), can end the curve.
      host.now += 1000;
      page->OnTouchInput(50 + 100 * tap, 50, 1, kDown);
      page->OnTouchInput(50 + 100 * tap, 50, 1, kUp);
    }
    host.now += c.gap;
    page->OnTouchInput(150 + c.dx, 50, 1, kDown);
    page->OnTouchInput(150 + c.dx, 50, 1, kUp);
    EXPECT_EQ(page->Objects().GetCount(), c.placed ? 1u : 0u);
    EXPECT_EQ(host.CurrentTool() == nullptr, c.placed);
  }
}

TEST_F(TouchTest, ManipulationDeltas) {
  XToolCustom line;
  line.SetCorners(PointF(-50, -25), PointF(50, 25));
  line.SetPosition(PointF(200, 100));
  wbtest::FakePage fake;
  ManipulationProcessor processor;
  // A connection is made once: the same sink cannot connect again, nor can a second sink join a
  // processor that already has one.
  CManipulationEventSink sink(&line, &fake);
  ASSERT_TRUE(sink.Connect(&processor));
  CManipulationEventSink second(&line, &fake);
  EXPECT_FALSE(sink.Connect(&processor));
  EXPECT_FALSE(second.Connect(&processor));
  CManipulationEventSink noTarget(nullptr, &fake);
  // A fresh processor is used so that the refusal can only come from the null target.
  ManipulationProcessor other;
  EXPECT_FALSE(noTarget.Connect(&other));

  RectF before;
  line.GetBounds(before, true);
  // Fingers at rest: nothing changes.
  processor.ProcessDown(1, 15000, 10000);
  // Contacts are given in hundredths of a pixel, so the fingers rest at (150, 100) and (250, 100),
  // centred on the line's position (200, 100).
  processor.ProcessDown(2, 25000, 10000);
  processor.ProcessMove(1, 15000, 10000);
  RectF still;
  line.GetBounds(still, true);
  EXPECT_EQ(still.Width, before.Width);
  EXPECT_EQ(sink.Started(), 1);
  // A pinch apart about the middle doubles the line there.
  processor.ProcessMove(1, 10000, 10000);
  // The gap grows from 100 to 200 px in two moves, one finger at a time. The middle shifts after
  // the first and returns to (200, 100) after the second, so the sum is a pure doubling.
  processor.ProcessMove(2, 30000, 10000);
  RectF pinched;
  line.GetBounds(pinched, true);
  EXPECT_NEAR(pinched.Width, before.Width * 2, 2);
  EXPECT_NEAR(pinched.X + pinched.Width / 2, before.X + before.Width / 2, 1);
  // Both fingers sliding: translation only.
  processor.ProcessMove(1, 12000, 13000);
  // The first move alone also changes gap and angle; this one restores both, leaving a shift of
  // 2000 and 3000 units, or 20 and 30 px.
  processor.ProcessMove(2, 32000, 13000);
  RectF moved;
  line.GetBounds(moved, true);
  EXPECT_NEAR(moved.X - pinched.X, 20, 1);
  EXPECT_NEAR(moved.Y - pinched.Y, 30, 1);
  processor.ProcessUp(1, 12000, 13000);
  EXPECT_EQ(sink.Completed(), 0);
  processor.ProcessUp(2, 32000, 13000);
  EXPECT_EQ(sink.Completed(), 1);
}

TEST_F(TouchTest, SelectedObjectsFollowTheirFingersAndAreSentOnLift) {
  auto line = std::make_unique<XToolLine>(StylePen(0xFF000000, 4, gdi::plus::DashStyleSolid), host.user);
  line->SetPoints(PointF(100, 100), PointF(300, 100));
  // The id is read before the pointer is moved into the page, and it later finds the object on the
  // page, in the selection and on the peer.
  const Guid id = line->GetId();
  page->InsertTool(std::move(line), true, false, false);
  host.toolType = TOOL_SELECT;
  // Emptied so that the later checks see only what the touches send.
  host.sent.clear();
  page->OnTouchInput(150, 100, 7, kDown);
  ASSERT_EQ(page->Selection().GetCount(), 1u);
  page->OnTouchInput(250, 100, 8, kDown);
  for (int i = 1; i <= 4; ++i) {
    page->OnTouchInput(150, 100 + 10 * i, 7, kMove);
    page->OnTouchInput(250, 100 + 10 * i, 8, kMove);
  }
  // Until the last finger lifts, only the clone moves.
  RectF placed, ghost;
  page->Objects().FindTool(id)->GetBounds(placed, true);
  // Page and selection hold separate objects under one id: after four steps of 10 px the clone is
  // centred at y 140, the placed line still at 100.
  page->Selection().FindTool(id)->GetBounds(ghost, true);
  EXPECT_NEAR(placed.Y + placed.Height / 2, 100, 1);
  EXPECT_NEAR(ghost.Y + ghost.Height / 2, 140, 1);
  page->OnTouchInput(150, 140, 7, kUp);
  EXPECT_TRUE(host.sent.empty());
  page->OnTouchInput(250, 140, 8, kUp);
  // This must stop the test on failure, because the first sent record is read further down.
  ASSERT_EQ(host.SentOps(), std::vector<int>{DRAW_MOVENODE});
  RectF bounds;
  page->Objects().FindTool(id)->GetBounds(bounds, true);
  EXPECT_NEAR(bounds.Y + bounds.Height / 2, 140, 1);
  EXPECT_TRUE(page->Selection().IsEmpty());
  // The record carries the new geometry to the other members.
  FakeCanvasHost peerHost;
  CDrawCanvas peer(&peerHost, host.user, "me", false);
  CDrawView* copy = peer.AddRemoteView(page->GetGuid(), false);
  auto original = std::make_unique<XToolLine>(StylePen(0xFF000000, 4, gdi::plus::DashStyleSolid), host.user);
  original->SetPoints(PointF(100, 100), PointF(300, 100));
  // The peer's line starts at the old place with the same id, on a view with the same page guid,
  // so the record can find it. Its bounds match only if the record was applied.
  original->SetId(id);
  copy->InsertTool(std::move(original), true, false, false);
  peer.processWB(host.sent[0].bytes, DRAW_MOVENODE, true);
  RectF peerBounds;
  copy->Objects().FindTool(id)->GetBounds(peerBounds, true);
  EXPECT_NEAR(peerBounds.Y, bounds.Y, 0.01);
  EXPECT_NEAR(peerBounds.X, bounds.X, 0.01);
}

}  // namespace
