/*
 * Drives the windows around the meeting's video with window messages and cursor moves: own camera,
 * grid hover bar and toolbar, full screen, floating frame, screen share viewer and grid painting.
 * Timers are not waited for; a test sends the timer message or calls the tick method itself.
 * Windows lent to another parent are followed there and back, with their place checked in screen
 * coordinates. Tests that look at skinned controls set the skin file before creating the windows.
 * At its end a test destroys its windows and drains the queue, so the next one starts without
 * leftover messages.
 */
#include <gtest/gtest.h>

#include "Pump.h"
#include "VideoGridFakes.h"
#include "meetingui/video/FullScreenFrame.h"
#include "meetingui/video/FullScreenWnd.h"
#include "meetingui/video/ScreenShareWnd.h"
#include "meetingui/video/VideoGrid.h"
#include "meetingui/video/VideoWindows.h"
#include "properties/ClientConfig.h"
#include "skin/SkinFile.h"
#include "ui/Window.h"

namespace {

// Without a parent the window stands at the given screen position. Tests that put it at (0,0) can
// therefore compare child coordinates directly with screen coordinates.
ui::HWND TopWindow(int x, int y, int w, int h) {
  return ui::CreateWindowEx(0, "", "top", ui::WS_POPUP | ui::WS_VISIBLE, x, y, w, h, nullptr, 0,
                            nullptr, ui::DefWindowProc);
}

// A grid in a top-level window with a host and a media side that record.
struct GridInWindow {
  // host and media come before grid: members are built in this order and destroyed in reverse, so
  // the pointers given to the grid stay valid as long as it exists.
  gridtest::FakeHost host;
  gridtest::RecordingMedia media;
  ui::HWND top;
  // This clock stands at 0 and its pause returns at once, so animated passes run straight through
  // and no hold measured on it runs out.
  CUIVideoList grid{&host, &media, CUIVideoList::Clock{[] { return 0; }, [] {}}};
  GridInWindow(int width, int height, const gdi::RECT& where)
      : top(TopWindow(0, 0, width, height)) {
    EXPECT_TRUE(grid.Create(top));
    grid.MoveWindow(where);
  }
  // The grid's window goes before its parent, and the drain runs while grid, host and media still
  // exist, so late messages still find them.
  ~GridInWindow() {
    grid.DestroyWindow();
    ui::DestroyWindow(top);
    uitest::Drain();
  }
};

}  // namespace

TEST(OwnVideoWindow, TheCaptionNamesTheStoredResolutionOnlyWhileTheVideoIsOn) {
  ui::HWND top = TopWindow(0, 0, 400, 300);
  CUIUserVideoWnd own;
  ASSERT_TRUE(own.Create(top, gdi::RECT{10, 10, 330, 250}));
  uitest::Drain();
  const gdi::RECT surface = own.Surface().GetClientRect();
  EXPECT_EQ(surface.Width(), 320);
  EXPECT_EQ(surface.Height(), 240);
  const std::vector<VideoResolution> list = {
      {0, "320x240", 0, true}, {1, "640x480", 1, true}, {2, "1280x720", 6, false}};
  struct Case {
    bool on;
    std::vector<VideoResolution> list;
    int stored;
    std::string caption;
  };
  // A stored number that selects no entry falls back to the entry of code 1. Storing 2 does not
  // pick 1280x720 although that entry begins with 2, and -1 goes the same way. The last list has
  // no code 1 either, so the caption ends after its fixed words.
  const Case cases[] = {
      {false, list, 0, ""},
      {true, list, 0, "本地视频 分辨率320x240"},
      {true, list, 2, "本地视频 分辨率640x480"},  // not listed: the entry of code 1
      {true, list, -1, "本地视频 分辨率640x480"},
      {true, {{0, "320x240", 0, true}}, 5, "本地视频 分辨率"},
  };
  // One window serves the cases in turn, so a caption also has to replace the one left by the case
  // before.
  for (const Case& c : cases) {
    own.Surface().SetVideoOn(c.on);
    own.RefreshOverlay(c.list, c.stored);
    EXPECT_EQ(own.Caption().Text(), c.caption);
  }
  // The pointer over the video: the caption appears along its bottom edge.
  own.Surface().SetVideoOn(true);
  // Cursor and message must agree: screen (100,100) is client (90,90) in a window at (10,10). The
  // message brings the caption up, while the hide tick further down goes by the cursor.
  ui::SetCursorPos(100, 100);
  ui::SendMessage(own.m_hWnd, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(90, 90));
  EXPECT_TRUE(own.Caption().IsWindowVisible());
  const gdi::RECT strip = own.Caption().GetWindowRect();
  EXPECT_EQ(strip.top, 250 - 20);
  EXPECT_EQ(strip.Width(), 320);
  // The pointer leaves: the next tick hides it.
  ui::SetCursorPos(390, 290);
  // Sending the timer message by hand avoids a wait. The cursor at (390,290) is still over the top
  // window but beyond the video's right edge at 330 and its bottom at 250.
  ui::SendMessage(own.m_hWnd, ui::WM_TIMER, CUIUserVideoWnd::kHideTimer, 0);
  EXPECT_FALSE(own.Caption().IsWindowVisible());
  own.DestroyWindow();
  ui::DestroyWindow(top);
  uitest::Drain();
}

