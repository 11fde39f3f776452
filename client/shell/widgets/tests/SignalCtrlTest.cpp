// The network-quality indicator: its level, its pictures (missing ones
// leave the level blank) and the hover text of the level current when the
// mouse comes.
#include <filesystem>

#include "WidgetTestSupport.h"
#include "testsupport/TempDir.h"
#include "widgets/SignalCtrl.h"

namespace {

// TearDown loads the skin again because one test points the UI path at a temporary folder, and
// that setting is not tied to the fixture.
class SignalCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255));
    ASSERT_TRUE(parent.CreateEx(0, cls, "", ui::WS_POPUP | ui::WS_VISIBLE,
                                gdi::RECT{100, 100, 300, 200}, nullptr, 0));
  }
  void TearDown() override {
    parent.DestroyWindow();
    wtest::PumpAll();
    wtest::LoadSkin();
  }
  CWnd parent;
};

TEST_F(SignalCtrlTest, LevelsAreClampedAboveAndNegativeOnesChangeNothing) {
  CUISignalCtrl signal;
  ASSERT_TRUE(signal.Create(parent.m_hWnd, gdi::RECT{10, 10, 29, 25}, 7));
  EXPECT_EQ(signal.Level(), 4);  // the best until the owner sets one
  for (int level = 0; level <= 4; ++level) EXPECT_TRUE(signal.HasPicture(level)) << level;
  struct Step {
    int set, expect;
  };
  // The steps share one control, so each starts from the level before it: 9 is cut to 4, -1 keeps
  // the 0 just set, and 5 shows that a refused value does not block later ones.
  for (const Step& s : {Step{2, 2}, Step{9, 4}, Step{0, 0}, Step{-1, 0}, Step{5, 4}}) {
    signal.SetLevel(s.set);
    EXPECT_EQ(signal.Level(), s.expect) << s.set;
  }
}

TEST_F(SignalCtrlTest, TheHoverTextNamesTheLevelCurrentWhenTheMouseComes) {
  CUISignalCtrl signal;
  ASSERT_TRUE(signal.Create(parent.m_hWnd, gdi::RECT{10, 10, 29, 25}, 7));
  signal.SetLevel(1);
  signal.SendMessage(ui::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(signal.ToolTip().text, "当前网络状态较差");
  signal.SendMessage(ui::WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(signal.ToolTip().visible);
  // The level changes while no hover is active, so the next mouse move has to fetch the text again
  // instead of showing the one for level 1.
  signal.SetLevel(3);
  signal.SendMessage(ui::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(signal.ToolTip().text, "当前网络状态较好");
  EXPECT_EQ(CUISignalCtrl::LevelText(0), "当前网络状态很差");
  EXPECT_EQ(CUISignalCtrl::LevelText(4), "当前网络状态很好");
}

TEST_F(SignalCtrlTest, MissingPicturesLeaveTheirLevelBlankWithoutFailing) {
  testsupport::TempDir dir("quorvane-signal");
  // Only the skin file itself is copied, so the pictures it refers to are not found beside it,
  // while the control can still be created.
  std::filesystem::copy_file(wtest::SkinFile(), dir.path() / "the.ui");
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath((dir.path() / "the.ui").string()));
  CUISignalCtrl signal;
  ASSERT_TRUE(signal.Create(parent.m_hWnd, gdi::RECT{10, 10, 29, 25}, 7));
  EXPECT_FALSE(signal.HasPicture(4));
  signal.SetLevel(2);
  signal.Invalidate();
  // UpdateWindow forces the invalidated control to paint at once, inside the test, rather than at
  // some later pump.
  ui::UpdateWindow(signal.m_hWnd);  // paints nothing, and does not fail
  EXPECT_EQ(signal.Level(), 2);
}

}  // namespace
