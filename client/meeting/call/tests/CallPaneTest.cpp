// The call pane in a chat window: its states from calling to video mode,
// the elapsed time, speaking frames, link quality, the toolbar's buttons and
// guards, the splitter, the chat part, full screen and Alt+F4; over a call
// video object that records what the pane asks and answers with set levels.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "CallPaneSupport.h"
#include "callui/CallWindow.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "properties/ClientConfig.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Window.h"

namespace {

using calltest::Pump;
using calltest::RecordingOwner;
using calltest::RecordingVideo;

constexpr uint32_t kFrame = 0x0080C8;  // RGB(0, 128, 200)

std::string WritePicture(const std::filesystem::path& path, uint32_t argb) {
  gdi::Bitmap picture(80, 80);
  picture.Fill(argb);
  std::vector<uint8_t> png;
  EXPECT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), out);
  std::fclose(out);
  return path.string();
}

// Serves the queue until done() holds (timers fall due on their own).
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump();
    ui::WaitMessageFor(std::chrono::milliseconds(20));
  }
  return true;
}

class CallPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    own_ = WritePicture(dir_.path() / "own.png", 0xFFFF0000);
    peer_ = WritePicture(dir_.path() / "peer.png", 0xFF00FF00);
    chat_ = ui::CreateWindowEx(0, "", "chat", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 800, 700,
                               nullptr, 0, nullptr, ui::DefWindowProc);
    callui::CallUiContext context;
    context.own_account = "10001@localhost";
    context.parties = [this](const std::string& account) {
      return account == "10001@localhost" ? callui::CallParty{"Alice", own_}
                                          : callui::CallParty{"Bob", peer_};
    };
    context.video = [this]() -> p2p::P2PVideo* { return &video_; };
    context.engine = engine_->GetInterface();
    context.wrapper = engine_->GetWrapper();
    context.skin_dir = QV_SKIN_DIR;
    context.config = &config_;
    context.now_seconds = [this] { return now_.load(); };
    pane_ = std::make_unique<CUIP2PVideoWnd>(&owner_, context);
    pane_->SetClock([this] { return clock_.load(); });
    ASSERT_TRUE(pane_->Create(chat_));
    pane_->SetWindowPos(nullptr, 0, 0, 800, 180, ui::SWP_NOZORDER);
    pane_->ShowWindow(ui::SW_SHOW);
  }
  void TearDown() override {
    pane_.reset();
    if (chat_) ui::DestroyWindow(chat_);
    Pump();
  }

  // A click on a toolbar button: it toggles itself and tells the toolbar,
  // which posts the command on to the pane.
  void Click(int id) {
    HWND b = pane_->Toolbar().GetDlgItem(id);
    ASSERT_NE(b, nullptr) << id;
    ui::SendMessage(b, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
    ui::SendMessage(b, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
    Pump();
  }
  int Check(int id) {
    return static_cast<int>(ui::SendMessage(pane_->Toolbar().GetDlgItem(id), mfc::BM_GETCHECK, 0, 0));
  }
  bool Shown(int id) { return ui::IsWindowVisible(pane_->Toolbar().GetDlgItem(id)) != 0; }
  int Height() { return pane_->GetWindowRect().Height(); }
  void Connect(bool video) {
    pane_->BeginCall("20002@localhost", video);
    pane_->OnCallConnected();
    if (video) pane_->ShowVideoMode(true);
    // The tests give the speaking and quality ticks themselves.
    pane_->KillTimer(CUIP2PVideoWnd::kSpeakingTimer);
    pane_->KillTimer(CUIP2PVideoWnd::kQualityTimer);
    Pump();
  }
  void Timer(UINT_PTR id) { pane_->SendMessage(ui::WM_TIMER, id, 0); }
  gdi::Bitmap Screen() {
    Pump();
    std::optional<gdi::Bitmap> shown = ui::CaptureWindowSurface(chat_);
    EXPECT_TRUE(shown.has_value());
    return shown ? std::move(*shown) : gdi::Bitmap(1, 1);
  }
  static uint32_t Rgb(const gdi::Bitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }

  testsupport::TempDir dir_{"quorvane-call-pane"};
  ClientConfig config_{ClientConfig::Folders{
      dir_.path(), [this](const std::string& name) { return dir_.path() / name; }}};
  std::string own_, peer_;
  std::unique_ptr<engine::Engine> engine_ = engine::CreateEngine(engine::ManualClock());
  RecordingVideo video_;
  RecordingOwner owner_;
  std::atomic<int64_t> now_{1000};
  std::atomic<std::chrono::steady_clock::time_point> clock_{
      std::chrono::steady_clock::time_point(std::chrono::hours(10))};
  ui::HWND chat_ = nullptr;
  std::unique_ptr<CUIP2PVideoWnd> pane_;
};

TEST_F(CallPaneTest, ACallStartsInTheCallingLayoutAndEntersVideoModeOnce) {
  pane_->BeginCall("20002@localhost", true);
  Pump();
  EXPECT_EQ(Height(), 180);
  EXPECT_EQ(pane_->MinHeight(), 180);
  EXPECT_EQ(pane_->PictureArea()->status_text(), "正在呼叫");
  EXPECT_FALSE(pane_->VideoMode());
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);  // own video off
  EXPECT_FALSE(Shown(CUIVideoTool::kChat));
  EXPECT_FALSE(Shown(CUIVideoTool::kFullScreen));
  EXPECT_EQ(pane_->Toolbar().SignalLevel(), 2);
  // The speaker starts at full volume.
  int volume = 0;
  engine_->GetInterface()->GetDeviceSettings()->GetSpeakerVolume(&volume);
  engine_->GetInterface()->ReleaseDeviceSettings();
  EXPECT_EQ(volume, 255);
  EXPECT_FALSE(pane_->Toolbar().Muted());

  // A voice call stays in the calling layout.
  pane_->OnCallConnected();
  pane_->ShowVideoMode(false);
  Pump();
  EXPECT_EQ(pane_->PictureArea()->status_text(), "正在通话");
  EXPECT_FALSE(pane_->PictureArea()->in_video());
  EXPECT_EQ(Height(), 180);

  pane_->ShowVideoMode(true);
  Pump();
  EXPECT_TRUE(pane_->VideoMode());
  EXPECT_TRUE(pane_->PictureArea()->in_video());
  EXPECT_EQ(pane_->MinHeight(), 300);
  EXPECT_EQ(Height(), 300);
  EXPECT_GT(owner_.resized, 0);
  EXPECT_TRUE(Shown(CUIVideoTool::kChat));
  EXPECT_TRUE(Shown(CUIVideoTool::kFullScreen));
  // The own camera is the host's to start: the button still says it is off.
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);
  // The picture area lies above the toolbar.
  const gdi::RECT area = pane_->PictureArea()->GetWindowRect();
  const gdi::RECT bar = pane_->Toolbar().GetWindowRect();
  EXPECT_EQ(area.bottom, bar.top);
  EXPECT_EQ(bar.Height(), 40);

  // The peer's video going off does not leave video mode.
  pane_->OnPeerVideoOff();
  EXPECT_TRUE(video_.Saw("stop render 20002"));
  EXPECT_TRUE(pane_->VideoMode());
  EXPECT_TRUE(pane_->PictureArea()->in_video());

  // The next call starts over in the calling layout.
  pane_->ResetCallUi();
  pane_->BeginCall("20002@localhost", false);
  Pump();
  EXPECT_FALSE(pane_->VideoMode());
  EXPECT_EQ(Height(), 180);
  EXPECT_FALSE(Shown(CUIVideoTool::kChat));
}

