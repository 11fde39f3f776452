// Three members send the engine's test card and one of them speaks; the
// grid of a fourth engine shows each member's video in its cell on the real
// (Xvfb) screen, follows the speaker in full screen, and gives the grid back
// to the meeting window when full screen ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "DemoRunner.h"
#include "Pump.h"
#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "media/EngineHost.h"
#include "meetingui/video/ActiveSpeaker.h"
#include "meetingui/video/FullScreenFrame.h"
#include "meetingui/video/VideoGrid.h"
#include "meetingui/video/VideoGridMedia.h"
#include "ui/Display.h"
#include "ui/Window.h"

using namespace engine;

namespace {

// Delivers one engine's packets to a channel of another engine.
class Wire : public Transport {
 public:
  Wire(EngineWrapper* to, int channel, bool video) : to_(to), channel_(channel), video_(video) {
    mediaKind = video ? 1 : 0;
  }
  int SendPacket(int, const void* data, int length) override {
    return (video_ ? to_->ReceivedVideoRTP(channel_, data, length)
                   : to_->ReceivedVoiceRTP(channel_, data, length)) == 0
               ? length
               : 0;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    return (video_ ? to_->ReceivedVideoRTCP(channel_, data, length)
                   : to_->ReceivedVoiceRTCP(channel_, data, length)) == 0
               ? length
               : 0;
  }

 private:
  EngineWrapper* to_;
  int channel_;
  bool video_;
};

// A member: its own engine sending its camera's test card (and its voice
// when it speaks) to the viewer's engine. Member k's video channel is k, the
// number its card shows.
struct Member {
  std::string account;
  std::unique_ptr<Engine> engine;
  int voice = -1, video = -1;
  int viewerVoice = -1, viewerVideo = -1;
  std::unique_ptr<Wire> voiceOut, videoOut;
};

// The meeting window as far as the grid needs it, lending the grid to the
// full-screen frame and following the frame's period.
class MeetingWindow : public IVideoGridHost, public IFullScreenFrame {
 public:
  MeetingWindow(CUIFullScreenFrame& frame) : frame_(frame) {}
  void SetGrid(CUIVideoList* grid) { grid_ = grid; }

  std::wstring DisplayName(const std::string& account) override {
    return std::wstring(account.begin(), account.end());
  }
  bool IsSelfSpokesman() override { return false; }
  bool ShouldFollowSpokesman() override { return false; }
  std::string Spokesman() override { return {}; }
  bool IsSelfOwner() override { return true; }
  std::map<std::string, int> Members() override { return {}; }
  void EnterFullScreen() override {
    frame_.RegisterWindow("switch_video", grid_->m_hWnd);
    frame_.SetListener(this);
    frame_.EnterFullScreen("switch_video");
  }
  void ExitFullScreen() override { frame_.ExitFullScreen(0); }
  void ShowMessage(const std::string&) override {}
  std::wstring SkinFolder() override { return L""; }
  bool StartSwitchOwnVideo(bool) override { return false; }
  bool SetOwnAudio(bool) override { return false; }

  void OnEnterWindow(const std::string&, HWND) override {}
  void OnEnterBegin() override { grid_->SetBigMode(true); }
  void OnExitWindow(const std::string&, HWND) override {}
  bool CanExit(int) override { return true; }
  void OnEnterEnd() override {}
  void OnWindowEntered(const std::string&, HWND) override {}
  void OnExitEnd() override { grid_->SetBigMode(false); }
  void OnWindowRestored(const std::string&, HWND) override {}
  void OnWindowShown(const std::string&, HWND, bool) override {}

