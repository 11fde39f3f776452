// A video call between two people through the program's call windows: Alice
// calls, Bob's pop-up announces it and he answers, both panes show the
// peer's test card large and their own small, Bob switches his video off
// and on while Alice's picture keeps coming, Alice goes full screen, and she
// hangs up. Real call objects, peer-to-peer sessions on loopback and media
// engines on manual clocks; the windows on this (the UI) thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "TwoCallWindows.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"

namespace {

using calltest::CallPerson;
using calltest::Pump;
using calltest::TwoPeople;

class CallWindowCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    ASSERT_TRUE(calltest::StartLoopbackNetwork());
    people_ = std::make_unique<TwoPeople>(true);
    ASSERT_TRUE(people_->Ready());
  }
  void TearDown() override {
    if (HasFailure()) {
      for (auto* p : {people_->alice.get(), people_->bob.get()})
        for (const std::string& line : p->events.Lines()) std::cerr << p->account << ": " << line << "\n";
    }
    people_.reset();
    Pump();
    network::session::ShutdownNetwork();
  }
  // Steps both engines and serves the windows until done() holds; false
  // after a minute (a hang, not a speed check).
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      people_->alice->engine->Step();
      people_->bob->engine->Step();
      Pump();
      ui::WaitMessageFor(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Shot(CallPerson& p, const std::string& name) {
    std::optional<gdi::Bitmap> shown = p.Screen();
    if (!shown) return;
    std::vector<uint8_t> png;
    if (gdi::EncodeImage(*shown, gdi::ImageFormat::Png, 100, png) != gdi::CodecError::None) return;
    std::filesystem::create_directories(QV_SHOT_DIR);
    std::ofstream(std::string(QV_SHOT_DIR) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  std::unique_ptr<TwoPeople> people_;
};

TEST_F(CallWindowCallTest, BothWindowsShowEachOthersPictureUntilTheHangUp) {
  CallPerson& alice = *people_->alice;
  CallPerson& bob = *people_->bob;
  const im::UID bob_id(bob.account);

  // Alice calls; her pane shows the calling layout.
  ASSERT_EQ(alice.call->Invite(bob_id, true, ""), 0);
  alice.pane->BeginCall(bob.account, true);
  ASSERT_TRUE(bob.events.WaitFor("invite 10001 video"));
  // Bob's pop-up; he answers.
  bob.popup->SetCaller(alice.account, true);
  bob.popup->LayoutText(bob.chat);
  ASSERT_TRUE(bob.popup->IsWindowVisible());
  EXPECT_EQ(bob.popup->Text(), "10001 视频呼叫.");
  HWND answer = bob.popup->GetDlgItem(CUIVAInvite::kAccept);
  ui::SendMessage(answer, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
  ui::SendMessage(answer, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
  EXPECT_FALSE(bob.popup->IsWindowVisible());
  ASSERT_TRUE(bob.accepted);
  ASSERT_TRUE(alice.events.WaitFor("accept 20002"));
  ASSERT_TRUE(RunUntil([&] { return alice.Connected() && bob.Connected(); }));

  // Connected: both enter video mode with their cameras.
  for (CallPerson* p : {&alice, &bob}) {
    p->pane->OnCallConnected();
    EXPECT_TRUE(p->pane->EnterVideoMode());
    EXPECT_EQ(p->pane->PictureArea()->status_text(), "正在通话");
    p->pane->SetWindowPos(nullptr, 0, 0, 640, 400, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
  }
  ASSERT_TRUE(alice.events.WaitFor("command 20002 cmd_video_on"));
  ASSERT_TRUE(bob.events.WaitFor("command 10001 cmd_video_on"));
  ASSERT_TRUE(RunUntil([&] { return alice.ShowsBothPictures() && bob.ShowsBothPictures(); }));
  Shot(alice, "call-alice-video");
  Shot(bob, "call-bob-video");
  EXPECT_TRUE(RunUntil([&] { return !alice.pane->Toolbar().TimeText().empty(); }));

  // Bob's own video off: his camera and sending stop, Alice's picture keeps
  // coming to him, and Alice is told.
  HWND bob_video = bob.pane->Toolbar().GetDlgItem(CUIVideoTool::kVideo);
  ui::SendMessage(bob_video, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
  ui::SendMessage(bob_video, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
  Pump();
  EXPECT_EQ(bob.pane->Toolbar().GetToggleState(), 1);
  ASSERT_TRUE(alice.events.WaitFor("command 20002 cmd_video_off"));
  alice.pane->OnPeerVideoOff();
  const int from_alice = bob.DecodedFromPeer();
  ASSERT_TRUE(RunUntil([&] { return bob.DecodedFromPeer() >= from_alice + 10; }));
  EXPECT_TRUE(bob.ShowsPictureAt(bob.pane->PictureArea()->peer_rect()));
  const int from_bob = alice.DecodedFromPeer();

  // And on again, once the button's guard lets a new second's click through.
  alice.events.Clear();
  HWND again = bob.pane->Toolbar().GetDlgItem(CUIVideoTool::kVideo);
  ASSERT_TRUE(RunUntil([&] {
    ui::SendMessage(again, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
    ui::SendMessage(again, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
    Pump();
    return bob.pane->Toolbar().GetToggleState() == 0;
  }));
  ASSERT_TRUE(alice.events.WaitFor("command 20002 cmd_video_on"));
  alice.pane->AttachVideos();
  ASSERT_TRUE(RunUntil([&] { return alice.DecodedFromPeer() >= from_bob + 10; }));
  ASSERT_TRUE(RunUntil([&] { return alice.ShowsBothPictures(); }));

  // Full screen: Alice's pane covers the screen with Bob's picture.
  alice.pane->SetFullScreen(true);
  ASSERT_TRUE(alice.pane->IsFullScreen());
  const gdi::RECT large = alice.pane->PictureArea()->peer_rect();
  EXPECT_EQ(large.Width(), ui::GetSystemMetrics(ui::SM_CXSCREEN));
  alice.pane->SetFullScreen(false);
  EXPECT_FALSE(alice.pane->IsFullScreen());
  ASSERT_TRUE(RunUntil([&] { return alice.ShowsBothPictures(); }));

  // Alice hangs up.
  HWND hang_up = alice.pane->Toolbar().GetDlgItem(CUIVideoTool::kHangUp);
  ui::SendMessage(hang_up, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
  ui::SendMessage(hang_up, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
  Pump();
  ASSERT_EQ(alice.owner.hang_ups, 1);
  ASSERT_EQ(alice.call->LeaveVideo(), 0);
  alice.pane->ResetCallUi();
  ASSERT_TRUE(bob.events.WaitFor("failed video 10001"));
  bob.pane->ResetCallUi();
  Pump();
  EXPECT_FALSE(alice.pane->InCall());
  EXPECT_FALSE(bob.pane->InCall());
  EXPECT_EQ(alice.pane->Toolbar().TimeText(), "");
  Shot(alice, "call-alice-ended");
  Shot(bob, "call-bob-ended");
}

}  // namespace
