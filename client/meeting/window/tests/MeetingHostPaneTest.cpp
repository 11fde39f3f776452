// The meeting window as the program's meeting host pane: the meetings tab
// finds it through its window seam once the main window has made the host,
// and a joined meeting handed to it is taken up in the window, shown in
// place of the chat host.
#include <gtest/gtest.h>

#include <thread>

#include "MeetingBoardPaneHost.h"
#include "MeetingWindowTestSupport.h"
#include "WidgetTestSupport.h"
#include "im/ManagerBase.h"
#include "meetinglist/MeetingEntry.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingui/video/LocalVideoPane.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "properties/ClientConfig.h"
#include "ui/Window.h"

namespace {

using namespace wtest;

// The meetings tab's place in the user panel: a plain window.
class ListPlace : public IMainFramePane {
 public:
  bool CreatePane(HWND parent, const gdi::RECT& rect, int id) override {
    return wnd_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(9, 9, 9)), "list",
                         ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, static_cast<UINT>(id));
  }
  HWND PaneWindow() const override { return wnd_.m_hWnd; }

 private:
  CWnd wnd_;
};

// A main window whose tab host makes the meeting host pane on first use.
class HostFrame : public meetingtest::QueueFrame {
 public:
  explicit HostFrame(HWND tabHost, IMainFramePane* list = nullptr) : tabHost_(tabHost), list_(list) {}
  HWND ConferenceHost() override {
    if (!pane_) {
      pane_ = MakeMainPane(MainPaneKind::kMeetings, *this);
      if (!pane_ || !pane_->CreatePane(tabHost_, gdi::RECT{0, 0, 600, 700}, 0)) return nullptr;
    }
    return pane_->PaneWindow();
  }
  void ShowConferenceHost(bool show) override { shown.push_back(show); }
  ClientConfig* Settings() override { return &settings; }
  IMainFramePane* Pane(MainPaneKind kind) const override {
    if (kind == MainPaneKind::kMeetingList) return list_;
    return kind == MainPaneKind::kMeetings ? pane_.get() : nullptr;
  }
  void Close() { pane_.reset(); }
  std::vector<bool> shown;
  ClientConfig settings;

 private:
  HWND tabHost_;
  IMainFramePane* list_;
  std::unique_ptr<IMainFramePane> pane_;
};

TEST(MeetingHostPane, TheTabFindsTheWindowAndAJoinedMeetingIsTakenUp) {
  LoadSkin();
  CWnd tabHost;
  ASSERT_TRUE(meetingtest::MakeTopWindow(tabHost, "tabs", gdi::RECT{0, 0, 600, 700}));
  HostFrame frame(tabHost.m_hWnd);
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(frame);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->WaitUntilCreated(std::chrono::milliseconds(0)), 1);
  const meetinglist::EntryWindows windows = seam->Windows();
  EXPECT_NE(windows.videoList, nullptr) << "the join renders into the window's grid";
  ASSERT_NE(windows.localVideo, nullptr) << "the meeting refuses a join without the own camera";
  EXPECT_TRUE(ui::IsWindow(windows.localVideo));
  EXPECT_EQ(meetinglist::MakeEntryRequest(42, "", windows).localVideoWnd, windows.localVideo);
  // The join asks the library to render the grid's four video positions.
  const auto regions = meetinglist::MakeEntryRequest(42, "", windows).videoRegions;
  ASSERT_EQ(regions.size(), 4u);
  for (const auto& [cell, region] : regions) {
    EXPECT_EQ(region.flag, 1) << cell;
    EXPECT_TRUE(region.left >= 0 && region.right <= 1 && region.top >= 0 && region.bottom <= 1)
        << cell;
  }
  meetinglist::JoinSettings settings;
  settings.meetingType = 1;
  settings.maxMembers = 10;
  seam->ApplyJoinSettings(settings);
  seam->OpenMeeting(42, "alice@localhost", "周会");
  EXPECT_EQ(frame.shown, std::vector<bool>{true}) << "shown in place of the chat host";
  auto* window = dynamic_cast<CUIConferenceContainerWnd*>(
      CWnd::FromHandle(frame.Pane(MainPaneKind::kMeetings)->PaneWindow()));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    frame.Deliver();
    return window->InMeeting();
  }));
  EXPECT_EQ(window->MeetingId(), "42");
  EXPECT_EQ(window->TitleText(), "周会") << "a VIP meeting's title has no (免费)";
  // Full screen goes through the program's full-screen frame and back.
  IMeetingFullScreen* fullScreen = window->Services().fullScreen;
  ASSERT_NE(fullScreen, nullptr);
  EXPECT_FALSE(fullScreen->IsVisible());
  window->ShowFullScreen(false, true);
  ASSERT_TRUE(PumpUntil([&] { return fullScreen->IsVisible(); }));
  window->LeaveFullScreen();
  ASSERT_TRUE(PumpUntil([&] { return !fullScreen->IsVisible(); }));
  for (const ui::MSG& m : frame.Take()) meetingtest::Describe(m);
}