// An answered call shows the host's "正在连接" until its media comes up.
TEST_F(CallPaneTest, TheHostsConnectingTextShowsUntilTheCallConnects) {
  pane_->BeginCall("20002@localhost", false);
  CUIP2PVideoDisplayWnd* area = pane_->PictureArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->status_text(), "正在呼叫");
  pane_->SetStatusText("正在连接");
  EXPECT_EQ(area->status_text(), "正在连接");
  pane_->OnCallConnected();
  EXPECT_EQ(area->status_text(), "正在通话");
}

TEST_F(CallPaneTest, TheElapsedTimeCountsFromTheConnectionOnAMonotonicClock) {
  using namespace std::chrono;
  const auto start = clock_.load();
  pane_->BeginCall("20002@localhost", false);
  pane_->OnCallConnected();
  ASSERT_TRUE(PumpUntil([&] { return pane_->Toolbar().TimeText() == "00:00:00"; }));
  struct Row {
    steady_clock::duration after;
    const char* text;
  };
  for (const Row& row : {Row{seconds(5), "00:00:05"}, Row{seconds(3725) + milliseconds(900), "01:02:05"},
                         Row{hours(100), "100:00:00"}}) {
    clock_ = start + row.after;
    pane_->TickElapsed();
    Pump();
    EXPECT_EQ(pane_->Toolbar().TimeText(), row.text);
  }
  // A second connection report in the same call restarts nothing.
  pane_->OnCallConnected();
  pane_->TickElapsed();
  Pump();
  EXPECT_EQ(pane_->ElapsedSeconds(), 360000u);
  EXPECT_EQ(pane_->Toolbar().TimeText(), "100:00:00");

  clock_ = start + hours(100) + seconds(7);
  pane_->ResetCallUi();
  Pump();
  EXPECT_FALSE(pane_->InCall());
  EXPECT_EQ(pane_->ElapsedSeconds(), 360007u);  // for the chat's closing line
  EXPECT_EQ(pane_->Toolbar().TimeText(), "");

  // The next call counts from zero again.
  pane_->BeginCall("20002@localhost", false);
  pane_->OnCallConnected();
  clock_ = clock_.load() + seconds(2);
  pane_->TickElapsed();
  Pump();
  EXPECT_EQ(pane_->ElapsedSeconds(), 2u);
  pane_->ResetCallUi();
}