TEST(OwnVideoWindow, ACoveringWindowIsFoundAboveTheWindowOrItsAncestors) {
  ui::HWND top = TopWindow(0, 0, 400, 300);
  ui::HWND child = ui::CreateWindowEx(0, "", "c", ui::WS_CHILD | ui::WS_VISIBLE, 10, 10, 100, 100,
                                      top, 0, nullptr, ui::DefWindowProc);
  const gdi::RECT where{10, 10, 110, 110};
  EXPECT_FALSE(IsCoveredAbove(child, nullptr, where));
  // The sibling starts at x = 110, exactly where the checked rectangle ends, and runs beside it
  // from y = 50 to 100. The two share an edge but no area, and that already counts as covering.
  ui::HWND sibling = ui::CreateWindowEx(0, "", "s", ui::WS_CHILD | ui::WS_VISIBLE, 110, 50, 50, 50,
                                        top, 0, nullptr, ui::DefWindowProc);
  EXPECT_TRUE(IsCoveredAbove(child, nullptr, where)) << "touching edges count";
  EXPECT_FALSE(IsCoveredAbove(child, sibling, where)) << "the excepted window";
  // A hidden window is passed over, although it still exists and keeps its place.
  ui::ShowWindow(sibling, ui::SW_HIDE);
  EXPECT_FALSE(IsCoveredAbove(child, nullptr, where));
  // This window is not a child of top, so looking at the siblings of child is not enough: the
  // search has to go on to the parent and check what stands above that.
  ui::HWND popup = TopWindow(50, 50, 20, 20);
  EXPECT_TRUE(IsCoveredAbove(child, nullptr, where)) << "a window above the parent";
  ui::DestroyWindow(popup);
  ui::DestroyWindow(top);
  uitest::Drain();
}

TEST(VideoGridTimers, TheNameBarStandsOnTheHoveredCellUnlessSomethingCoversIt) {
  // The grid sits at (20,20) and measures 800 by 140, so 20 is added to grid coordinates to get
  // screen positions. Cell 2 is the one cell with an account.
  GridInWindow w(840, 180, gdi::RECT{20, 20, 820, 160});
  CUIVideoList& grid = w.grid;
  grid.AssignVideo(2, "bob");
  uitest::Drain();
  const gdi::RECT cell = grid.CellRect(2);  // (226,10)-(382,130) in the grid
  // The pointer, as the window layer moves it: the cursor and a mouse move
  // to the grid (client coordinates).
  auto pointAt = [&](int x, int y) {
    ui::SetCursorPos(20 + x, 20 + y);
    ui::SendMessage(grid.m_hWnd, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(x, y));
  };
  // Outside the grid the pointer is not inside any more, whatever it
  // covers; only a mouse move over the grid brings the bar back.
  ui::SetCursorPos(5, 5);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 0);
  ui::SetCursorPos(20 + cell.left + 10, 20 + cell.top + 10);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 0) << "no mouse move over the grid since it left";
  pointAt(cell.left + 10, cell.top + 10);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 2);
  EXPECT_TRUE(grid.NameBar().IsWindowVisible());
  EXPECT_EQ(grid.NameBar().Text(), "bob");
  const gdi::RECT bar = grid.NameBar().GetWindowRect();
  // In numbers, the cell's left edge 226 becomes 246 on the screen and its bottom 130 becomes 150.
  // The bar is 20 high, so it starts at 130 and lies along the cell's lower edge.
  EXPECT_EQ(bar.left, 20 + cell.left);
  EXPECT_EQ(bar.top, 20 + cell.bottom - 20);
  EXPECT_EQ(bar.Width(), cell.Width());
  EXPECT_EQ(bar.Height(), 20);
  // An empty cell under the pointer: no bar.
  pointAt(grid.CellRect(1).left + 5, 20);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 0);
  EXPECT_FALSE(grid.NameBar().IsWindowVisible());
  // A window over the hovered cell hides the bar.
  pointAt(cell.left + 10, cell.top + 10);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 2);
  // This window covers (296,80) to (326,110) on the screen. It reaches neither the pointer at
  // (256,40) nor the bar, which begins at y = 130; overlapping the hovered cell is enough to hide
  // the bar.
  ui::HWND cover = TopWindow(20 + cell.left + 50, 20 + cell.top + 50, 30, 30);
  grid.OnHoverTick();
  EXPECT_EQ(grid.HoverCell(), 0);
  EXPECT_FALSE(grid.NameBar().IsWindowVisible());
  ui::DestroyWindow(cover);
}