TEST(MeetingHostPane, TheOwnCameraStandsInTheUserPanelWhileAMeetingRuns) {
  LoadSkin();
  CWnd panel, tabHost;
  ASSERT_TRUE(meetingtest::MakeTopWindow(panel, "panel", gdi::RECT{0, 0, 260, 170}));
  ASSERT_TRUE(meetingtest::MakeTopWindow(tabHost, "tabs", gdi::RECT{0, 200, 600, 900}));
  ListPlace list;
  ASSERT_TRUE(list.CreatePane(panel.m_hWnd, gdi::RECT{10, 20, 240, 150}, 1412));
  HostFrame frame(tabHost.m_hWnd, &list);
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(frame);
  ASSERT_NE(seam, nullptr);
  const meetinglist::EntryWindows windows = seam->Windows();
  EXPECT_NE(windows.whiteboard, nullptr) << "the join hands whiteboard data to the window's board";
  HWND camera = ui::GetParent(windows.localVideo);
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(ui::IsWindowVisible(camera));

  seam->OpenMeeting(42, "alice@localhost", "周会");
  EXPECT_EQ(ui::GetParent(camera), panel.m_hWnd);
  EXPECT_TRUE(ui::IsWindowVisible(camera));
  EXPECT_FALSE(ui::IsWindowVisible(list.PaneWindow())) << "in place of the meeting list";
  gdi::RECT at{};
  ui::GetWindowRect(camera, &at);
  EXPECT_EQ(at.left, 10);
  EXPECT_EQ(at.top, 20);

  auto* window = dynamic_cast<CUIConferenceContainerWnd*>(
      CWnd::FromHandle(frame.Pane(MainPaneKind::kMeetings)->PaneWindow()));
  ASSERT_NE(window, nullptr);
  const MeetingWindowServices& services = window->Services();
  auto* pane = dynamic_cast<CUILocalVideoPane*>(CWnd::FromHandle(camera));
  ASSERT_NE(pane, nullptr);
  // The meeting's answers reach the pane's boxes; the network worker reads
  // the microphone from any thread.
  for (bool off : {true, false}) {
    services.setOwnMicrophone(off);
    services.setOwnCamera(off);
    EXPECT_EQ(pane->IsChecked(CUILocalVideoPane::kMicrophone), off);
    EXPECT_EQ(pane->IsChecked(CUILocalVideoPane::kCamera), off);
    bool read = !off;
    std::thread([&] { read = services.ownMicrophoneOff(); }).join();
    EXPECT_EQ(read, off);
  }
  std::thread([&] { services.setOwnSignal(7); }).join();
  ASSERT_TRUE(PumpUntil([&] { return pane->Indicator().Level() == 4; })) << "above 4 shows 4";
  // Its speaker volume is the account's setting.
  pane->OnVolumeChanged(120);
  EXPECT_EQ(frame.settings.m_audioOutputVolume, 120);

  // The link goes: the window cleans up without asking the service, and the
  // meeting list comes back.
  ASSERT_TRUE(PumpUntil([&] {
    frame.Deliver();
    return window->InMeeting();
  }));
  seam->ConnectionLost();
  ASSERT_TRUE(PumpUntil([&] {
    frame.Deliver();
    return window->MeetingId().empty();
  }));
  services.ownCameraIdle();
  EXPECT_FALSE(ui::IsWindowVisible(camera));
  EXPECT_TRUE(ui::IsWindowVisible(list.PaneWindow()));
  EXPECT_EQ(ui::GetParent(camera), window->m_hWnd);
  for (const ui::MSG& m : frame.Take()) meetingtest::Describe(m);
  frame.Close();
}