TEST_F(CallPaneTest, SpeakingFramesNeedALevelOfTwoAndMutingErasesTheOwnFrame) {
  Connect(false);
  const gdi::RECT own = pane_->PictureArea()->own_rect();
  const gdi::RECT peer = pane_->PictureArea()->peer_rect();
  ASSERT_FALSE(own.IsEmpty());
  const int y = (own.top + own.bottom) / 2;
  auto own_frame = [&] { return Rgb(Screen(), own.left - 1, y) == kFrame; };
  auto peer_frame = [&] { return Rgb(Screen(), peer.left - 1, y) == kFrame; };
  EXPECT_EQ(Rgb(Screen(), own.left + 5, y), 0xFF0000u);  // the avatar itself

  struct Row {
    int input, playout;
    bool own, peer;
  };
  const Row rows[] = {
      {1, 0, false, false},  // 0 and 1 count as silence
      {2, 0, true, false},   {5, 1, true, false}, {1, 3, false, true},
      {0, 2, false, true},   {0, 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.input << " " << row.playout);
    video_.input_level = row.input;
    video_.playout_level = row.playout;
    Timer(CUIP2PVideoWnd::kSpeakingTimer);
    EXPECT_EQ(own_frame(), row.own);
    EXPECT_EQ(peer_frame(), row.peer);
  }

  video_.input_level = 4;
  Timer(CUIP2PVideoWnd::kSpeakingTimer);
  ASSERT_TRUE(own_frame());
  Click(CUIVideoTool::kMicrophone);
  EXPECT_TRUE(video_.Saw("mute 20002 1"));
  EXPECT_FALSE(own_frame());  // at once
  Timer(CUIP2PVideoWnd::kSpeakingTimer);
  EXPECT_FALSE(own_frame());  // none while muted
  now_ += 1;
  Click(CUIVideoTool::kMicrophone);
  EXPECT_TRUE(video_.Saw("mute 20002 0"));
  Timer(CUIP2PVideoWnd::kSpeakingTimer);
  EXPECT_TRUE(own_frame());
}

TEST_F(CallPaneTest, LinkQualityIsShownAfterThirtySamples) {
  Connect(false);
  struct Row {
    std::vector<int> samples;  // 30 of them
    int level;
  };
  auto many = [](int value, int count) { return std::vector<int>(count, value); };
  std::vector<int> almost_30 = many(30, 29);
  almost_30.push_back(27);  // mean 29.9
  const Row rows[] = {
      {many(90, 30), 4}, {many(30, 30), 1}, {almost_30, 0}, {many(50, 30), 2},
      {many(70, 30), 3}, {many(69, 30), 2}, {many(100, 30), 4},
  };
  int shown = pane_->Toolbar().SignalLevel();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    for (size_t i = 0; i < row.samples.size(); ++i) {
      EXPECT_EQ(pane_->Toolbar().SignalLevel(), shown) << "after " << i << " samples";
      video_.quality = row.samples[i];
      Timer(CUIP2PVideoWnd::kQualityTimer);
    }
    EXPECT_EQ(pane_->Toolbar().SignalLevel(), row.level);
    shown = row.level;
  }
}