TEST(VideoGridTimers, AnEnlargedVideoIsAskedForAloneOnlyWhereTheGridAllowsIt) {
  GridInWindow w(1920, 1080, gdi::RECT{0, 0, 1920, 1080});
  CUIVideoList& grid = w.grid;
  gridtest::RecordingMedia& media = w.media;
  grid.AssignVideo(1, "a");
  grid.AssignVideo(2, "b");
  grid.SetBigMode(true);
  grid.Layout(0);
  uitest::Drain();
  grid.OnLayoutCommand(CUIVideoList::kGridViewCommand);
  grid.ToggleEnlarge(2, "b");
  ASSERT_EQ(grid.EnlargedCellNumber(), 2);
  // Cleared after the enlarging, so that an entry found later must come from the ticks. The loop
  // makes kExclusiveTicks + 2 of them, so a request that came one tick late would show as well.
  media.calls.clear();
  // An enlarged video refuses exclusive reception, so after 50 ticks
  // nothing is asked; leaving big mode asks for every video again only
  // when the flag was set.
  for (unsigned i = 0; i <= CUIVideoList::kExclusiveTicks + 1; ++i) grid.OnExclusiveTick();
  EXPECT_FALSE(grid.Exclusive());
  EXPECT_TRUE(media.calls.empty());
}

