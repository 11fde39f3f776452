/*
 * Drives both adapters with real windows. The first test puts the pane in a plain window and
 * checks that calls reach the grid, including those made from a second thread, which take effect
 * only once this thread pumps its messages. The second records the full-screen callbacks and
 * compares their exact order on the way in and out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Pump.h"
#include "meetingvideo/MeetingGridPane.h"
#include "ui/Window.h"

namespace {

// Not a meeting window, so the pane finds none and runs on its fallbacks.
ui::HWND TopWindow(int w, int h) {
  return ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, w, h, nullptr, 0,
                            nullptr, ui::DefWindowProc);
}

}  // namespace

TEST(MeetingGridPane, TheMeetingWindowsCallsReachTheGrid) {
  ui::HWND top = TopWindow(1920, 1080);
  UseMeetingVideoGrid();
  std::unique_ptr<IMeetingVideoGrid> made = MakeMeetingVideoGrid();
  auto* pane = dynamic_cast<MeetingGridPane*>(made.get());
  ASSERT_NE(pane, nullptr) << "meeting windows make the video grid";
  // Takes the maker out again so it doesn't carry over into other tests; the pane already made is
  // unaffected.
  SetMeetingVideoGridMaker({});
  ASSERT_TRUE(pane->Create(top));
  EXPECT_EQ(ui::GetWindowText(pane->Window()), "VideoList");
  EXPECT_EQ(pane->HeightFor(140, 500), 110);
  // Fixes the size that the expected fractions below are divided by.
  ui::MoveWindow(pane->Window(), 0, 0, 1920, 1080);
  CUIVideoList& grid = pane->Grid();
  // MeetingRunning() still says no, as there is no meeting window, so the grid only arranges its
  // cells.
  pane->SetMeetingEnded(false);
  pane->ShowMemberVideo(1, "alice@localhost");
  pane->ShowMemberVideo(2, "bob@localhost");
  pane->ShowMemberVideo(3, "carol@localhost");
  uitest::Drain();
  EXPECT_EQ(grid.CountOccupiedCells(), 3);
  // Carol was put in cell 3 and alice in cell 1, so after the swap cell 1 must hold carol.
  pane->ExchangeVideos(1, 3);
  EXPECT_EQ(grid.CellAccount(1), "carol@localhost");
  pane->ApplyLayout(meeting::VideoLayout1, {4, 3, 2, 1});
  EXPECT_EQ(grid.Order(meeting::VideoLayout1), (std::array<int, 4>{4, 3, 2, 1}));
  // The cells a join asks the library to render: each cell's rectangle as
  // fractions of the grid.
  grid.Layout(0);
  const std::map<int, meeting::VideoRegion> cells = pane->CellRegions();
  ASSERT_EQ(cells.size(), 4u);
  for (const auto& [cell, region] : cells) {
    const gdi::RECT rect = grid.CellRect(cell);
    EXPECT_EQ(region.flag, 1);
    EXPECT_FLOAT_EQ(region.left, static_cast<float>(rect.left) / 1920.0f) << cell;
    EXPECT_FLOAT_EQ(region.bottom, static_cast<float>(rect.bottom) / 1080.0f) << cell;
    EXPECT_LT(region.left, region.right) << cell;
  }

  // Full screen: the speaker follows from the level reader's thread.
  pane->SetFullScreenLayout(true);
  grid.Layout(0);
  // Clears the spotlight, so bob can only get there through the call from the thread.
  pane->ResetSpeaker();
  std::thread reader([&] {
    pane->MarkSpeaker("bob@localhost");
    pane->SetSignalLevel(0);
  });
  reader.join();
  // The join only proves that the work was posted. It runs on this thread, so the messages must be
  // pumped before the spotlight changes.
  ASSERT_TRUE(uitest::PumpUntil([&] { return grid.Spotlight() == "bob@localhost"; }));
  EXPECT_EQ(grid.CellAccount(grid.Order(meeting::VideoLayout2)[0]), "bob@localhost");
  // Needs no pumping of its own, since the level is stored directly by the calling thread.
  EXPECT_EQ(pane->SignalLevel(), 0);
  pane->SetFullScreenLayout(false);
  EXPECT_FALSE(grid.BigMode());

  pane->ClearCells();
  EXPECT_EQ(grid.CountOccupiedCells(), 0);
  pane->ResetForLeave();
  EXPECT_TRUE(grid.Idle());
  // The pane goes before its parent window, while the grid's handle is still valid.
  made.reset();
  ui::DestroyWindow(top);
  uitest::Drain();
}

TEST(MeetingGridPane, TheFullScreenFrameAsTheMeetingWindowDrivesIt) {
  struct Callback : IMeetingFullScreenCallback {
    std::vector<std::string> calls;
    // The answer to a request to leave; the test turns it off to keep full screen.
    bool allow = true;
    void OnEnterFullScreen() override { calls.push_back("enter"); }
    void OnFullScreenShown() override { calls.push_back("shown"); }
    bool CanExitFullScreen(int reason) override {
      calls.push_back("can-exit " + std::to_string(reason));
      return allow;
    }
    void OnWindowRestored(const std::string& n, HWND) override { calls.push_back("restored " + n); }
    void OnWindowSwitched(const std::string& n, HWND, bool shown) override {
      calls.push_back("switched " + n + (shown ? " 1" : " 0"));
    }
    void OnExitFullScreen() override { calls.push_back("exit"); }
  } callback;
  ui::HWND top = TopWindow(800, 600);
  // Made a child of the top window so that the parent check at the end can show it was put back.
  ui::HWND video = ui::CreateWindowEx(0, "", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 100, 100, top,
                                      0, nullptr, ui::DefWindowProc);
  CUIFullScreenFrame frame;
  ASSERT_TRUE(frame.Create());
  MeetingFullScreen fullScreen(&frame);
  fullScreen.RegisterPane("switch_video", video);
  // Comes before ShowPane(), or the "enter" call would be lost.
  fullScreen.SetCallback(&callback);
  fullScreen.ShowPane("switch_video");
  EXPECT_TRUE(fullScreen.IsVisible());
  // Compared without pumping: all three calls arrive while ShowPane() runs.
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"enter", "switched switch_video 1", "shown"}));
  callback.calls.clear();
  callback.allow = false;
  fullScreen.ExitFullScreen(0);
  EXPECT_TRUE(fullScreen.IsVisible()) << "the meeting window kept it";
  fullScreen.ExitFullScreen(1);  // forced: always leaves
  EXPECT_FALSE(fullScreen.IsVisible());
  // One "can-exit" only: reason 0 was asked and refused, while reason 1 left without asking,
  // although allow was still false.
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"can-exit 0", "restored switch_video", "exit"}));
  EXPECT_EQ(ui::GetParent(video), top);
  frame.DestroyWindow();
  ui::DestroyWindow(top);
  uitest::Drain();
}