TEST_F(CallPaneTest, TheVideoButtonAsksInAVoiceCallAndSwitchesTheOwnCameraInVideoMode) {
  pane_->BeginCall("20002@localhost", false);
  Pump();
  // Before the media connection.
  Click(CUIVideoTool::kVideo);
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);
  EXPECT_EQ(owner_.Take(), std::vector<std::string>{"box: 通话未开始，无法进行该操作."});
  EXPECT_TRUE(video_.Take().empty());

  // A voice call: the peer is asked, the button waits disabled.
  pane_->OnCallConnected();
  now_ += 1;
  Click(CUIVideoTool::kVideo);
  EXPECT_EQ(video_.Take(), std::vector<std::string>{"command 20002 cmd_video_on_ask"});
  EXPECT_EQ(owner_.asks, 1);  // the owner left the asking to the pane
  EXPECT_EQ(owner_.Take(),
            std::vector<std::string>{"notice: 已请求对方进入视频模式，请等待对方回应."});
  EXPECT_FALSE(pane_->Toolbar().ToggleEnabled());
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);

  // The peer's video came: video mode with the own camera off.
  pane_->ShowVideoMode(true);
  pane_->Toolbar().SetToggleState(1);
  EXPECT_TRUE(pane_->Toolbar().ToggleEnabled());
  video_.Take();

  // No camera.
  video_.camera_result = 5;
  now_ += 1;
  Click(CUIVideoTool::kVideo);
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);
  EXPECT_EQ(owner_.Take(), std::vector<std::string>{"box: 找不到视频设备或设备被占用."});
  EXPECT_EQ(video_.Take(), std::vector<std::string>{"start camera"});

  // The camera works: shown small, sent, announced.
  video_.camera_result = 0;
  now_ += 1;
  Click(CUIVideoTool::kVideo);
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 0);
  EXPECT_EQ(video_.Take(), (std::vector<std::string>{"start camera", "local window 0",
                                                      "start send 20002",
                                                      "command 20002 cmd_video_on"}));
  // Off again: only the own sending and capture stop.
  now_ += 1;
  Click(CUIVideoTool::kVideo);
  EXPECT_EQ(video_.Take(),
            (std::vector<std::string>{"stop send 20002", "command 20002 cmd_video_off"}));
  EXPECT_TRUE(owner_.Take().empty());
}

TEST_F(CallPaneTest, EachGuardedButtonAcceptsOneChangeASecond) {
  Connect(false);
  video_.Take();
  Click(CUIVideoTool::kMicrophone);  // 1000
  EXPECT_EQ(video_.Take(), std::vector<std::string>{"mute 20002 1"});
  Click(CUIVideoTool::kMicrophone);  // the same second: undone
  EXPECT_EQ(Check(CUIVideoTool::kMicrophone), 1);
  EXPECT_TRUE(video_.Take().empty());
  EXPECT_EQ(owner_.Take(), std::vector<std::string>{"short box: 操作太频繁"});
  owner_.asks_itself = true;    // a host that asks the peer itself
  Click(CUIVideoTool::kVideo);  // its own guard
  EXPECT_EQ(owner_.asks, 1);
  EXPECT_TRUE(video_.Take().empty());
  now_ += 1;
  Click(CUIVideoTool::kMicrophone);
  EXPECT_EQ(video_.Take(), std::vector<std::string>{"mute 20002 0"});
  EXPECT_EQ(Check(CUIVideoTool::kMicrophone), 0);
}

