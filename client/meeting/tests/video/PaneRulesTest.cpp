/*
 * Drives the screen share view's layout and scrolling, a click limiter, a network level rule and
 * the device menu builder with plain values, creating no window. Layout cases each get a fresh
 * view, while the scroll, click and network tests feed one object a sequence, so every expectation
 * there depends on the steps before it. Rectangles and menus are turned into text, so one
 * comparison covers a whole result.
 */
#include <gtest/gtest.h>

#include "meetingui/video/CameraPaneRules.h"
#include "meetingui/video/ScreenShareView.h"
#include "properties/ClientConfig.h"

namespace {

std::string Text(const gdi::RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

}  // namespace

// The expected areas follow from the 800x600 pane. Fitting 1920x1080 scales it by 800/1920 to
// 800x450, leaving (600-450)/2 = 75 above and below. At original size the scroll maxima are the
// overhang: 1920-800 = 1120 and 1080-600 = 480.
TEST(ScreenShareView, PictureAreaByScaleMode) {
  struct Case {
    const char* what;
    int pw, ph;
    bool available, fit;
    const char* area;
    int hMax, vMax;
  };
  const Case cases[] = {
      {"no picture fills the pane", 0, 0, false, true, "(0,0)-(800,600)", 0, 0},
      {"a picture not yet available", 1920, 1080, false, true, "(0,0)-(800,600)", 0, 0},
      {"a larger picture keeps its aspect, centred", 1920, 1080, true, true, "(0,75)-(800,525)", 0,
       0},
      {"a tall picture", 600, 1200, true, true, "(250,0)-(550,600)", 0, 0},
      {"a smaller picture keeps its size", 400, 300, true, true, "(200,150)-(600,450)", 0, 0},
      {"original size of a larger picture scrolls over it", 1920, 1080, true, false,
       "(0,0)-(1920,1080)", 1120, 480},
      {"original size of a smaller picture is centred", 400, 300, true, false,
       "(200,150)-(600,450)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenShareView view;
    view.SetPicture(c.pw, c.ph, c.available);
    view.SetAutoScale(c.fit);
    // The maxima read below are checked after this call, for the same picture and scale mode.
    EXPECT_EQ(Text(view.Layout(800, 600, gdi::SIZE{820, 620})), c.area);
    EXPECT_EQ(view.Horizontal().maximum, c.hMax);
    EXPECT_EQ(view.Vertical().maximum, c.vMax);
  }
}

TEST(ScreenShareView, ScrollBarsAndTheWheelStayInsideThePicture) {
  ScreenShareView view;
  view.SetPicture(1920, 1080, true);
  view.SetAutoScale(false);
  // The vertical range becomes 0 to 480 here, and the scrolling below is checked against it.
  view.Layout(800, 600, gdi::SIZE{820, 620});
  // The result is the negated change of position: moving down 10 gives -10, and the page after it
  // leaves the position at 110.
  EXPECT_EQ(view.Scroll(false, ScreenShareView::kLineDown), -10);
  EXPECT_EQ(view.Scroll(false, ScreenShareView::kPageDown), -100);
  // A thumb position of 5000 is clamped to 480, so the move from 110 returns -370, not -4890.
  EXPECT_EQ(view.Scroll(false, ScreenShareView::kThumb, 5000), -(480 - 110));
  EXPECT_EQ(view.Vertical().position, 480);
  EXPECT_EQ(view.Scroll(false, ScreenShareView::kLineDown), 0);
  EXPECT_EQ(view.Scroll(true, ScreenShareView::kPageUp), 0);
  int dx = 0, dy = 0;
  // At the bottom the wheel moves sideways; at the top back up, sideways back.
  view.Wheel(-120, &dx, &dy);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(dx, -10);
  view.Wheel(120, &dx, &dy);
  EXPECT_EQ(dy, 10);
  EXPECT_EQ(dx, 0);
  view.Scroll(false, ScreenShareView::kThumb, 0);
  view.Wheel(120, &dx, &dy);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(dx, 10);
  EXPECT_EQ(view.Horizontal().position, 0);
}

TEST(CameraPaneRules, OneAcceptedChangePerClockSecond) {
  // One guard sees all the clicks. 999 is refused after 1000, so a clock that steps back does not
  // open it again; 1003 shows that skipped seconds do no harm.
  OncePerSecond guard;
  struct Click {
    int64_t second;
    bool accepted;
  };
  const Click clicks[] = {{1000, true}, {1000, false}, {999, false}, {1001, true}, {1003, true}};
  for (const Click& c : clicks) EXPECT_EQ(guard.Accept(c.second), c.accepted) << c.second;
}

// A repaint is expected only when the indicator changes, so the first zero repaints from the
// initial 2. The third zero hints, but the sixth does not because the video is hidden. The 9 is
// shown as 4. The -1 leaves the indicator at 0 and breaks the count: the last zero is the third
// since the 9, yet gives no hint.
TEST(CameraPaneRules, ThePoorNetworkHintComesEveryThirdZeroReport) {
  struct Report {
    int level;
    bool videoShown;
    int indicator;
    bool repaint, hint;
  };
  const Report reports[] = {
      {0, true, 0, true, false},   {0, true, 0, false, false}, {0, true, 0, false, true},
      {0, true, 0, false, false},  {0, true, 0, false, false}, {0, false, 0, false, false},
      {9, true, 4, true, false},   {0, true, 0, true, false},  {0, true, 0, false, false},
      {-1, true, 0, false, false}, {0, true, 0, false, false},
  };
  NetworkLevelRule rule;
  EXPECT_EQ(rule.Level(), 2);
  int n = 0;
  for (const Report& r : reports) {
    SCOPED_TRACE("report " + std::to_string(++n));
    NetworkLevelRule::Outcome o = rule.Report(r.level, r.videoShown);
    EXPECT_EQ(rule.Level(), r.indicator);
    EXPECT_EQ(o.repaint, r.repaint);
    EXPECT_EQ(o.hint, r.hint);
  }
}

TEST(CameraPaneRules, TheDeviceMenu) {
  const std::vector<VideoResolution> list = {
      {0, "320x240", 0, true}, {2, "640x480", 1, true}, {3, "1280x720", 6, false}};
  // Flattens the menu to one line per entry, with sub-items indented by two spaces. An entry with
  // id 0 and no text appears as "0 ".
  auto describe = [](const std::vector<DeviceMenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& top : menu) {
      out.push_back(std::to_string(top.id) + " " + top.text + (top.enabled ? "" : " disabled"));
      for (const auto& i : top.items)
        out.push_back("  " + std::to_string(i.id) + " " + i.text + (i.enabled ? "" : " disabled") +
                      (i.checked ? " checked" : ""));
    }
    return out;
  };
  DeviceMenuInput in;
  // The input holds a pointer, so the list has to outlive both builds.
  in.resolutions = &list;
  in.storedResolution = -1;  // counts as 0
  in.cameras = {"Synthetic camera"};
  in.camera = 0;
  in.recorders = {"Microphone", "Line in"};
  // Recorder and player numbers count from 1, unlike the camera index: recorder 2 below checks
  // 3001, and player 1 checks 4000.
  in.recorder = 0;  // 0 checks the first entry
  in.players = {"Speakers", "Headphones"};
  in.player = -1;  // none
  EXPECT_EQ(describe(BuildDeviceMenu(in)),
            (std::vector<std::string>{"1 视频画质 disabled", "0 视频分辨率",
                                      "  1000 320x240 checked", "  1002 640x480", "0 视频设备",
                                      "  2000 Synthetic camera disabled checked", "0 ",
                                      "0 录音设备", "  3000 Microphone checked", "  3001 Line in",
                                      "0 播放设备", "  4000 Speakers", "  4001 Headphones"}));
  in.videoOn = true;
  in.storedResolution = 3;  // not listed: the entry of code 1
  // With no camera the heading itself becomes a disabled entry with id 2000 and has no sub-items.
  in.cameras.clear();
  in.recorder = 2;
  in.player = 1;
  EXPECT_EQ(
      describe(BuildDeviceMenu(in)),
      (std::vector<std::string>{"1 视频画质", "0 视频分辨率", "  1000 320x240",
                                "  1002 640x480 checked", "2000 视频设备（无） disabled", "0 ",
                                "0 录音设备", "  3000 Microphone", "  3001 Line in checked",
                                "0 播放设备", "  4000 Speakers checked", "  4001 Headphones"}));
}
