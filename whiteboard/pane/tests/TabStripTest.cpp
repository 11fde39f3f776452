// The document and page tab strips: layout, visibility, clicks, selection
// with scrolling, removal and renumbering.
#include <gtest/gtest.h>

#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/pane/TabStrip.h"

namespace whiteboard::pane {
namespace {

using Kind = ClosableTabStrip::Kind;

struct Strip {
  std::vector<std::pair<int, int>> sent;
  ClosableTabStrip tabs;
  // Every caption is 20 pixels wide: tabs are 50 wide and start 49 apart.
  Strip(Kind kind, int count, int width, CloseBoxPlace box = {})
      : tabs(
            kind, [](const std::string&) { return 20; },
            [this](int code, int index) { sent.emplace_back(code, index); }, box) {
    tabs.SetClientSize(width, 24);
    for (int i = 0; i < count; ++i) tabs.AddTab(kind == Kind::kPages ? "p" : "doc");
  }
};

TEST(TabStrip, LayoutAndTheCloseBox) {
  Strip s(Kind::kCanvases, 3, 500, {4, 4, 9, 9});
  EXPECT_EQ(s.tabs.Tab(0).rect, (gdi::RECT{0, 0, 50, 24}));
  EXPECT_EQ(s.tabs.Tab(1).rect, (gdi::RECT{49, 0, 99, 24}));
  EXPECT_EQ(s.tabs.Tab(2).rect.left, 98);
  // With the menu bar's parameters: 13 to 4 pixels left of the right edge,
  // 4 to 13 below the top.
  EXPECT_EQ(s.tabs.Tab(1).CloseBoxRect(), (gdi::RECT{86, 4, 95, 13}));
  Strip pages(Kind::kPages, 1, 500);
  EXPECT_EQ(pages.tabs.Tab(0).CloseBoxRect(), (gdi::RECT{32, 4, 41, 13}));  // 18 to 9 left
  CClosableTab fixed;
  fixed.closable = false;
  EXPECT_TRUE(fixed.CloseBoxRect().IsEmpty());
}

TEST(TabStrip, DocumentClicks) {
  Strip s(Kind::kCanvases, 5, 160);  // tabs 0..2 wholly visible (0..148), 3 cut off
  struct Case {
    const char* name;
    gdi::POINT at;
    std::vector<std::pair<int, int>> sent;
    int selected;
  };
  const Case cases[] = {
      {"selected tab outside its close box", {10, 10}, {}, 0},
      {"selected tab's close box", {40, 8}, {{kTabCloseRequest, 0}}, 0},
      {"another tab selects", {60, 10}, {{kTabSelectRequest, 1}}, 1},
      {"a close box of an unselected tab only selects", {138, 8}, {{kTabSelectRequest, 2}}, 2},
      {"a tab cut off at the right edge", {155, 10}, {}, 2},
      {"outside the strip", {170, 10}, {}, 2},
  };
  for (const Case& c : cases) {
    s.sent.clear();
    s.tabs.Click(c.at);
    EXPECT_EQ(s.sent, c.sent) << c.name;
    EXPECT_EQ(s.tabs.Selected(), c.selected) << c.name;
  }
  EXPECT_TRUE(s.tabs.HasHiddenTabsRight());
  EXPECT_TRUE(s.tabs.NextShown());
  EXPECT_FALSE(s.tabs.PrevShown());
}

TEST(TabStrip, DocumentPrevNextSelectAndRemove) {
  Strip s(Kind::kCanvases, 5, 160);
  s.tabs.SelectPrevTab();  // on the first tab: nothing
  EXPECT_TRUE(s.sent.empty());
  s.tabs.SelectNextTab();
  EXPECT_EQ(s.sent, (std::vector<std::pair<int, int>>{{kTabSelectRequest, 1}}));
  EXPECT_EQ(s.tabs.Selected(), 0);  // only the owner's SelectTab moves it

  // Selecting a tab that is not wholly visible makes it the first visible.
  EXPECT_EQ(s.tabs.SelectTab(4), 4);
  EXPECT_EQ(s.tabs.FirstVisible(), 4);
  EXPECT_TRUE(s.tabs.PrevShown());
  s.sent.clear();
  s.tabs.SelectNextTab();  // on the last tab: nothing
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(s.tabs.SelectTab(9), -1);
  EXPECT_EQ(s.tabs.SelectTab(4), 4);

  // Removing a tab before the selected one leaves the selected index.
  EXPECT_TRUE(s.tabs.RemoveTab(1));
  EXPECT_EQ(s.tabs.Selected(), 4);
  EXPECT_FALSE(s.tabs.RemoveTab(7));

  Strip two(Kind::kCanvases, 2, 500);
  EXPECT_TRUE(two.tabs.RemoveTab(0));  // the selected tab at 0: 0 stays selected
  EXPECT_EQ(two.tabs.Selected(), 0);
  EXPECT_TRUE(two.tabs.RemoveTab(0));
  EXPECT_FALSE(two.tabs.IsShown());  // the last tab gone: hidden
  two.tabs.AddTab("again");
  EXPECT_TRUE(two.tabs.IsShown());
}

TEST(TabStrip, PageSelectionKeepsANeighbourInView) {
  // Tabs 50 wide, 49 apart; a 160-pixel strip shows three whole tabs.
  struct Case {
    const char* name;
    int firstVisible;  // scrolled there first
    int select;
    int expectedFirst;
  };
  const Case cases[] = {
      {"page 0 out of view scrolls to the start", 3, 0, 0},
      {"page 1 out of view", 3, 1, 0},
      {"page 2 out of view", 3, 2, 0},
      {"page 5 out of view: page 3 first", 0, 5, 3},
      {"left neighbour cut off: one to the left", 2, 2, 1},
      {"right neighbour cut off: to the right", 0, 2, 1},
      {"both neighbours in view: no scroll", 0, 1, 0},
  };
  for (const Case& c : cases) {
    Strip s(Kind::kPages, 8, 160);
    s.tabs.SelectTab(c.firstVisible);  // brings the strip to a known scroll
    while (s.tabs.FirstVisible() != c.firstVisible) {
      // Selecting further right scrolls further; select to get there.
      s.tabs.SelectTab(std::min(7, s.tabs.Selected() + 1));
    }
    ASSERT_EQ(s.tabs.FirstVisible(), c.firstVisible) << c.name;
    s.tabs.SelectTab(c.select == s.tabs.Selected() ? (c.select + 7) % 8 : s.tabs.Selected());
    EXPECT_EQ(s.tabs.SelectTab(c.select), c.select) << c.name;
    EXPECT_EQ(s.tabs.FirstVisible(), c.expectedFirst) << c.name;
  }
}

TEST(TabStrip, PagesRenumberAfterRemovalAndOnePageIgnoresClicks) {
  Strip s(Kind::kPages, 4, 500);
  s.tabs.RenumberTabs();
  s.tabs.SelectTab(2);
  ASSERT_TRUE(s.tabs.RemoveTab(1));
  ASSERT_EQ(s.tabs.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.tabs.Tab(i).caption, "第" + std::to_string(i + 1) + "页");
  EXPECT_EQ(s.tabs.Selected(), 2);

  // A click on another page asks the owner; the selection waits for it.
  s.tabs.Click({10, 10});
  EXPECT_EQ(s.sent.back(), std::make_pair(kTabSelectRequest, 0));
  EXPECT_EQ(s.tabs.Selected(), 2);

  Strip one(Kind::kPages, 1, 500);
  one.tabs.Click({40, 8});  // even on its close box
  one.tabs.Click({10, 10});
  EXPECT_TRUE(one.sent.empty());
}

TEST(TabStrip, EnsureSelectedVisibleShowsTheTabBeforeIt) {
  Strip s(Kind::kPages, 8, 160);
  s.tabs.SelectTab(6);
  ASSERT_GT(s.tabs.FirstVisible(), 0);
  s.tabs.SetClientSize(40, 24);  // narrower: the selected tab is cut off
  s.tabs.EnsureSelectedVisible();
  EXPECT_EQ(s.tabs.FirstVisible(), 5);
}

TEST(MenuBar, ButtonsForwardAndTheHostDrivesTheTabButtons) {
  struct MenuPane : testing::TestPane {
    using TestPane::TestPane;
    std::vector<std::string> seen;
    void OnSelectEboard() override { seen.push_back("eboard"); }
    void OnSelectChat() override { seen.push_back("chat"); }
    std::string GetString(unsigned id) override {
      return id == CEBoardMenu::kNew ? "New document\nNew" : TestPane::GetString(id);
    }
  };
  testsupport::TempDir dir;
  MenuPane pane(dir.path());
  pane.OnCreate();
  CEBoardMenu& bar = pane.MenuBar();
  EXPECT_EQ(bar.Caption(CEBoardMenu::kNew), "New");
  EXPECT_EQ(bar.ToolTip(CEBoardMenu::kNew), "New document");
  EXPECT_EQ(bar.ToolTip(CEBoardMenu::kOpen), "?????");  // no text: a placeholder tip
  EXPECT_EQ(bar.Caption(CEBoardMenu::kOpen), "");
  EXPECT_FALSE(bar.IsVisible(CEBoardMenu::kScreenShare));

  bar.OnCommand(CEBoardMenu::kNew);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  bar.OnCommand(CEBoardMenu::kFullScreen);
  bar.OnCommand(CEBoardMenu::kEboard);
  bar.OnCommand(CEBoardMenu::kChat);
  bar.OnCommand(CEBoardMenu::kScreenShare);
  EXPECT_EQ(pane.fullScreenModes, std::vector<int>{2});
  EXPECT_EQ(pane.seen, (std::vector<std::string>{"eboard", "chat"}));

  bar.CheckEborad(1);
  bar.HighlightChat(true);
  EXPECT_EQ(bar.Checked(CEBoardMenu::kEboard), 1);
  EXPECT_EQ(bar.LookOf(CEBoardMenu::kChat), CEBoardMenu::Look::kHighlighted);
  // With the tab buttons switched off, showing them again does nothing.
  bar.ShowBtnChatWB(false);
  bar.ShowCheckBtn(true);
  EXPECT_FALSE(bar.IsVisible(CEBoardMenu::kChat));
  bar.ShowBtnChatWB(true);
  bar.ShowRightButtons(false);
  EXPECT_FALSE(bar.IsVisible(CEBoardMenu::kFullScreen));
  bar.EnableTab(0);
  EXPECT_FALSE(bar.IsEnabled(CEBoardMenu::kEboard));
  EXPECT_TRUE(bar.IsEnabled(CEBoardMenu::kNew));

  // Prev and Next follow the document tabs.
  for (int i = 0; i < 6; ++i) {
    pane.AddCanvas(
        std::make_unique<PaneCanvas>(&pane, "member" + std::to_string(i), os::NewGuid(), false));
  }
  pane.CanvasTabs().SetClientSize(150, 24);
  pane.UpdateControlState();
  EXPECT_FALSE(bar.IsVisible(CEBoardMenu::kPrev));
  EXPECT_TRUE(bar.IsVisible(CEBoardMenu::kNext));
  pane.SelectCanvas(6);
  EXPECT_TRUE(bar.IsVisible(CEBoardMenu::kPrev));
  bar.OnCommand(CEBoardMenu::kPrev);  // asks the pane to select the previous
  EXPECT_EQ(pane.CurrentCanvasIndex(), 5);
}

}  // namespace
}  // namespace whiteboard::pane