TEST_F(CallPaneTest, TheSplitterKeepsBetweenTheMinimumAndTheOwnersLimit) {
  Connect(true);
  owner_.limit = 500;
  ASSERT_EQ(Height(), 300);
  auto send = [&](HWND to, UINT message, int x, int y) {
    ui::SendMessage(to, message, 0, ui::MAKELPARAM(x, y));
  };
  struct Row {
    int release_y;
    int height;
  };
  for (const Row& row : {Row{50, 300}, Row{420, 420}, Row{900, 500}, Row{-40, 300}}) {
    SCOPED_TRACE(row.release_y);
    const int bottom = Height();
    send(pane_->m_hWnd, ui::WM_LBUTTONDOWN, 10, bottom - 2);
    ASSERT_TRUE(pane_->Dragging());
    send(pane_->m_hWnd, ui::WM_MOUSEMOVE, 10, row.release_y);
    EXPECT_TRUE(ui::IsWindowVisible(pane_->DragLine()));
    gdi::RECT line{};
    ui::GetWindowRect(pane_->DragLine(), &line);
    EXPECT_EQ(line.top, row.height - 1);  // the chat window sits at the screen's origin
    send(pane_->m_hWnd, ui::WM_LBUTTONUP, 10, row.release_y);
    Pump();
    EXPECT_FALSE(pane_->Dragging());
    EXPECT_FALSE(ui::IsWindowVisible(pane_->DragLine()));
    EXPECT_EQ(Height(), row.height);
  }
  // The toolbar's bottom edge is part of the band.
  const int resized = owner_.resized;
  send(pane_->Toolbar().m_hWnd, ui::WM_LBUTTONDOWN, 10, 38);
  Pump();
  EXPECT_TRUE(pane_->Dragging());
  send(pane_->m_hWnd, ui::WM_LBUTTONUP, 10, 400);
  Pump();
  EXPECT_EQ(Height(), 400);
  EXPECT_GT(owner_.resized, resized);
  // A press above the band starts nothing.
  send(pane_->m_hWnd, ui::WM_LBUTTONDOWN, 10, 200);
  EXPECT_FALSE(pane_->Dragging());
}

