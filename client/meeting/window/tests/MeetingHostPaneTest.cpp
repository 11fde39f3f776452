// The meeting window as the program's meeting host pane: the meetings tab
// finds it through its window seam once the main window has made the host,
// and a joined meeting handed to it is taken up in the window, shown in
// place of the chat host.
#include <gtest/gtest.h>

#include "MeetingWindowTestSupport.h"
#include "WidgetTestSupport.h"
#include "im/ManagerBase.h"
#include "meetinglist/MeetingEntry.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "ui/Window.h"

namespace {

using namespace wtest;

// A main window whose tab host makes the meeting host pane on first use.
class HostFrame : public meetingtest::QueueFrame {
 public:
  explicit HostFrame(HWND tabHost) : tabHost_(tabHost) {}
  HWND ConferenceHost() override {
    if (!pane_) {
      pane_ = MakeMainPane(MainPaneKind::kMeetings, *this);
      if (!pane_ || !pane_->CreatePane(tabHost_, gdi::RECT{0, 0, 600, 700}, 0)) return nullptr;
    }
    return pane_->PaneWindow();
  }
  void ShowConferenceHost(bool show) override { shown.push_back(show); }
  IMainFramePane* Pane(MainPaneKind kind) const override {
    return kind == MainPaneKind::kMeetings ? pane_.get() : nullptr;
  }
  std::vector<bool> shown;

 private:
  HWND tabHost_;
  std::unique_ptr<IMainFramePane> pane_;
};

TEST(MeetingHostPane, TheTabFindsTheWindowAndAJoinedMeetingIsTakenUp) {
  LoadSkin();
  CWnd tabHost;
  ASSERT_TRUE(tabHost.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "tabs",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 600, 700}, nullptr,
                               0));
  HostFrame frame(tabHost.m_hWnd);
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(frame);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->WaitUntilCreated(std::chrono::milliseconds(0)), 1);
  const meetinglist::EntryWindows windows = seam->Windows();
  EXPECT_NE(windows.videoList, nullptr) << "the join renders into the window's grid";
  ASSERT_NE(windows.localVideo, nullptr) << "the meeting refuses a join without the own camera";
  EXPECT_TRUE(ui::IsWindow(windows.localVideo));
  EXPECT_EQ(meetinglist::MakeEntryRequest(42, "", windows).localVideoWnd, windows.localVideo);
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

// The pane reaches the meeting manager through the IM library's root object,
// which the test made; it goes with the test.
class RootCleanup : public ::testing::Environment {
 public:
  void TearDown() override { im::ManagerBase::DeleteInstance(); }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RootCleanup);

}  // namespace
