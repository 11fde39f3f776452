/*
 * Drives the own-camera pane through real windows and messages, with the meeting behind it
 * replaced by a recorder. Clicks go to the pane, which calls the meeting directly for the
 * microphone and through a worker thread for the camera; the worker's end comes back as a posted
 * message, so tests must pump before they look at the outcome. The buttons show "off" when
 * checked, and a switch repeated within the same second is refused, which is why tests move the
 * fixture's clock by hand. The remaining tests cover layout, closing during a switch, network
 * levels and the device menu.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "Pump.h"
#include "VideoGridFakes.h"
#include "media/EngineHost.h"
#include "meetingui/video/LocalVideoPane.h"
#include "meetingui/video/VideoGrid.h"
#include "properties/ClientConfig.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Window.h"

namespace {

// Stands in for the meeting and writes down each switch as text, such as "Video 1" for opening, so
// tests can compare both content and order. The video call arrives on the camera worker, so a test
// should read the record only after that worker has finished.
class FakeMeeting : public IOwnMedia {
 public:
  bool MeetingRunning() override { return running; }
  int EnableOwnAudio(bool open) override {
    calls.push_back(std::string("Audio ") + (open ? "1" : "0"));
    return 0;
  }
  int EnableOwnVideo(bool open) override {
    // The hook runs before the call is recorded, so a test can hold the worker inside the switch;
    // "Video 1" appears only after the hook returns.
    if (beforeVideo) beforeVideo();
    calls.push_back(std::string("Video ") + (open ? "1" : "0"));
    return videoResult;
  }
  int SetOwnVideoResolution(int code) override {
    calls.push_back("Resolution " + std::to_string(code));
    return 0;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  bool running = true;
  int videoResult = 0;
  std::function<void()> beforeVideo;  // on the camera worker
  std::vector<std::string> calls, messages;
};

// Builds a pane with its own settings folder, engine and video grid under one hidden-from-nothing
// parent window, and takes them down in dependency order.
class LocalVideoPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    // Both settings folders lie in the temporary directory, so a run neither reads nor changes the
    // user's real configuration.
    config_ = std::make_unique<ClientConfig>(
        ClientConfig::Folders{dir_.path() / "program", [this](const std::string& name) {
                                auto folder = dir_.path() / "Users" / name;
                                std::filesystem::create_directories(folder);
                                return folder;
                              }});
    engine_ = engine::CreateEngine(engine::ManualClock());
    top_ = ui::CreateWindowEx(0, "", "main", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 300, 240, nullptr,
                              0, nullptr, ui::DefWindowProc);
    grid_ = std::make_unique<CUIVideoList>(&host_, &media_,
                                           CUIVideoList::Clock{[] { return 0; }, [] {}});
    ASSERT_TRUE(grid_->Create(top_));
    // The grid is handed over as a callback, asked when the pane needs it, while the config,
    // meeting and engine are plain pointers that must outlive the pane.
    pane_ =
        std::make_unique<CUILocalVideoPane>(config_.get(), &meeting_, engine_->GetInterface(),
                                            engine_->GetWrapper(), [this] { return grid_.get(); });
    // The lambda reads the fixture's field on every call, so raising now_ by one is enough to let
    // the next click through.
    pane_->SetClock([this] { return now_; });
    ASSERT_TRUE(pane_->Create(top_));
  }
  void TearDown() override {
    // The pane goes first because it points at the grid, the meeting, the engine and the config.
    // The parent window goes after both children, and the drain then clears messages still queued,
    // so they can't reach the next test.
    pane_.reset();
    grid_.reset();
    if (top_) ui::DestroyWindow(top_);
    uitest::Drain();
  }
  // A click: the check button toggles itself, then tells the pane.
  void Click(int id) {
    HWND b = pane_->GetDlgItem(id);
    ui::SendMessage(b, mfc::BM_SETCHECK, pane_->IsChecked(id) ? 0 : 1, 0);
    // SendMessage returns only after the pane has handled the click. A microphone click is
    // complete by then, but a camera click may still be running on the worker.
    ui::SendMessage(pane_->m_hWnd, ui::WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  void WaitForWorker() {
    // Sleeping instead of pumping would not do: the worker's end is a message that this thread has
    // to dispatch.
    ASSERT_TRUE(uitest::PumpUntil([this] { return !pane_->WorkerBusy(); }));
  }

  testsupport::TempDir dir_{"quorvane-own-camera"};
  std::unique_ptr<ClientConfig> config_;
  std::unique_ptr<engine::Engine> engine_;
  gridtest::FakeHost host_;
  gridtest::RecordingMedia media_;
  FakeMeeting meeting_;
  ui::HWND top_ = nullptr;
  std::unique_ptr<CUIVideoList> grid_;
  std::unique_ptr<CUILocalVideoPane> pane_;
  int64_t now_ = 1000;
};

}  // namespace

TEST_F(LocalVideoPaneTest, ResetShowsTheCameraOffTheSpeakerOnAndOpensTheMicrophone) {
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kCamera));
  EXPECT_FALSE(pane_->IsChecked(CUILocalVideoPane::kSpeaker));
  EXPECT_FALSE(pane_->IsChecked(CUILocalVideoPane::kMicrophone));
  EXPECT_EQ(pane_->Volume(), 255);
  // Creating the pane already performs the reset, so this one call is on record before the test
  // does anything.
  EXPECT_EQ(meeting_.calls, std::vector<std::string>{"Audio 1"});
  EXPECT_EQ(pane_->Indicator().Level(), 2);
  // The microphone kept off in the settings stays off; without a meeting
  // nothing is sent.
  config_->m_meetingSelfFlag = true;
  meeting_.calls.clear();
  pane_->Reset();
  // With the flag set, the reset sends an explicit "off" rather than staying quiet.
  EXPECT_EQ(meeting_.calls, std::vector<std::string>{"Audio 0"});
  meeting_.running = false;
  meeting_.calls.clear();
  EXPECT_FALSE(pane_->SetOwnAudio(true));
  EXPECT_TRUE(meeting_.calls.empty());
}

// In the user panel the pane gets the meeting list's place, lower than the
// skin's: its buttons stay inside it at the bottom, the picture above them.
TEST_F(LocalVideoPaneTest, ButtonsKeepToTheBottomOfALowerPlace) {
  for (int height : {132, 200, 240}) {
    pane_->MoveWindow(gdi::RECT{0, 0, 233, height});
    SCOPED_TRACE(height);
    for (int id : {CUILocalVideoPane::kCamera, CUILocalVideoPane::kMicrophone,
                   CUILocalVideoPane::kSpeaker}) {
      gdi::RECT r{};
      ui::GetWindowRect(pane_->GetDlgItem(id), &r);
      pane_->ScreenToClient(&r);
      // For height 132 the buttons span 104 to 126 and the picture is 96 high, which leaves 8
      // pixels for the gaps around the picture.
      EXPECT_EQ(r.bottom, height - 6) << id;
      EXPECT_EQ(r.Height(), 22) << id;
    }
    const gdi::RECT picture = pane_->VideoWindow().GetClientRect();
    EXPECT_EQ(picture.Height(), height - 36);
    EXPECT_EQ(picture.Width(), 225);
  }
}

TEST_F(LocalVideoPaneTest, CameraClicksOncePerSecondThroughTheWorker) {
  Click(CUILocalVideoPane::kCamera);  // checked → unchecked: open
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kCamera)) << "shows the meeting's state";
  WaitForWorker();
  EXPECT_EQ(meeting_.calls.back(), "Video 1");
  EXPECT_TRUE(ui::IsWindowEnabled(pane_->GetDlgItem(CUILocalVideoPane::kCamera)));
  // The same second: refused, nothing sent, the former state shown.
  meeting_.calls.clear();
  // The clock still stands at 1000, the second of the first click, so the guard applies although
  // the worker is long done.
  Click(CUILocalVideoPane::kCamera);
  EXPECT_EQ(meeting_.messages.back(), "操作太频繁");
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kCamera));
  EXPECT_TRUE(meeting_.calls.empty());
  // The meeting reports the own video on.
  pane_->SetCameraButton(0);
  // The argument follows the check state: 0 unchecks the button and means the video is on, 1 means
  // it is off.
  EXPECT_FALSE(pane_->IsChecked(CUILocalVideoPane::kCamera));
  EXPECT_TRUE(pane_->VideoWindow().Surface().VideoOn());
  EXPECT_EQ(pane_->VideoWindow().Caption().Text(), "本地视频 分辨率320x240");

  struct Case {
    int result;
    const char* message;  // "" for none
  };
  const Case cases[] = {{CUILocalVideoPane::kCameraBusy, "打开视频失败，摄像头被占用"},
                        {5, "打开视频失败"}};
  // Back to "off", so that each click in the loop asks to open. A failed opening leaves the button
  // checked, and the next case can start from there.
  pane_->SetCameraButton(1);
  for (const Case& c : cases) {
    // Each case needs a new second, or the click would be refused with the "too often" message
    // instead of reaching the meeting.
    ++now_;
    meeting_.messages.clear();
    meeting_.videoResult = c.result;
    Click(CUILocalVideoPane::kCamera);
    WaitForWorker();
    uitest::Drain();
    ASSERT_EQ(meeting_.messages.size(), 1u);
    EXPECT_EQ(meeting_.messages[0], c.message);
  }
  // Closing fails silently.
  ++now_;
  meeting_.messages.clear();
  pane_->SetCameraButton(0);
  // The button was just unchecked, so this click checks it and asks to close. The meeting still
  // answers 5 from the last case, yet no message may appear.
  Click(CUILocalVideoPane::kCamera);
  WaitForWorker();
  uitest::Drain();
  EXPECT_EQ(meeting_.calls.back(), "Video 0");
  EXPECT_TRUE(meeting_.messages.empty());
}

// The user panel's window goes while a camera switch is in flight: the
// worker's end, posted to the gone window, is dropped, and the pane still
// goes once the worker has returned.
TEST_F(LocalVideoPaneTest, ThePaneGoesAfterItsWindowWhileACameraSwitchRuns) {
  // Two promises fix the order between the threads: one tells the test that the worker is inside
  // the video call, the other keeps it there until the window is gone. A promise can be set only
  // once, so the hook serves a single switch.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  meeting_.beforeVideo = [&] {
    entered.set_value();
    released.wait();
  };
  Click(CUILocalVideoPane::kCamera);
  entered.get_future().wait();
  pane_->DestroyWindow();
  // Must come before the reset below: destroying the pane waits for the worker, which would
  // otherwise stay blocked in the hook forever. After the reset the worker has ended and its
  // record can be read.
  release.set_value();
  pane_.reset();
  EXPECT_EQ(meeting_.calls.back(), "Video 1");
}

TEST_F(LocalVideoPaneTest, AFifthVideoIsRefusedAndTheMicrophoneHasItsOwnGuard) {
  for (int c = 1; c <= 4; ++c) grid_->AssignVideo(c, "m" + std::to_string(c));
  EXPECT_FALSE(pane_->StartSwitchOwnVideo(true));
  EXPECT_EQ(meeting_.messages.back(), "当前已开启4路视频，无法再打开视频");
  // The record is searched rather than expected empty because creating the pane has already left
  // "Audio 1" in it.
  EXPECT_TRUE(std::find(meeting_.calls.begin(), meeting_.calls.end(), "Video 1") ==
              meeting_.calls.end());
  meeting_.calls.clear();
  Click(CUILocalVideoPane::kMicrophone);
  EXPECT_EQ(meeting_.calls, std::vector<std::string>{"Audio 0"});
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kMicrophone)) << "keeps its new state";
  // This click unchecks the button, the guard refuses it, and the pane puts the check back; the
  // record stays at one call.
  Click(CUILocalVideoPane::kMicrophone);  // same second
  EXPECT_EQ(meeting_.calls.size(), 1u);
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kMicrophone));
}

TEST_F(LocalVideoPaneTest, NetworkLevelsFromTheNetworkWorkerReachTheIndicator) {
  std::thread worker([this] {
    for (int level : {9, 0, 0}) pane_->SetNetworkLevel(level);
  });
  // Joined before any message is pumped, so setting a level must not wait for the window's thread,
  // or both threads would hang.
  worker.join();
  ASSERT_TRUE(uitest::PumpUntil([this] { return pane_->Indicator().Level() == 0; }));
  // Handles whatever the worker's other calls may have left queued, to show that no late message
  // moves the level away from 0.
  uitest::Drain();
  EXPECT_EQ(pane_->Indicator().Level(), 0);
}

TEST_F(LocalVideoPaneTest, TheDeviceMenuReadsTheEngineAndItsChoicesReachIt) {
  engine_->EnableCallLog(true);
  std::vector<DeviceMenuItem> menu = pane_->DeviceMenu();
  ASSERT_GE(menu.size(), 6u);
  EXPECT_FALSE(menu[0].enabled) << "video quality needs the own video";
  EXPECT_EQ(menu[1].items.size(), 3u) << "the listed resolutions";
  // A resolution while the own video is off goes to the engine and is kept.
  engine_->TakeCallLog();
  // Command 1003 picks resolution 3, and 1002 below picks 2. The log was emptied just before, so a
  // match can only come from this command.
  pane_->RunDeviceCommand(1003, menu);
  EXPECT_EQ(config_->m_videoResolution, 3);
  bool set = false;
  for (const std::string& call : engine_->TakeCallLog())
    set = set || call.rfind("SetCaptureResolution(3", 0) == 0;
  EXPECT_TRUE(set);
  // While it is on, the meeting is asked instead.
  pane_->SetCameraButton(0);
  // The menu is read again because its state depends on whether the own video is on.
  pane_->RunDeviceCommand(1002, pane_->DeviceMenu());
  EXPECT_EQ(meeting_.calls.back(), "Resolution 2");
  EXPECT_EQ(config_->m_videoResolution, 2);
  // The speaker volume from the pop-up: 0 mutes.
  pane_->OnVolumeChanged(0);
  EXPECT_TRUE(pane_->IsChecked(CUILocalVideoPane::kSpeaker));
  EXPECT_TRUE(pane_->Muted());
  // A volume above 0 unmutes by itself, without a click on the speaker button, and is kept in the
  // settings.
  pane_->OnVolumeChanged(120);
  EXPECT_FALSE(pane_->IsChecked(CUILocalVideoPane::kSpeaker));
  EXPECT_EQ(config_->m_audioOutputVolume, 120);
  engine_->EnableCallLog(false);
}
