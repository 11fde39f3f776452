// The main window's layout as a person sees it: the running Quorvane on the
// test's own X server, logged in to the development server stack through
// its login window and driven only from outside (xdotool's pointer events,
// ImageMagick's pictures of its windows). At each size the window can take
// (the normal layout's smallest, the contacts-only layout, maximised) the
// picture of the whole window matches its golden: every control whole,
// the caption buttons at the right edge, the pane's buttons at its bottom.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "Golden.h"
#include "gdi/Codec.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;

// The caption buttons of the normal layout at the window's right edge
// (each 20 wide, 4 apart, the last 8 from the edge): maximise, the
// contacts-only layout.
gdi::POINT MaximizeButton(const Geometry& g) { return {g.width - 8 - 20 - 4 - 10, 16}; }
gdi::POINT SimpleButton(const Geometry& g) { return {g.width - 8 - 4 * 20 - 3 * 4 + 10, 16}; }

// The contacts pane (at its place in the main window) and its groups tab.
constexpr gdi::RECT kContactsPane{8, 258, 241, 722};
constexpr gdi::POINT kGroupsTab{8 + 116, 258 + 14};

class ProgramShellRoadLayout : public ProgramRoadTest {
 protected:
  ProgramShellRoadLayout() : ProgramRoadTest("qv-shell-layout") {}

  void SetUp() override {
    display_.emplace(1920, 1080);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // The whole window matches the golden of that name.
  void ExpectWindowMatches(const std::string& window, const std::string& golden) {
    const Geometry g = WindowGeometry(window);
    ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
        window, gdi::RECT{0, 0, g.width, g.height}, {}, fs::path(QV_GOLDEN_DIR) / golden,
        dir_.path() / "shot.png", 3));
  }
};

TEST_F(ProgramShellRoadLayout, NoControlIsCutAtTheSmallestAndTheMaximisedSize) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "100", "100"});

  // The normal layout at its smallest size (the size it opens with).
  ExpectWindowMatches(main, "layout_normal.png");
  // The groups tab with its tool bar and its create button.
  Click(main, kGroupsTab.x, kGroupsTab.y);
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(main, kContactsPane, {},
                                                    fs::path(QV_GOLDEN_DIR) / "layout_groups_tab.png",
                                                    dir_.path() / "shot.png", 3));

  // Maximised by its caption button: the whole screen.
  Geometry g = WindowGeometry(main);
  Click(main, MaximizeButton(g).x, MaximizeButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.width == 1920 && g.height == 1080;
  })) << WindowList(alice.pid());
  ExpectWindowMatches(main, "layout_maximized.png");

  // Restored by the same button, then the contacts-only layout (the pane
  // shows the tab last chosen).
  Click(main, MaximizeButton(g).x, MaximizeButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.width == kMainWidth && g.height == kMainHeight;
  })) << WindowList(alice.pid());
  Click(main, SimpleButton(g).x, SimpleButton(g).y);
  ASSERT_TRUE(WaitFor([&] {
    g = WindowGeometry(main);
    return g.width == 249 && g.height == kMainHeight;
  })) << WindowList(alice.pid());
  ExpectWindowMatches(main, "layout_simple.png");

  alice.Stop();
}

}  // namespace