// The window's whiteboard follows the meeting: a meeting taken up starts
// the board on its meeting, the meeting's end stops its sending but keeps it
// readable, and leaving the meeting closes it; the next meeting starts it
// afresh.
TEST(MeetingHostPane, TheWindowsWhiteboardFollowsTheMeeting) {
  LoadSkin();
  CWnd tabHost;
  ASSERT_TRUE(meetingtest::MakeTopWindow(tabHost, "tabs", gdi::RECT{0, 0, 600, 700}));
  HostFrame frame(tabHost.m_hWnd);
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(frame);
  ASSERT_NE(seam, nullptr);
  auto* window = dynamic_cast<CUIConferenceContainerWnd*>(
      CWnd::FromHandle(frame.Pane(MainPaneKind::kMeetings)->PaneWindow()));
  ASSERT_NE(window, nullptr);
  auto* pane = dynamic_cast<MeetingBoardPaneHost*>(&window->BoardPane());
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->Board(), nullptr) << "made with the window";
  wbhost::EBoardHost& board = pane->Board()->Board().Host();
  const wbhost::MeetingBoardOwner& owner = *pane;
  EXPECT_EQ(board.MeetingId(), "");
  EXPECT_FALSE(owner.IsMeetingRunning());

  auto takeUp = [&](int mid) {
    seam->OpenMeeting(mid, "alice@localhost", "周会");
    ASSERT_TRUE(PumpUntil([&] {
      frame.Deliver();
      return window->InMeeting();
    }));
    EXPECT_EQ(board.MeetingId(), std::to_string(mid));
    EXPECT_TRUE(owner.IsMeetingRunning());
  };
  // The window goes back to idle (the link went: no service asked).
  auto cleanUp = [&] {
    seam->ConnectionLost();
    ASSERT_TRUE(PumpUntil([&] {
      frame.Deliver();
      return window->MeetingId().empty();
    }));
  };

  takeUp(42);
  // The owner ends it: the board no longer sends, its pages stay.
  window->OnMeetingStopped(nullptr, meeting::MeetingInfo(meeting::MID(int64_t{42})));
  ASSERT_TRUE(PumpUntil([&] {
    frame.Deliver();
    return !window->InMeeting();
  }));
  EXPECT_FALSE(owner.IsMeetingRunning());
  EXPECT_EQ(board.MeetingId(), "42");
  // Leaving the ended meeting closes the board's meeting.
  window->LeaveConference(true);
  EXPECT_EQ(board.MeetingId(), "");
  EXPECT_FALSE(owner.IsMeetingRunning());
  cleanUp();

  // The next meeting starts it afresh; leaving it closes it.
  takeUp(43);
  window->LeaveConference(true);
  EXPECT_EQ(board.MeetingId(), "");
  EXPECT_FALSE(owner.IsMeetingRunning());
  cleanUp();
  for (const ui::MSG& m : frame.Take()) meetingtest::Describe(m);
  frame.Close();
}

// The pane reaches the meeting manager through the IM library's root object,
// which the test made; it goes with the test.
class RootCleanup : public ::testing::Environment {
 public:
  void TearDown() override { im::ManagerBase::DeleteInstance(); }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RootCleanup);

}  // namespace