 private:
  CUIFullScreenFrame& frame_;
  CUIVideoList* grid_ = nullptr;
};

VideoFrame LumaOf(const gdi::Bitmap& b) {
  VideoFrame f(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t p = b.GetPixel(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      f.y[size_t(y) * f.width + x] = uint8_t(((66 * r + 129 * g + 25 * bl + 128) >> 8) + 16);
    }
  return f;
}

// The summed luma difference of a picture from the card of a channel at a
// frame number, drawn at the picture's size.
double DistanceFromCard(const gdi::Bitmap& shown, int channel, uint32_t number) {
  VideoFrame card(320, 240);
  DrawTestCard(card, channel, number);
  gdi::Bitmap expected(shown.Width(), shown.Height());
  gdi::DC dc(&expected);
  dc.DrawBitmap(ToBitmap(card), 0, 0, shown.Width(), shown.Height(), nullptr);
  VideoFrame a = LumaOf(shown), b = LumaOf(expected);
  double sum = 0;
  for (size_t i = 0; i < a.y.size(); ++i) sum += std::abs(int(a.y[i]) - int(b.y[i]));
  return sum;
}

}  // namespace

class MeetingGridScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
    ASSERT_EQ(ui::DisplayName(), "x11");
    viewer_ = CreateEngine(ManualClock());
    EngineWrapper* v = viewer_->GetWrapper();
    v->Init(0);
    for (int k = 1; k <= 3; ++k) {
      Member& m = members_[k - 1];
      m.account = "member" + std::to_string(k) + "@localhost";
      m.engine = CreateEngine(ManualClock(300.0 + 100 * k));
      EngineWrapper* w = m.engine->GetWrapper();
      w->Init(0);
      m.voice = w->CreateVoiceChannel(1);
      while ((m.video = w->CreateVideoChannel(1)) < k) {
      }
      m.viewerVoice = v->CreateVoiceChannel(0);
      m.viewerVideo = v->CreateVideoChannel(0);
      m.voiceOut = std::make_unique<Wire>(v, m.viewerVoice, false);
      m.videoOut = std::make_unique<Wire>(v, m.viewerVideo, true);
      ASSERT_EQ(w->RegisterVoiceTransport(m.voice, m.voiceOut.get()), 0);
      ASSERT_EQ(w->RegisterVideoTransport(m.video, m.videoOut.get()), 0);
      ASSERT_EQ(w->StartVideoSend(m.video), 0);
      ASSERT_EQ(w->StartCapture(), 0);
      ASSERT_EQ(v->StartVoiceReceive(m.viewerVoice), 0);
      ASSERT_EQ(v->StartVoicePlayout(m.viewerVoice), 0);
      ASSERT_EQ(v->StartVideoReceive(m.viewerVideo), 0);
    }
    // The pointer rests in the screen's corner, away from every cell: the
    // grid's name bar stays away from the pictures being read.
    ui::SetCursorPos(ui::GetSystemMetrics(ui::SM_CXSCREEN) - 1,
                     ui::GetSystemMetrics(ui::SM_CYSCREEN) - 1);
    ASSERT_TRUE(frame_.Create());
    meetingWindow_ = ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 40, 40,
                                        1640, 460, nullptr, 0, nullptr, ui::DefWindowProc);
    host_ = std::make_unique<MeetingWindow>(frame_);
    media_ = std::make_unique<EngineVideoMedia>(viewer_->GetInterface(), v);
    CUIVideoList::Clock clock{[this] { return now_; }, [] {}};
    grid_ = std::make_unique<CUIVideoList>(host_.get(), media_.get(), clock);
    host_->SetGrid(grid_.get());
    ASSERT_TRUE(grid_->Create(meetingWindow_));
    grid_->MoveWindow(gdi::RECT{20, 30, 1620, 430});
    grid_->OnMeetingStarted();
    for (int k = 1; k <= 3; ++k) {
      ASSERT_EQ(media_->Bind(k, grid_->m_hWnd, members_[k - 1].viewerVideo), 0);
      grid_->AssignVideo(k, members_[k - 1].account);
    }
    uitest::Drain();
  }

  void TearDown() override {
    if (!viewer_) return;
    frame_.ExitFullScreen(0);
    for (int k = 1; k <= 3; ++k) media_->Unbind(k);
    grid_.reset();
    if (meetingWindow_) ui::DestroyWindow(meetingWindow_);
    frame_.DestroyWindow();
    uitest::Drain();
  }

  void Step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      for (Member& m : members_) m.engine->Step();
      viewer_->Step();
    }
    uitest::Drain();
    ui::GetBackend().Flush();
  }

  gdi::Bitmap Screen() {
    auto file = uitest::TempPath("meeting-grid-screen.png");
    EXPECT_EQ(uitest::Run({"import", "-window", "root", file.string()}, {}), 0);
    gdi::Bitmap screen = uitest::LoadPng(file);
    std::filesystem::remove(file);
    return screen;
  }

  // The cell's place on the screen.
  gdi::RECT CellOnScreen(int cell) {
    gdi::RECT r = grid_->CellRect(cell);
    gdi::POINT topLeft{r.left, r.top};
    grid_->ClientToScreen(&topLeft);
    return gdi::RECT{topLeft.x, topLeft.y, topLeft.x + r.Width(), topLeft.y + r.Height()};
  }

  // The cell's picture on the screen: which member's card it shows (0: none).
  int ChannelShownIn(const gdi::Bitmap& screen, int cell) {
    gdi::Bitmap shown = screen.CloneRect(CellOnScreen(cell));
    auto number = ReadTestCardNumber(LumaOf(shown));
    if (!number) return 0;
    int best = 0;
    double bestDistance = 0;
    for (int channel = 1; channel <= 3; ++channel) {
      double d = DistanceFromCard(shown, channel, *number);
      if (best == 0 || d < bestDistance) {
        best = channel;
        bestDistance = d;
      }
    }
    return best;
  }

  // For a failed check: what the cell showed, with the whole screen saved
  // beside the test's other pictures (only evaluated when the check fails).
  std::string WhatTheScreenShowed(const gdi::Bitmap& screen, int cell, const std::string& stage) {
    const gdi::RECT r = CellOnScreen(cell);
    std::ostringstream text;
    text << "cell " << cell << " at (" << r.left << "," << r.top << ")-(" << r.right << ","
         << r.bottom << ") on the screen";
    gdi::Bitmap shown = screen.CloneRect(r);
    if (!shown.IsNull() && shown.Width() > 0 && shown.Height() > 0) {
      uint64_t sum[3] = {0, 0, 0};
      for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x) {
          const uint32_t p = shown.GetPixel(x, y);
          sum[0] += (p >> 16) & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += p & 0xFF;
        }
      const uint64_t n = uint64_t(shown.Width()) * uint64_t(shown.Height());
      char colour[16];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", unsigned(sum[0] / n),
                    unsigned(sum[1] / n), unsigned(sum[2] / n));
      const auto number = ReadTestCardNumber(LumaOf(shown));
      text << ", mean colour " << colour << ", "
           << (number ? "card frame " + std::to_string(*number) : std::string("no card number"));
    }
    // Another program's window over the cell hides the picture.
    for (const gdi::RECT& w : ui::GetBackend().ForeignWindowRects())
      if (!(w.right <= r.left || r.right <= w.left || w.bottom <= r.top || r.bottom <= w.top))
        text << "; another program's window covers (" << w.left << "," << w.top << ")-("
             << w.right << "," << w.bottom << ")";
    std::vector<uint8_t> png;
    const auto file = std::filesystem::path(QV_SHOT_DIR) / ("meeting-grid-" + stage + ".png");
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (gdi::EncodeImage(screen, gdi::ImageFormat::Png, 100, png) == gdi::CodecError::None &&
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size())))
      text << "; the screen is in " << file.string();
    else
      text << "; the screen could not be saved to " << file.string();
    return text.str();
  }

  std::map<std::string, int> Levels() {
    std::map<std::string, int> levels;
    for (Member& m : members_) {
      int level = 0;
      viewer_->GetWrapper()->VoiceSetting5(&level, m.viewerVoice);
      levels[m.account] = level;
    }
    return levels;
  }

  std::unique_ptr<Engine> viewer_;
  std::array<Member, 3> members_;
  CUIFullScreenFrame frame_;
  ui::HWND meetingWindow_ = nullptr;
  std::unique_ptr<MeetingWindow> host_;
  std::unique_ptr<EngineVideoMedia> media_;
  std::unique_ptr<CUIVideoList> grid_;
  uint64_t now_ = 1000000;
};