TEST_F(CallPaneTest, HidingTheChatOrFullScreenLetsThePeerFillThePicture) {
  Connect(true);
  pane_->SetWindowPos(nullptr, 0, 0, 800, 540, ui::SWP_NOZORDER);  // the area 800 x 500
  Pump();
  auto large = [&] { return pane_->PictureArea()->peer_rect(); };
  EXPECT_EQ(large().left, 67);  // 4:3: 666 x 500, bars left and right
  EXPECT_EQ(large().Width(), 666);

  Click(CUIVideoTool::kChat);
  EXPECT_FALSE(pane_->ChatVisible());
  EXPECT_EQ(owner_.input_shown, std::vector<bool>{false});
  EXPECT_EQ(Check(CUIVideoTool::kChat), 1);
  EXPECT_EQ(large().left, 0);
  EXPECT_EQ(large().Width(), 800);
  // No splitter while the chat is hidden.
  ui::SendMessage(pane_->m_hWnd, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(10, 538));
  EXPECT_FALSE(pane_->Dragging());
  // The owner gave the pane more room; showing the chat brings its height back.
  pane_->SetWindowPos(nullptr, 0, 0, 800, 690, ui::SWP_NOZORDER);
  Click(CUIVideoTool::kChat);
  EXPECT_TRUE(pane_->ChatVisible());
  EXPECT_EQ(owner_.input_shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(Height(), 540);
  EXPECT_EQ(large().left, 67);

  // Full screen: the pane covers the screen, the toolbar hides until the
  // mouse reaches the bottom edge, the peer fills the picture.
  Click(CUIVideoTool::kFullScreen);
  ASSERT_TRUE(pane_->IsFullScreen());
  const gdi::RECT screen = pane_->GetWindowRect();
  EXPECT_EQ(screen.Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  EXPECT_FALSE(pane_->Toolbar().IsWindowVisible());
  EXPECT_EQ(large().Width(), screen.Width());
  EXPECT_EQ(large().Height(), screen.Height());
  ui::PostMessage(pane_->PictureArea()->m_hWnd, ui::WM_MOUSEMOVE, 0,
                  ui::MAKELPARAM(100, screen.Height() - 1));
  Pump();
  EXPECT_TRUE(pane_->Toolbar().IsWindowVisible());
  ui::PostMessage(pane_->PictureArea()->m_hWnd, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(100, 100));
  Pump();
  EXPECT_FALSE(pane_->Toolbar().IsWindowVisible());
  // Escape leaves it.
  ui::PostMessage(pane_->PictureArea()->m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  Pump();
  EXPECT_FALSE(pane_->IsFullScreen());
  EXPECT_EQ(Height(), 540);
  EXPECT_EQ(large().left, 67);
  EXPECT_TRUE(pane_->Toolbar().IsWindowVisible());

  // A double click toggles it, except on the small picture.
  const gdi::RECT small = pane_->PictureArea()->own_rect();
  ui::PostMessage(pane_->PictureArea()->m_hWnd, ui::WM_LBUTTONDBLCLK, 0,
                  ui::MAKELPARAM(small.left + 5, small.top + 5));
  Pump();
  EXPECT_FALSE(pane_->IsFullScreen());
  ui::PostMessage(pane_->PictureArea()->m_hWnd, ui::WM_LBUTTONDBLCLK, 0, ui::MAKELPARAM(300, 100));
  Pump();
  EXPECT_TRUE(pane_->IsFullScreen());

  // The call ends in full screen: it is left.
  pane_->ResetCallUi();
  EXPECT_FALSE(pane_->IsFullScreen());
}

TEST_F(CallPaneTest, AltF4NeverClosesThePaneAndLeavesFullScreen) {
  Connect(true);
  auto alt_f4 = [&](HWND to) {
    ui::PostMessage(to, ui::WM_SYSKEYDOWN, ui::VK_F4, 0x20000000);
    Pump();
  };
  alt_f4(pane_->m_hWnd);
  alt_f4(pane_->PictureArea()->m_hWnd);
  alt_f4(pane_->Toolbar().m_hWnd);
  EXPECT_TRUE(ui::IsWindow(pane_->m_hWnd));
  ui::MSG msg{};
  msg.hwnd = pane_->m_hWnd;
  msg.message = ui::WM_SYSKEYDOWN;
  msg.wParam = ui::VK_F4;
  EXPECT_TRUE(ui::PreTranslateMessage(msg));  // swallowed

  pane_->SetFullScreen(true);
  ASSERT_TRUE(pane_->IsFullScreen());
  alt_f4(pane_->PictureArea()->m_hWnd);
  EXPECT_FALSE(pane_->IsFullScreen());
  EXPECT_TRUE(ui::IsWindow(pane_->m_hWnd));
}

TEST_F(CallPaneTest, ThePeersWordsTurnAndIdleItsPicture) {
  Connect(true);
  video_.Take();
  struct Row {
    const char* word;
    const char* line;
  };
  for (const Row& row : {Row{"cmd_video_rotate_angle_90", "rotate 20002 90"},
                         Row{"cmd_video_rotate_angle_180", "rotate 20002 180"},
                         Row{"cmd_video_rotate_angle_270", "rotate 20002 270"},
                         Row{"cmd_video_rotate_angle_0", "rotate 20002 0"},
                         Row{"cmd_video_rotate_angle_45", "rotate 20002 0"}}) {
    pane_->OnPeerRotate(row.word);
    EXPECT_EQ(video_.Take(), std::vector<std::string>{row.line});
  }
  pane_->OnPeerInactive("cmd_video_inactive");
  pane_->OnPeerInactive("cmd_video_active");
  EXPECT_EQ(video_.Take(), (std::vector<std::string>{"inactive 20002 1", "inactive 20002 0"}));
  const gdi::RECT before = pane_->PictureArea()->peer_rect();
  pane_->OnPeerOrientation(true);
  const gdi::RECT after = pane_->PictureArea()->peer_rect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(CallPaneTest, TheHostEntersVideoModeWithOrWithoutTheOwnCamera) {
  pane_->BeginCall("20002@localhost", true);
  pane_->OnCallConnected();
  video_.Take();
  EXPECT_TRUE(pane_->EnterVideoMode());
  EXPECT_EQ(video_.Take(),
            (std::vector<std::string>{"start camera", "command 20002 cmd_video_on", "local window 0",
                                      "render window 20002 1", "start send 20002"}));
  EXPECT_TRUE(pane_->VideoMode());
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 0);

  pane_->ResetCallUi();
  pane_->BeginCall("20002@localhost", true);
  pane_->OnCallConnected();
  video_.camera_result = 5;
  EXPECT_FALSE(pane_->EnterVideoMode());
  EXPECT_TRUE(pane_->VideoMode());
  EXPECT_EQ(Check(CUIVideoTool::kVideo), 1);  // the own camera is not running
  EXPECT_TRUE(pane_->Toolbar().ToggleEnabled());
  pane_->ResetCallUi();
}

TEST_F(CallPaneTest, HangingUpLeavesFullScreenAndAsksTheOwner) {
  Connect(true);
  pane_->SetFullScreen(true);
  ASSERT_TRUE(pane_->IsFullScreen());
  pane_->Toolbar().ShowWindow(ui::SW_SHOW);
  Click(CUIVideoTool::kHangUp);
  EXPECT_EQ(owner_.hang_ups, 1);
  EXPECT_FALSE(pane_->IsFullScreen());
}

// ---- The toolbar on its own

TEST_F(CallPaneTest, TheToolbarShowsTheTimeVolumeAndTooltips) {
  CUIVideoTool& bar = pane_->Toolbar();
  for (auto [seconds, text] : {std::pair<uint64_t, const char*>{3725, "01:02:05"},
                               {0, "00:00:00"}, {360000, "100:00:00"}}) {
    bar.ShowElapsed(seconds);
    Pump();
    EXPECT_EQ(bar.TimeText(), text);
  }
  bar.ClearTime();
  Pump();
  EXPECT_EQ(bar.TimeText(), "");

  // The volume pop-up's slider mutes and unmutes; unmuting the speaker
  // button brings back the slider's volume.
  auto engine_volume = [&] {
    int v = -1;
    engine_->GetInterface()->GetDeviceSettings()->GetSpeakerVolume(&v);
    engine_->GetInterface()->ReleaseDeviceSettings();
    return v;
  };
  bar.OnVolumeChanged(0);
  EXPECT_EQ(Check(CUIVideoTool::kSpeaker), 1);
  EXPECT_TRUE(bar.Muted());
  EXPECT_EQ(engine_volume(), 0);
  EXPECT_EQ(config_.m_audioOutputVolume, 0);
  bar.OnVolumeChanged(120);
  EXPECT_EQ(Check(CUIVideoTool::kSpeaker), 0);
  EXPECT_EQ(engine_volume(), 120);
  // The slider's volume is the user's setting: the pop-up opens at it.
  EXPECT_EQ(config_.m_audioOutputVolume, 120);
  Click(CUIVideoTool::kSpeaker);  // muted
  EXPECT_EQ(engine_volume(), 0);
  EXPECT_TRUE(bar.VolumePopup().IsWindowVisible());
  auto* slider =
      bar.VolumePopup().GetSkinControl<LibUIDK::CSkinSlider>(CUIVolumeSettingWnd::kSlider);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetPos(), 120);
  slider->SetPos(80);
  Click(CUIVideoTool::kSpeaker);  // unmuted: the slider's volume
  EXPECT_EQ(engine_volume(), 80);

  // Tooltips follow the check states within one pass of the loop.
  bar.SetToggleState(1);
  ASSERT_TRUE(PumpUntil([&] { return bar.Tooltip(CUIVideoTool::kVideo) == "开启视频"; }));
  bar.SetToggleState(0);
  ASSERT_TRUE(PumpUntil([&] { return bar.Tooltip(CUIVideoTool::kVideo) == "关闭视频"; }));
  bar.SetChatButtonState(1);
  ASSERT_TRUE(PumpUntil([&] { return bar.Tooltip(CUIVideoTool::kChat) == "显示聊天窗口"; }));
  EXPECT_EQ(bar.Tooltip(CUIVideoTool::kFullScreen), "全屏");

  // The centred row of four buttons, 39 apart, left of the area when the
  // bar is narrower than 155.
  auto left_of = [&](int id) {
    gdi::RECT r{};
    ui::GetWindowRect(bar.GetDlgItem(id), &r);
    gdi::POINT p{r.left, r.top};
    bar.ScreenToClient(&p);
    return p.x;
  };
  for (auto [width, first] : {std::pair{800, 322}, {155, 0}, {100, -27}}) {
    bar.SetWindowPos(nullptr, 0, 0, width, 40, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    EXPECT_EQ(left_of(CUIVideoTool::kVideo), first) << width;
    EXPECT_EQ(left_of(CUIVideoTool::kMicrophone), first + 39);
    EXPECT_EQ(left_of(CUIVideoTool::kSpeaker), first + 78);
    EXPECT_EQ(left_of(CUIVideoTool::kHangUp), first + 117);
  }
}

}  // namespace