TEST(FullScreenFrame, WindowsAreLentAndGivenBackWithTheirPlaceAndVisibility) {
  // Writes the callbacks into one list, so that their order across windows can be checked and not
  // just their presence. CanExit returns allow, which lets the test refuse an exit.
  struct Listener : IFullScreenFrame {
    std::vector<std::string> steps;
    bool allow = true;
    void OnEnterWindow(const std::string& n, HWND) override { steps.push_back("enter " + n); }
    void OnEnterBegin() override { steps.push_back("begin"); }
    void OnExitWindow(const std::string& n, HWND) override { steps.push_back("exit " + n); }
    bool CanExit(int reason) override {
      steps.push_back("can-exit " + std::to_string(reason));
      return allow;
    }
    void OnEnterEnd() override { steps.push_back("end"); }
    void OnWindowEntered(const std::string& n, HWND) override { steps.push_back("entered " + n); }
    void OnExitEnd() override { steps.push_back("exit-end"); }
    void OnWindowRestored(const std::string& n, HWND) override { steps.push_back("restored " + n); }
    void OnWindowShown(const std::string& n, HWND, bool v) override {
      steps.push_back("shown " + n + (v ? " 1" : " 0"));
    }
  } listener;
  ui::HWND meeting = TopWindow(0, 0, 800, 600);
  auto child = [&](int x, bool visible) {
    return ui::CreateWindowEx(0, "", "",
                              ui::WS_CHILD | (visible ? ui::DWORD{ui::WS_VISIBLE} : ui::DWORD{0}),
                              x, 20, 100, 80, meeting, 0, nullptr, ui::DefWindowProc);
  };
  // Chat starts visible and board hidden. Both are hidden after the exit, so the start values
  // matter when reading the checks there.
  ui::HWND video = child(10, true), chat = child(200, true), board = child(400, false);
  CUIFullScreenFrame frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_FALSE(frame.EnterFullScreen("switch_video")) << "nothing registered";
  EXPECT_FALSE(frame.ExitFullScreen(0));
  frame.RegisterWindow("switch_video", video);
  frame.RegisterWindow("switch_chat", chat);
  frame.RegisterWindow("switch_eboard", board);
  // The listener is declared before the frame and so outlives it.
  frame.SetListener(&listener);
  ASSERT_TRUE(frame.EnterFullScreen("switch_video"));
  // The windows come in the order of their names, chat, eboard, video, and not in the order of
  // registration. The callbacks go in rounds: every window is entered, then every window is shown
  // or hidden, then every window is reported as entered, with begin and end around them.
  EXPECT_EQ(listener.steps,
            (std::vector<std::string>{
                "begin", "enter switch_chat", "enter switch_eboard", "enter switch_video",
                "shown switch_chat 0", "shown switch_eboard 0", "shown switch_video 1",
                "entered switch_chat", "entered switch_eboard", "entered switch_video", "end"}));
  EXPECT_EQ(ui::GetParent(video), frame.m_hWnd);
  EXPECT_TRUE(ui::IsWindowVisible(video));
  EXPECT_FALSE(ui::IsWindowVisible(chat));
  gdi::RECT r{};
  ui::GetClientRect(video, &r);
  EXPECT_EQ(r.Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  // A refusal keeps full screen.
  listener.allow = false;
  EXPECT_FALSE(frame.ExitFullScreen(1));
  EXPECT_TRUE(frame.IsFullScreen());
  // Escape in the frame gives every window back; only the one shown keeps
  // its visibility, a hidden one stays hidden.
  listener.allow = true;
  listener.steps.clear();
  // The key goes through the frame's own message handling, and CanExit is then asked with reason
  // 0.
  ui::PostMessage(frame.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  uitest::Drain();
  EXPECT_FALSE(frame.IsFullScreen());
  ASSERT_FALSE(listener.steps.empty());
  EXPECT_EQ(listener.steps.front(), "can-exit 0");
  EXPECT_EQ(listener.steps.back(), "exit-end");
  for (HWND w : {video, chat, board}) EXPECT_EQ(ui::GetParent(w), meeting);
  EXPECT_TRUE(ui::IsWindowVisible(video));
  // Chat was visible before full screen but was hidden on entry, and giving it back does not show
  // it again. Whoever needs such a pane visible afterwards has to show it.
  EXPECT_FALSE(ui::IsWindowVisible(chat));
  EXPECT_FALSE(ui::IsWindowVisible(board));
  ui::GetWindowRect(video, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.Width(), 100);
  // The period ended: registrations are gone.
  EXPECT_FALSE(frame.EnterFullScreen("switch_video"));
  frame.DestroyWindow();
  ui::DestroyWindow(meeting);
  uitest::Drain();
}

TEST(VideoGridToolbar, ShownBelowTheSpeakerViewFollowsTheLayoutAndSwitchesTheOwnCamera) {
  // The skin is set before the grid is created, because the grid's toolbar must have a window for
  // the rest of this test.
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  GridInWindow w(1920, 1080, gdi::RECT{0, 0, 1920, 1080});
  CUIVideoList& grid = w.grid;
  gridtest::FakeHost& host = w.host;
  grid.AssignVideo(1, "a");
  grid.AssignVideo(2, "b");
  uitest::Drain();
  CUIVideoListTool& bar = grid.Toolbar();
  ASSERT_NE(bar.m_hWnd, nullptr);
  grid.SetBigMode(true);
  grid.Layout(0);
  EXPECT_TRUE(bar.IsChecked(CUIVideoListTool::kSpeakerView));
  EXPECT_FALSE(bar.IsChecked(CUIVideoListTool::kGridView));
  // At (10,10) the pointer is far above the toolbar, so its appearance comes from the speaker view
  // and not from hovering.
  ui::SetCursorPos(10, 10);
  grid.OnHoverTick();
  ASSERT_TRUE(bar.IsWindowVisible()) << "the speaker view shows its toolbar";
  const gdi::RECT placed = bar.GetWindowRect();
  EXPECT_EQ(placed.top, 945 + 50);
  EXPECT_EQ(placed.left, (1920 - placed.Width()) / 2);

  // The grid view from the toolbar; away from the toolbar it hides.
  ui::SendMessage(bar.m_hWnd, ui::WM_COMMAND, CUIVideoListTool::kGridView, 0);
  EXPECT_EQ(grid.CurrentLayout(), 3);
  EXPECT_TRUE(bar.IsChecked(CUIVideoListTool::kGridView));
  EXPECT_FALSE(bar.IsChecked(CUIVideoListTool::kSpeakerView));
  // The pointer has not moved: the same tick that showed the bar in the speaker view hides it in
  // the grid view. Further down x stays 10 and just y changes, so it is the pointer's height that
  // brings the bar back.
  grid.OnHoverTick();
  EXPECT_FALSE(bar.IsWindowVisible());
  // The pointer at its height brings it back.
  ui::SetCursorPos(10, placed.top + 2);
  grid.OnHoverTick();
  EXPECT_TRUE(bar.IsWindowVisible());

  // A refused camera switch: the button is enabled again at once and keeps
  // showing the meeting's state.
  host.videoSwitch = false;
  HWND camera = bar.GetDlgItem(CUIVideoListTool::kCamera);
  ASSERT_NE(camera, nullptr);
  // A command message sent by hand does not toggle the button, so the test checks it first. That
  // gives the unchecked state below its meaning: the button has to be set back after the refusal.
  ui::SendMessage(camera, mfc::BM_SETCHECK, mfc::BST_CHECKED, 0);  // the click's own toggle
  ui::SendMessage(bar.m_hWnd, ui::WM_COMMAND, CUIVideoListTool::kCamera, 0);
  EXPECT_EQ(host.calls.back(), "Video 0");
  EXPECT_FALSE(bar.IsChecked(CUIVideoListTool::kCamera));
  EXPECT_TRUE(ui::IsWindowEnabled(camera));
  // Leaving full screen from the toolbar.
  ui::SendMessage(bar.m_hWnd, ui::WM_COMMAND, CUIVideoListTool::kLeaveFullScreen, 0);
  EXPECT_EQ(host.calls.back(), "ExitFullScreen");
  // The fake host just recorded the request to leave, so big mode is switched off by hand here,
  // and the bar goes with it.
  grid.SetBigMode(false);
  EXPECT_FALSE(bar.IsWindowVisible());
}

TEST(FullScreenWnd, TheCallsPictureGoesFullScreenOnceAndComesBackToItsPlace) {
  ui::HWND call = TopWindow(100, 100, 640, 500);
  ui::HWND picture = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 10, 640, 479,
                                        call, 0, nullptr, ui::DefWindowProc);
  // The picture stands at (0,10) in a window at (100,100), so after the return it must be at
  // (100,110) on the screen, again 479 high.
  CFullScreenWnd full(picture);
  // One struct goes through three calls: before the first switch, in full screen and after the
  // return. The last must give 800 again although the call in between wrote the screen width into
  // the same struct.
  ui::MINMAXINFO info{};
  info.ptMaxSize = gdi::POINT{800, 600};
  full.AdjustMinMaxInfo(&info);
  EXPECT_EQ(info.ptMaxSize.x, 800) << "nothing before the first switch";
  // The result tells whether the state changed: switching off what is already off gives false, as
  // does switching on twice.
  EXPECT_FALSE(full.SetFullScreen(false));
  ASSERT_TRUE(full.SetFullScreen(true));
  EXPECT_FALSE(full.SetFullScreen(true)) << "a second switch on changes nothing";
  gdi::RECT r{};
  ui::GetWindowRect(picture, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  EXPECT_EQ(ui::GetParent(picture), full.Host());
  full.AdjustMinMaxInfo(&info);
  EXPECT_EQ(info.ptMaxTrackSize.x, ui::GetSystemMetrics(ui::SM_CXSCREEN));
  ASSERT_TRUE(full.SetFullScreen(false));
  EXPECT_EQ(ui::GetParent(picture), call);
  ui::GetWindowRect(picture, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 110);
  EXPECT_EQ(r.Height(), 479);
  full.AdjustMinMaxInfo(&info);
  EXPECT_EQ(info.ptMaxSize.x, 800) << "the kept values come back";
  ui::DestroyWindow(call);
  uitest::Drain();
}

TEST(FullScreenWnd, KeysTypedInFullScreenGoToThePictureEvenAfterTheFrameIsActivated) {
  ui::HWND call = TopWindow(100, 100, 640, 500);
  ui::HWND picture = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 10, 640, 479,
                                        call, 0, nullptr, ui::DefWindowProc);
  ui::HWND other = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 640, 10, call,
                                      0, nullptr, ui::DefWindowProc);
  // The focus starts on another window, so finding it on the picture after the switch shows that
  // SetFullScreen moved it there.
  ui::SetFocus(other);
  CFullScreenWnd full(picture);
  ASSERT_TRUE(full.SetFullScreen(true));
  EXPECT_EQ(ui::GetFocus(), picture);
  // Another window takes the focus; a click into the full-screen picture
  // activates its frame, and the focus comes back to the picture.
  ui::SetFocus(other);
  // Keys go to the window that has the focus, so the frame must not keep it. Activating the frame
  // and focusing it directly, tried below, both have to end with the picture.
  ui::SetActiveWindow(full.Host());
  EXPECT_EQ(ui::GetFocus(), picture);
  ui::SetFocus(full.Host());
  EXPECT_EQ(ui::GetFocus(), picture);
  ASSERT_TRUE(full.SetFullScreen(false));
  EXPECT_EQ(ui::GetParent(picture), call);
  ui::DestroyWindow(call);
  uitest::Drain();
}

