// Input on the pane's page area as the screen gives it: a click with the
// text tool opens the page's editor there, keys and the input method type
// into it, and a click elsewhere ends the edit; fingers draw a stroke each.
// What the pane sends brings the same objects to another member's canvas.
#include <gtest/gtest.h>

#include "../../../client/shell/widgets/tests/WidgetTestSupport.h"
#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Ime.h"
#include "ui/Touch.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/pane/PaneWindows.h"

namespace whiteboard::pane {
namespace {

using testing::TestPane;

class PageAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ResetCurrentToolButton();
    alice.OnCreate();
    bob.OnCreate();
    alice.OnBtnNew();
    ASSERT_TRUE(window.Create({0, 0, 800, 600}));
    window.ShowWindow(ui::SW_SHOW);
    window.Refresh();
    wtest::PumpAll();
    const LibUIDK::ControlLayout* area = window.Layout().FindControl(1008);
    ASSERT_NE(area, nullptr);
    page = area->rect;
  }

  // A press and release on the page area (window at the screen's origin).
  void Click(int x, int y) {
    alice.now += 500;
    const ui::POINT at{page.left + x, page.top + y};
    ui::InjectMouseMove(at);
    ui::InjectMouseButton(ui::MouseButton::Left, true, at);
    ui::InjectMouseButton(ui::MouseButton::Left, false, at);
    wtest::PumpAll();
  }
  void Type(const std::string& ascii) {
    for (char c : ascii) {
      const int vk = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : 0;
      ui::InjectKey(vk, true, static_cast<char32_t>(c));
      ui::InjectKey(vk, false);
    }
    wtest::PumpAll();
  }
  // Everything alice sent, as the meeting brings it to bob.
  void DeliverToBob() {
    for (const auto& record : alice.sent) {
      const std::vector<uint8_t> packet = testing::AsReceived(record.bytes);
      bob.ReceiveWBData(packet.data(), packet.size(), true);
    }
  }

  testsupport::TempDir dir;
  TestPane alice{dir.path() / "alice"};
  TestPane bob{dir.path() / "bob"};
  PaneWindow window{alice};
  gdi::RECT page{};
};

TEST_F(PageAreaTest, TextTypedIntoThePageReachesTheOtherMembersCanvas) {
  ASSERT_EQ(alice.SetTool(network::session::TOOL_TEXT), 1);
  Click(60, 50);
  CDrawView* view = alice.Own()->Canvas().CurrentView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->TextEditor() && view->TextEditor()->IsShown());
  EXPECT_EQ(ui::GetFocus(), view->TextEditor()->GetHWND());
  Type("board ");
  ui::InjectImeComposition("ni hao", 6);
  ui::InjectImeResult("你好");
  ui::InjectImeComposition("", 0);
  wtest::PumpAll();
  Click(300, 250);  // ends the edit, opens nothing
  EXPECT_FALSE(view->TextEditor()->IsShown());
  ASSERT_EQ(alice.Own()->Content(0).Objects().GetCount(), 1u);

  DeliverToBob();
  auto* theirs = dynamic_cast<PaneCanvas*>(bob.FindCanvas(alice.GetUserID()));
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(theirs->PageCount(), 1);
  ASSERT_EQ(theirs->Content(0).Objects().GetCount(), 1u);
  auto* box = dynamic_cast<XToolCustom*>(theirs->Content(0).Objects().GetAt(0));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetText(), "board \xC4\xE3\xBA\xC3");
  // Both pages draw the same.
  auto mine = alice.Own()->Page(0)->PrintImage();
  auto other = theirs->Page(0)->PrintImage();
  ASSERT_TRUE(mine && other);
  EXPECT_EQ(mine->Width(), other->Width());
  EXPECT_EQ(mine->Height(), other->Height());
  int differing = 0;
  for (int y = 0; y < std::min(mine->Height(), other->Height()); ++y)
    for (int x = 0; x < std::min(mine->Width(), other->Width()); ++x)
      differing += mine->GetPixel(x, y) != other->GetPixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(PageAreaTest, TwoFingersOnThePageDrawAStrokeEachThatReachesTheOtherMember) {
  ASSERT_EQ(alice.SetTool(network::session::TOOL_PEN), 1);
  const ui::POINT one{page.left + 40, page.top + 40}, two{page.left + 200, page.top + 60};
  ui::InjectTouch(21, ui::TOUCHEVENTF_DOWN, one);
  ui::InjectTouch(22, ui::TOUCHEVENTF_DOWN, two);
  for (int step = 1; step <= 6; ++step) {
    ui::InjectTouch(21, ui::TOUCHEVENTF_MOVE, {one.x + 10 * step, one.y + 15 * step});
    ui::InjectTouch(22, ui::TOUCHEVENTF_MOVE, {two.x - 12 * step, two.y + 9 * step});
  }
  ui::InjectTouch(22, ui::TOUCHEVENTF_UP, {two.x - 72, two.y + 54});
  ui::InjectTouch(21, ui::TOUCHEVENTF_UP, {one.x + 60, one.y + 90});
  wtest::PumpAll();
  int pens = 0;
  for (const auto& record : alice.sent) pens += record.op == network::session::DRAW_PEN;
  EXPECT_EQ(pens, 2);
  ASSERT_EQ(alice.Own()->Content(0).Objects().GetCount(), 2u);

  DeliverToBob();
  auto* theirs = dynamic_cast<PaneCanvas*>(bob.FindCanvas(alice.GetUserID()));
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->Content(0).Objects().GetCount(), 2u);
}

}  // namespace
}  // namespace whiteboard::pane