TEST_F(MeetingGridScreen, EachCellShowsItsMembersCardTheSpeakerIsSpotlightedAndFullScreenReturns) {
  Step(50);
  gdi::Bitmap screen = Screen();
  for (int cell = 1; cell <= 3; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    EXPECT_EQ(ChannelShownIn(screen, cell), members_[cell - 1].video)
        << WhatTheScreenShowed(screen, cell, "strip");
  }
  const gdi::RECT stripRect = grid_->CellRect(2);

  // Full screen from the menu: the grid is lent to the frame, speaker view.
  grid_->RunMenuCommand(CUIVideoList::kMenuFullScreen, 0, {});
  uitest::Drain();
  ASSERT_TRUE(frame_.IsFullScreen());
  EXPECT_EQ(ui::GetParent(grid_->m_hWnd), frame_.m_hWnd);
  EXPECT_TRUE(grid_->BigMode());
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 1);
  // The black mask over the screen fades out on its own timer.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !frame_.Mask().IsWindowVisible(); }));

  // Member 2 speaks: after the scores elect it and the spotlight's hold has
  // passed, its video is the large one.
  ASSERT_EQ(members_[1].engine->GetWrapper()->StartVoiceSend(members_[1].voice), 0);
  ActiveSpeakerScores scores;
  std::string speaker;
  for (int pass = 0; pass < 100 && speaker.empty(); ++pass) {
    Step(5);
    speaker = scores.Pass(Levels());
  }
  ASSERT_EQ(speaker, members_[1].account);
  now_ += CUIVideoList::kSpotlightHoldMs + 1;
  grid_->SetActiveSpeaker(speaker);
  uitest::Drain();
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 2);
  EXPECT_EQ(grid_->Spotlight(), members_[1].account);
  Step(30);
  screen = Screen();
  const gdi::RECT large = grid_->CellRect(2);
  EXPECT_GT(large.Width(), stripRect.Width());
  EXPECT_EQ(ChannelShownIn(screen, 2), members_[1].video)
      << "the large video; " << WhatTheScreenShowed(screen, 2, "full-screen");
  EXPECT_EQ(ChannelShownIn(screen, 1), members_[0].video)
      << "a thumbnail; " << WhatTheScreenShowed(screen, 1, "full-screen");

  // Escape leaves full screen: the grid is back in the meeting window's strip.
  ui::PostMessage(grid_->m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  uitest::Drain();
  EXPECT_FALSE(frame_.IsFullScreen());
  EXPECT_EQ(ui::GetParent(grid_->m_hWnd), meetingWindow_);
  EXPECT_FALSE(grid_->BigMode());
  EXPECT_TRUE(grid_->IsWindowVisible());
  uitest::Drain();
  const gdi::RECT client = grid_->GetClientRect();
  EXPECT_EQ(client.Width(), 1600);
  Step(30);
  screen = Screen();
  for (int cell = 1; cell <= 3; ++cell) {
    SCOPED_TRACE("back in the strip, cell " + std::to_string(cell));
    EXPECT_EQ(ChannelShownIn(screen, cell), members_[cell - 1].video)
        << WhatTheScreenShowed(screen, cell, "back-in-the-strip");
  }
}
