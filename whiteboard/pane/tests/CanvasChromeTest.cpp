// The zoom bar's steps, clamps and menu, the page list menu's groups and the
// menu bar's progress value.
#include <gtest/gtest.h>

#include "whiteboard/pane/CanvasChrome.h"

namespace whiteboard::pane {
namespace {

// Turns a zero-based page index into a one-based caption, so index 0 reads "Page 1". PageListMenu
// gets it as its caption callback, which is why the expected group texts count from 1.
std::string PageCaption(int index) { return "Page " + std::to_string(index + 1); }

// A click steps by 5, with ctrl by 10, with shift by 20 and with both by 50, and the result stays
// within 5 to 500. So 8 out with ctrl would be -2 and ends at 5, and 480 in with both would be 530
// and ends at 500.
TEST(ZoomBar, StepsAndClampsByModifierKeys) {
  struct Case {
    float from;
    bool zoomIn, ctrl, shift;
    float expected;
  };
  const Case cases[] = {
      {100, true, false, false, 105}, {100, true, true, false, 110},  {100, true, false, true, 120},
      {100, true, true, true, 150},   {100, false, false, false, 95}, {8, false, true, false, 5},
      {6, false, false, false, 5},    {5, false, true, true, 5},      {495, true, false, true, 500},
      {480, true, true, true, 500},   {500, true, false, false, 500}, {300, false, true, true, 250},
  };
  for (const Case& c : cases) {
    // Fitting starts switched on, otherwise the check that a click ends it would prove nothing.
    ZoomState state{c.from, true, true};
    const ZoomChange change = ApplyZoomButton(state, c.zoomIn, c.ctrl, c.shift);
    EXPECT_EQ(state.percent, c.expected)
        << c.from << (c.zoomIn ? " in" : " out") << c.ctrl << c.shift;
    // Every button click ends fitting the document and applies the zoom.
    EXPECT_FALSE(state.fitDocument);
    EXPECT_TRUE(change.applyFit);
  }
  EXPECT_EQ(ZoomText(150), "150%");
  // The text rounds to the nearest whole percent; cutting off the fraction would give 99%.
  EXPECT_EQ(ZoomText(99.6f), "100%");
}

TEST(ZoomBar, MenuOffersFitOnlyOnDocumentPages) {
  ZoomState plain{100, false, false};
  auto items = ZoomMenu(plain, "fit");
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0].command, 0);  // the separator comes first
  EXPECT_TRUE(items[0].text.empty());
  EXPECT_TRUE(items[3].checked);  // 100%
  // A zoom item's command is its percentage, so the chooser callbacks below can return 150
  // directly.
  EXPECT_EQ(items[3].command, 100);

  ZoomState document{150, true, true};
  items = ZoomMenu(document, "fit");
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].command, kZoomFitCommand);
  EXPECT_TRUE(items[0].checked);
  // The fit item in front moves each zoom one place down: 100% goes from 3 to 4, and 150% follows
  // at 5. It is checked together with the fit item.
  EXPECT_TRUE(items[5].checked);  // 150%

  // Choosing 150% ends fitting and shows the new zoom.
  ApplyZoomMenu(
      document, false, [](const auto&) { return 150; }, "fit");
  EXPECT_FALSE(document.fitDocument);
  EXPECT_EQ(ZoomText(document.percent), "150%");

  // The fit item toggles fitting and resets the zoom.
  document.percent = 300;
  // This relies on the previous choice having left fitting off, so the toggle turns it on.
  ApplyZoomMenu(
      document, false, [](const auto&) { return kZoomFitCommand; }, "fit");
  EXPECT_TRUE(document.fitDocument);
  EXPECT_EQ(document.percent, 100);

  // Dismissing the menu changes nothing.
  const ZoomChange none = ApplyZoomMenu(
      document, false, [](const auto&) { return 0; }, "fit");
  EXPECT_FALSE(none.changed);
  EXPECT_TRUE(document.fitDocument);
}