TEST(FloatFrame, APaneFloatsIntoTheFrameAndDocksBackWhenItCloses) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  struct Callback : IUIFloatFrame {
    std::vector<std::string> calls;
    void OnFloatFrameOpened() override { calls.push_back("opened"); }
    void OnFloatFrameClosed() override { calls.push_back("closed"); }
  } callback;
  ui::HWND meeting = TopWindow(0, 0, 800, 600);
  ui::HWND pane = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 30, 40, 300, 200,
                                     meeting, 0, nullptr, ui::DefWindowProc);
  CUIFloatFrame frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_FALSE(frame.IsWindowVisible());
  // The pane becomes a child of the frame and is resized to the area its layout sets aside. The
  // callback hears of the opening here and of the closing once the pane is docked back.
  ASSERT_TRUE(frame.Float(pane, &callback));
  EXPECT_TRUE(frame.IsWindowVisible());
  EXPECT_EQ(ui::GetParent(pane), frame.m_hWnd);
  gdi::RECT r{};
  ui::GetClientRect(pane, &r);
  EXPECT_EQ(r.Width(), 498);  // the area marked in the frame's layout
  frame.SetMaximised(true);
  ui::GetClientRect(pane, &r);
  EXPECT_EQ(r.Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  // Esc restores a maximised frame, a second Esc docks the pane back.
  ui::PostMessage(frame.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  uitest::Drain();
  EXPECT_FALSE(frame.Maximised());
  // The first Esc ended the maximised state and left the pane hosted, so the same key does
  // something different the second time.
  EXPECT_EQ(frame.Hosted(), pane);
  ui::PostMessage(frame.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  uitest::Drain();
  EXPECT_EQ(frame.Hosted(), nullptr);
  EXPECT_FALSE(frame.IsWindowVisible());
  EXPECT_EQ(ui::GetParent(pane), meeting);
  // The pane was resized twice while it floated, to 498 and to the screen width, so its old left
  // edge and width must have been kept since before the floating.
  ui::GetWindowRect(pane, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.Width(), 300);
  EXPECT_EQ(callback.calls, (std::vector<std::string>{"opened", "closed"}));
  frame.DockBack();  // nothing hosted: nothing happens
  EXPECT_EQ(callback.calls.size(), 2u);
  frame.DestroyWindow();
  ui::DestroyWindow(meeting);
  uitest::Drain();
}

TEST(FullScreenFrame, TheStripAppearsAtTheTopEdgeAndTheMaskFadesOut) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  ui::HWND meeting = TopWindow(0, 0, 800, 600);
  ui::HWND video = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 100, 100,
                                      meeting, 0, nullptr, ui::DefWindowProc);
  CUIFullScreenFrame frame;
  ASSERT_TRUE(frame.Create());
  CUIFullScreenFrameTool& strip = frame.ToolStrip();
  ASSERT_NE(strip.m_hWnd, nullptr);
  frame.RegisterWindow("switch_video", video);
  // SetControlled comes before EnterFullScreen, and the label then carries the controlled text,
  // disabled, as soon as full screen has begun.
  frame.SetControlled(true);
  ASSERT_TRUE(frame.EnterFullScreen("switch_video"));
  HWND label = strip.GetDlgItem(CUIFullScreenFrameTool::kLabel);
  EXPECT_EQ(ui::GetWindowText(label), "正在受控...");
  EXPECT_FALSE(ui::IsWindowEnabled(label));
  EXPECT_FALSE(strip.IsWindowVisible());
  EXPECT_EQ(strip.GetWindowRect().Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  // Only a pointer at y ≤ 1 brings the strip.
  strip.OnShowTick(gdi::POINT{300, 2});
  // y = 2 is one pixel too low. The ticks take the pointer position as an argument, so the real
  // cursor plays no part here.
  EXPECT_FALSE(strip.IsWindowVisible());
  strip.OnShowTick(gdi::POINT{300, 1});
  EXPECT_TRUE(strip.IsWindowVisible());
  // It stays while the pointer is on it or above its bottom edge.
  const int bottom = strip.GetWindowRect().bottom;
  strip.OnHideTick(gdi::POINT{300, 5});
  strip.OnHideTick(gdi::POINT{300, bottom - 1});
  EXPECT_TRUE(strip.IsWindowVisible());
  strip.OnHideTick(gdi::POINT{300, bottom + 10});
  EXPECT_FALSE(strip.IsWindowVisible());
  // The strip's button leaves full screen.
  ui::SendMessage(strip.m_hWnd, ui::WM_COMMAND, CUIFullScreenFrameTool::kLeave, 0);
  EXPECT_FALSE(frame.IsFullScreen());
  EXPECT_EQ(ui::GetParent(video), meeting);
  // A fresh activation: "隐藏视频", enabled, hidden.
  strip.Activate(true);
  // The controlled text is gone: a new activation sets the label up afresh and does not take over
  // the state of the last full screen.
  EXPECT_EQ(ui::GetWindowText(label), "隐藏视频");
  EXPECT_TRUE(ui::IsWindowEnabled(label));
  EXPECT_FALSE(ui::IsWindowVisible(label));
  strip.Activate(false);

  // The mask's fade: eleven steps, then it hides and starts over at 255.
  CUIFullScreenMask& mask = frame.Mask();
  mask.ShowOver(gdi::RECT{0, 0, 640, 480});
  EXPECT_TRUE(mask.IsWindowVisible());
  // The drops between the values grow by 5: 1, 6, 11, 16 and so on up to 46, which leads from 66
  // to 20. The next drop of 51 would go below 0, so the mask hides with the step that returns 20.
  std::vector<int> alphas;
  // As the mask starts over at 255 after hiding, waiting for a negative value might not end. The
  // visibility check stops the loop, and the limit of 20 stops it if the mask does not hide.
  for (int a = mask.FadeStep(); a >= 0 && alphas.size() < 20; a = mask.FadeStep()) {
    alphas.push_back(a);
    if (!mask.IsWindowVisible()) break;
  }
  EXPECT_EQ(alphas, (std::vector<int>{255, 254, 248, 237, 221, 200, 174, 143, 107, 66, 20}));
  EXPECT_FALSE(mask.IsWindowVisible());
  frame.DestroyWindow();
  ui::DestroyWindow(meeting);
  uitest::Drain();
}

TEST(ScreenShareViewer, ThePictureAreaTheMenuTheQualitiesAndTheTools) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  // These are declared before the viewer, whose callbacks write to them by reference, and so
  // outlive it.
  std::vector<int> qualities;
  int redraws = 0;
  ui::HWND meeting = TopWindow(0, 0, 900, 700);
  CUIScreenShare viewer({[&](int q) { qualities.push_back(q); }, [&] { ++redraws; }, nullptr});
  ASSERT_TRUE(viewer.Create(meeting));
  viewer.MoveWindow(gdi::RECT{0, 0, 800, 600});
  EXPECT_TRUE(viewer.ToolsHidden());
  EXPECT_FALSE(ui::IsWindowEnabled(viewer.GetDlgItem(CUIScreenShare::kStartStop)));
  EXPECT_FALSE(ui::IsWindowVisible(viewer.GetDlgItem(CUIScreenShare::kQuality720)));
  EXPECT_TRUE(viewer.Menu().empty()) << "no picture, no menu";
  gdi::RECT r{};
  ui::GetClientRect(viewer.Display().m_hWnd, &r);
  EXPECT_EQ(r.Width(), 800) << "without a picture the area fills the pane";

  viewer.SetPicture(1920, 1080, true);
  gdi::RECT area = viewer.Display().GetWindowRect();
  // Fitting 1920 by 1080 into 800 by 600 scales by 800/1920. The height becomes 450, and the 150
  // pixels left over are split into 75 above and 75 below.
  EXPECT_EQ(area.top, 75);
  EXPECT_EQ(area.Width(), 800);
  EXPECT_EQ(area.Height(), 450);
  auto menu = viewer.Menu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_TRUE(menu[3].checked) << "fitted";
  viewer.RunMenuCommand(CUIScreenShare::kMenuOriginal);
  EXPECT_FALSE(viewer.View().AutoScale());
  EXPECT_EQ(viewer.Display().GetClientRect().Width(), 1920);
  // The range is the picture's height less the pane's, 480, so at the last position the pane is
  // still filled with picture.
  EXPECT_EQ(viewer.View().Vertical().maximum, 1080 - 600);
  // The wheel scrolls down, and at the end sideways.
  ui::SendMessage(viewer.m_hWnd, ui::WM_VSCROLL, 4 | (470u << 16), 0);  // the thumb
  // 470 is one wheel step of 10 short of the end at 480. The first notch uses up what is left, and
  // the second, with no way further down, moves the horizontal position to 10.
  EXPECT_EQ(viewer.View().Vertical().position, 470);
  // The wheel's turn is a signed 16-bit value in the upper word of the low 32 bits of wParam. The
  // cast turns -120 into 0xFF88 before the shift; without it the sign would fill the bits above as
  // well.
  ui::SendMessage(viewer.m_hWnd, ui::WM_MOUSEWHEEL, static_cast<WPARAM>(uint16_t(-120)) << 16, 0);
  EXPECT_EQ(viewer.View().Vertical().position, 480);
  ui::SendMessage(viewer.m_hWnd, ui::WM_MOUSEWHEEL, static_cast<WPARAM>(uint16_t(-120)) << 16, 0);
  EXPECT_EQ(viewer.View().Horizontal().position, 10);

  // The two qualities exclude each other: choosing 1380 takes the check from 720, while both
  // choices reach the callback in order.
  ui::SendMessage(viewer.m_hWnd, ui::WM_COMMAND, CUIScreenShare::kQuality720, 0);
  ui::SendMessage(viewer.m_hWnd, ui::WM_COMMAND, CUIScreenShare::kQuality1380, 0);
  EXPECT_EQ(qualities, (std::vector<int>{720, 1380}));
  EXPECT_EQ(
      ui::SendMessage(viewer.GetDlgItem(CUIScreenShare::kQuality1380), mfc::BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(ui::SendMessage(viewer.GetDlgItem(CUIScreenShare::kQuality720), mfc::BM_GETCHECK, 0, 0),
            0);
  // The tools start hidden. This command shows them, the quality buttons included, and the
  // button's own text changes with them.
  ui::SendMessage(viewer.m_hWnd, ui::WM_COMMAND, CUIScreenShare::kStartStop, 0);
  EXPECT_FALSE(viewer.ToolsHidden());
  EXPECT_TRUE(ui::IsWindowVisible(viewer.GetDlgItem(CUIScreenShare::kQuality720)));
  EXPECT_EQ(ui::GetWindowText(viewer.GetDlgItem(CUIScreenShare::kStartStop)), "关闭屏幕共享");
  // An active picture area asks for the shared screen when it paints.
  viewer.SetActive(true);
  viewer.Display().Invalidate(false);
  // UpdateWindow paints at once without waiting for the queue, so no drain is needed. There may be
  // more than one paint, so the count is checked as at least 1.
  ui::UpdateWindow(viewer.Display().m_hWnd);
  EXPECT_GE(redraws, 1);
  viewer.DestroyWindow();
  ui::DestroyWindow(meeting);
  uitest::Drain();
}

// The skin's scroll bars stand along the right and bottom edges while the
// picture at its original size is larger than the pane, follow the
// position, and scroll the view when their arrows are pressed; in full
// screen the pane is dark grey around the picture.
TEST(ScreenShareViewer, ScrollBarsFollowTheOriginalSizeAndFullScreenIsDarkGrey) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  ui::HWND meeting = TopWindow(0, 0, 900, 700);
  // With three null callbacks the viewer has to scroll, paint and change size without anyone to
  // call.
  CUIScreenShare viewer({nullptr, nullptr, nullptr});
  ASSERT_TRUE(viewer.Create(meeting));
  viewer.MoveWindow(gdi::RECT{0, 0, 800, 600});
  viewer.SetPicture(1920, 1080, true);
  const LibUIDK::CSkinScrollBar& vbar = viewer.VerticalBar();
  const LibUIDK::CSkinScrollBar& hbar = viewer.HorizontalBar();
  EXPECT_FALSE(ui::IsWindowVisible(vbar.m_hWnd)) << "fitted: nothing to scroll";
  EXPECT_FALSE(ui::IsWindowVisible(hbar.m_hWnd));

  viewer.RunMenuCommand(CUIScreenShare::kMenuOriginal);
  ASSERT_TRUE(ui::IsWindowVisible(vbar.m_hWnd));
  ASSERT_TRUE(ui::IsWindowVisible(hbar.m_hWnd));
  // The ranges come from the whole pane, 480 down and 1120 across; the 19 pixels that a bar covers
  // are not added to them.
  EXPECT_EQ(vbar.GetMaxPos(), 1080 - 600);
  EXPECT_EQ(hbar.GetMaxPos(), 1920 - 800);
  const gdi::RECT pane = viewer.GetWindowRect(), right = vbar.GetWindowRect(),
                  bottom = hbar.GetWindowRect();
  EXPECT_EQ(right.right, pane.right);
  EXPECT_EQ(right.Width(), 19);
  EXPECT_EQ(bottom.bottom, pane.bottom);
  // The bottom bar ends at 800 - 19 = 781, where the right one begins.
  EXPECT_EQ(bottom.right, right.left) << "the bars meet at the corner";
  // A press on the down arrow scrolls one line; the bar shows it.
  const gdi::RECT down = vbar.PartRect(LibUIDK::CSkinScrollBar::kSecondArrow);
  // PartRect is used here as the bar's own client coordinates, which a mouse message sent to the
  // bar has to carry.
  const LPARAM at = ui::MAKELPARAM((down.left + down.right) / 2, (down.top + down.bottom) / 2);
  ui::SendMessage(vbar.m_hWnd, ui::WM_LBUTTONDOWN, 0, at);
  ui::SendMessage(vbar.m_hWnd, ui::WM_LBUTTONUP, 0, at);
  EXPECT_EQ(viewer.View().Vertical().position, ScreenShareView::kLine);
  EXPECT_EQ(vbar.GetScrollPos(), ScreenShareView::kLine);
  // The wheel moves the bar too.
  ui::SendMessage(viewer.m_hWnd, ui::WM_MOUSEWHEEL, static_cast<WPARAM>(uint16_t(-120)) << 16, 0);
  // One line from the arrow and one from the wheel make two. The wheel message went to the viewer,
  // so the bar has to follow the view and not just its own clicks.
  EXPECT_EQ(vbar.GetScrollPos(), 2 * ScreenShareView::kLine);

  // Fitted again in full screen: no bars, dark grey beside the picture.
  viewer.RunMenuCommand(CUIScreenShare::kMenuFit);
  EXPECT_FALSE(ui::IsWindowVisible(vbar.m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(hbar.m_hWnd));
  // Repaints before capturing, so that the colour read belongs to the current state. The mask
  // drops the upper byte, and a failed capture gives 0xFFFFFFFF, which no masked colour can equal.
  auto pixel = [&](int x, int y) {
    viewer.Invalidate(true);
    ui::UpdateWindow(meeting);
    auto shown = ui::CaptureWindowSurface(meeting);
    return shown ? shown->GetPixel(x, y) & 0xFFFFFF : 0xFFFFFFFFu;
  };
  // Above the fitted picture (800 x 450 from 75 down), clear of the
  // controls (this skin's own face is the same grey).
  viewer.SetFullScreen(true);
  // The picture runs from y = 75 to 525, so y = 20 lies above it and y = 590 below.
  EXPECT_EQ(pixel(700, 20), 0x2A2A2Au);
  EXPECT_EQ(pixel(20, 590), 0x2A2A2Au);
  viewer.DestroyWindow();
  ui::DestroyWindow(meeting);
  uitest::Drain();
}

TEST(VideoGridPainting, WithoutAMeetingTheGridPaintsItsIdlePictureAndInOneAroundTheVideo) {
  GridInWindow w(400, 300, gdi::RECT{0, 0, 400, 300});
  // OnMeetingStarted has not been called yet, so the first paint gives the idle picture; it is
  // called further down for the second half.
  CUIVideoList& grid = w.grid;
  grid.SetBigMode(true);  // lent to the full screen: the gradient
  grid.Invalidate(false);
  ui::UpdateWindow(w.top);
  auto shown = ui::CaptureWindowSurface(w.top);
  ASSERT_TRUE(shown.has_value());
  // shown is captured by reference, so after the second capture is assigned to it rgb reads the
  // new picture.
  auto rgb = [&](int x, int y) { return shown->GetPixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(0, 0), 0x000000u) << "black at the top-left corner";
  const uint32_t corner = rgb(399, 299);
  EXPECT_NEAR(int((corner >> 16) & 0xFF), 40, 2);
  EXPECT_NEAR(int((corner >> 8) & 0xFF), 134, 2);
  EXPECT_NEAR(int(corner & 0xFF), 169, 2);
  // A running meeting: the engine draws the cell showing a member's video
  // (its pixels stay as they are), the grid paints around it (black while
  // lent to the full screen), so no old picture is left there.
  grid.OnMeetingStarted();
  grid.AssignVideo(1, "bob@localhost");
  const gdi::RECT cell = grid.CellRect(1);
  // An empty cell would make the two sample points below meaningless.
  ASSERT_GT(cell.Width(), 0);
  ui::HDC dc = ui::GetDC(grid.m_hWnd);
  // Red painted straight onto the grid stands in for the engine's picture. After the repaint it
  // must still be in the middle of the cell, which shows that the grid left it alone, and be gone
  // beside the cell. Invalidate(false) asks for no background erase.
  dc->FillSolidRect(gdi::RECT{0, 0, 400, 300}, gdi::RGB(255, 0, 0));
  ui::ReleaseDC(grid.m_hWnd, dc);
  grid.Invalidate(false);
  ui::UpdateWindow(w.top);
  shown = ui::CaptureWindowSurface(w.top);
  EXPECT_EQ(rgb((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2), 0xFF0000u);
  gdi::POINT outside{cell.right + 2, (cell.top + cell.bottom) / 2};
  // If the cell reaches the right edge of the 400 wide grid, the point moves to 2 pixels left of
  // the cell, so that it stays inside the captured picture.
  if (outside.x >= 400) outside = gdi::POINT{cell.left - 2, outside.y};
  EXPECT_EQ(rgb(outside.x, outside.y), 0x000000u);
}
