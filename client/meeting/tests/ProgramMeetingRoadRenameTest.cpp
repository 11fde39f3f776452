// A meeting renamed while bob's program shows it, and left: bob's running
// program under the desktop's window manager, carol through the client driver
// arranging, starting and renaming the meeting. Bob enters from his notice
// card; carol renames the meeting and the title strip of bob's meeting
// window follows; bob leaves from the meeting group's menu, and his user
// panel shows its meeting list again, nothing of the own camera left in it.
//
// The program is driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of its windows (ImageMagick's import).
#include <gtest/gtest.h>

#include <string>

#include "ProgramMeetingRoad.h"

namespace {

using namespace meetingroad;
using testsupport::ProcessGuard;

// The meeting window's title strip, right of its menu button (main window
// coordinates).
constexpr gdi::RECT kTitleStrip{270, 36, 700, 62};
// The user panel (at (8, 58), 233 wide, 200 high out of a meeting) and the
// tab row under it; its meeting list's time column changes from run to run.
constexpr gdi::RECT kPanelAndTabs{8, 58, 241, 300};
const std::vector<gdi::RECT> kPanelTimes = {
    {kMeetingsTabTime.left, 68, kMeetingsTabTime.right, 172}};

class ProgramMeetingRoadRename : public ProgramMeetingRoad {
 protected:
  std::optional<gdi::Bitmap> Part(const std::string& window, const gdi::RECT& part) {
    auto shot = Capture(window, dir_.path() / "part.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(part);
  }

};

TEST_F(ProgramMeetingRoadRename, TheTitleFollowsARenameAndLeavingGivesThePanelBack) {
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string bobMain = LogIn(bob, DemoPassword("bob"), 980);
  ASSERT_FALSE(bobMain.empty());
  auto carol = Carol();
  const std::string mid = StartMeetingFor(*carol, "bob");
  ASSERT_FALSE(mid.empty());
  ASSERT_TRUE(PressEnterOnCard(bob)) << WindowList(bob.pid());
  ASSERT_TRUE(WaitFor([&] { return InMeeting(bobMain); })) << bob.Log();

  // The title strip names the meeting; carol renames it and the strip
  // follows.
  std::optional<gdi::Bitmap> title;
  ASSERT_TRUE(WaitFor([&] {
    title = Part(bobMain, kTitleStrip);
    return title && WaitFor(
                        [&] {
                          auto now = Part(bobMain, kTitleStrip);
                          return now && gditest::DifferingFraction(*now, *title, 40) == 0;
                        },
                        std::chrono::seconds(2));
  }));
  ASSERT_EQ(carol->Command("meeting-update " + mid + " 改名会议"), "ok") << carol->Transcript();
  ASSERT_TRUE(WaitFor([&] {
    auto now = Part(bobMain, kTitleStrip);
    return now && gditest::DifferingFraction(*now, *title, 40) > 0.01;
  })) << "the title strip kept the old name"
      << bob.Log();
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
      bobMain, kTitleStrip, {}, fs::path(QV_GOLDEN_DIR) / "program_meeting_renamed_title.png",
      dir_.path() / "renamed.png", 5));

  // bob leaves (the meeting group's menu, its last item, confirmed): the
  // panel shows its meeting list again, the tabs under it whole.
  ASSERT_TRUE(RunMeetingMenu(bob, bobMain, kLeaveItem)) << WindowList(bob.pid());
  ASSERT_TRUE(WaitFor([&] { return !InMeeting(bobMain); })) << bob.Log();
  ASSERT_NO_FATAL_FAILURE(
      ExpectRegionMatchesGolden(bobMain, kPanelAndTabs, kPanelTimes,
                                fs::path(QV_GOLDEN_DIR) / "program_meeting_panel_after_leave.png",
                                dir_.path() / "panel.png", 5));
  EXPECT_EQ(carol->Finish(), 0);
  bob.Stop();
}

}  // namespace