TEST(ZoomBar, AModifierClickResetsTheZoomWithoutAMenuAndKeepsFit) {
  for (bool fit : {false, true}) {
    ZoomState state{250, fit, true};
    bool asked = false;
    const ZoomChange change = ApplyZoomMenu(
        state, true,
        [&](const auto&) {
          asked = true;
          // A valid zoom other than 100, so using the menu's answer would show in the percent.
          return 5;
        },
        "fit");
    EXPECT_FALSE(asked);
    EXPECT_EQ(state.percent, 100);
    EXPECT_EQ(state.fitDocument, fit);
    EXPECT_FALSE(change.applyFit);
  }
}

TEST(PageMenu, GroupsPagesByCount) {
  struct Case {
    int pages;
    int current;
    size_t topItems;
    std::string firstText;
    std::string lastText;
    // Zero marks a flat list without groups; its defaultGroup is then not checked.
    size_t lastGroupSize;
    size_t defaultGroup;
  };
  // 25 pages are still listed flat, 26 to 100 go in groups of 5, and 101 or more in groups of 20.
  // The default group holds the current page: index 7 / 5 gives group 1, and 45 / 20 gives group
  // 2.
  const Case cases[] = {
      {1, 0, 1, "Page 1", "Page 1", 0, SIZE_MAX},
      {25, 24, 25, "Page 1", "Page 25", 0, SIZE_MAX},
      {26, 25, 6, "Page 1 ~ Page 5", "Page 26 ~ Page 26", 1, 5},
      {100, 7, 20, "Page 1 ~ Page 5", "Page 96 ~ Page 100", 5, 1},
      {101, 100, 6, "Page 1 ~ Page 20", "Page 101 ~ Page 101", 1, 5},
      {300, 45, 15, "Page 1 ~ Page 20", "Page 281 ~ Page 300", 20, 2},
  };
  for (const Case& c : cases) {
    auto menu = PageListMenu(c.pages, c.current, PageCaption);
    ASSERT_EQ(menu.size(), c.topItems) << c.pages;
    EXPECT_EQ(menu.front().text, c.firstText) << c.pages;
    EXPECT_EQ(menu.back().text, c.lastText) << c.pages;
    if (c.lastGroupSize == 0) {
      EXPECT_EQ(menu[static_cast<size_t>(c.current)].command, kPageCommandBase + c.current);
      EXPECT_TRUE(menu[static_cast<size_t>(c.current)].checked);
      continue;
    }
    EXPECT_EQ(menu.back().submenu.size(), c.lastGroupSize) << c.pages;
    for (size_t g = 0; g < menu.size(); ++g) {
      EXPECT_EQ(menu[g].isDefault, g == c.defaultGroup) << c.pages << " group " << g;
    }
    int checked = 0;
    for (const auto& group : menu) {
      for (const auto& item : group.submenu) checked += item.checked ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
  }
}

// Groups of 20 would need 105 entries for 2100 pages. The last allowed group starts after 99 * 20
// = 1980 pages and takes the remaining 120. Index 2099 / 20 would be group 104, so the default
// must fall back to that last group.
TEST(PageMenu, BeyondAHundredGroupsTheLastGroupTakesTheRest) {
  auto menu = PageListMenu(2100, 2099, PageCaption);
  ASSERT_EQ(menu.size(), static_cast<size_t>(kMaxPageGroups));
  EXPECT_EQ(menu.back().text, "Page 1981 ~ Page 2100");
  EXPECT_EQ(menu.back().submenu.back().command, kPageCommandBase + 2099);
  EXPECT_TRUE(menu.back().isDefault);
}

TEST(MenuBar, ProgressIsClampedAndHiddenWhenComplete) {
  struct Case {
    int in, value;
    bool visible;
  };
  // Reaching 100 already hides the progress, while a negative value counts as 0 and stays visible.
  for (const Case& c : {Case{-5, 0, true}, Case{0, 0, true}, Case{42, 42, true},
                        Case{100, 100, false}, Case{250, 100, false}}) {
    const Progress p = MakeProgress(c.in);
    EXPECT_EQ(p.percent, c.value) << c.in;
    EXPECT_EQ(p.visible, c.visible) << c.in;
  }
}

}  // namespace
}  // namespace whiteboard::pane
