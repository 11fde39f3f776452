// Calls from the chat host of this process (the real IM library and media
// engine, 10001) to client-driver processes (10002, 10003) through Prosody:
// a voice call placed from the chat window's button is answered by the
// peer, connects and is hung up here; the peer refuses one; a peer in
// another call answers busy; a call that comes in during a meeting is
// answered busy; a call that comes in is answered through the pop-up and
// hung up by its caller.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ChatCallUi.h"
#include "ImSession.h"
#include "callui/CallWindow.h"
#include "callui/VAInviteWnd.h"
#include "chat/ChatCallWindows.h"
#include "chat/ChatContainerWnd.h"
#include "chat/ChatWnd.h"
#include "media/EngineHost.h"
#include "p2p/P2P.h"
#include "skin/SkinFile.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

// Serves the UI thread's queue until done() holds; the deadline only
// bounds a hang.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(20));
  }
  return true;
}

// What the call's windows were told, as lines (UI thread).
struct CallUiLog {
  std::vector<std::string> lines;
  int connected = 0;
  bool popupShown = false;
  std::string caller;
};

class RecordingPane : public IChatCallPane {
 public:
  RecordingPane(CWnd& chat, CallUiLog& log) : log_(log) {
    wnd_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(20, 20, 20)), "call", ui::WS_CHILD,
                  gdi::RECT{0, 0, 10, 10}, chat.m_hWnd, 0);
  }
  HWND Window() const override { return wnd_.m_hWnd; }
  void BeginCall(const std::string& peer, bool video) override {
    log_.lines.push_back("begin " + peer + (video ? " video" : " voice"));
  }
  void ResetCallUi() override { log_.lines.push_back("reset"); }
  void SetStatusText(const std::string& text) override { log_.lines.push_back("status " + text); }
  void OnCallConnected() override { ++log_.connected; }
  void ShowVideoMode(bool) override {}
  void EnableVideoToggle(bool) override {}
  void SetVideoToggleState(bool) override {}
  void UpdateRemoteVideo() override {}
  void SetPartnerPortrait(bool) override {}
  void OnPeerRotate(const std::string&) override {}
  void OnPeerInactive(const std::string&) override {}

 private:
  CallUiLog& log_;
  CWnd wnd_;
};

class RecordingPopup : public IChatCallPopup {
 public:
  explicit RecordingPopup(CallUiLog& log) : log_(log) {}
  HWND Window() const override { return nullptr; }
  void SetCaller(const std::string& account, bool) override { log_.caller = account; }
  void LayoutText(CWnd*) override { log_.popupShown = true; }
  void Hide() override { log_.popupShown = false; }
  bool IsShown() const override { return log_.popupShown; }

 private:
  CallUiLog& log_;
};

class ChatCallRoad : public ::testing::Test {
 protected:
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.extra_modules = {"quorvane_auth", "quorvane_calls"};
    return options;
  }

  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    for (const char* user : {"10001", "10002", "10003"}) server_.CreateAccount(user, Digest(user));
    // The calls of this process carry their media through a real engine.
    p2p::SetCallMediaEngine(engine_->GetInterface(), engine_->GetWrapper());
    root_ = chattest::StartLibrary(server_);
    ASSERT_NE(root_, nullptr);
    ASSERT_EQ(chattest::LogIn(root_, gate_, alice_, Digest("10001")), 0);
    bob_ = Driver("10002");
    carol_ = Driver("10003");

    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    SetChatCallUiMaker({[this](CWnd& chat) { return std::make_unique<RecordingPane>(chat, ui_); },
                        [this](CWnd&, IVAInvite&) { return std::make_unique<RecordingPopup>(ui_); }});
    ASSERT_TRUE(main_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(240, 240, 240)), "main",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr, 0));
    MakeHost();
  }

  void MakeHost() {
    ChatContext context;
    context.selfAccount = [this] { return alice_; };
    context.isInMeeting = [this] { return meeting_; };
    context.inform = [this](const std::string& text) { informed_.push_back(text); };
    context.acquireCallVideo = [this]() -> p2p::P2PVideo* {
      p2p::P2PManager* manager = root_->GetP2PManager();
      p2p::P2PVideo* video = manager ? manager->GetP2PVideo() : nullptr;
      if (manager && !video) root_->Release();
      return video;
    };
    context.releaseCallVideo = [this] { root_->Release(); };
    host_ = std::make_unique<CUIChatContainerWnd>(std::move(context));
    ASSERT_TRUE(host_->Create(main_.m_hWnd, gdi::RECT{0, 0, 800, 700}));
    p2p::P2PManager* manager = root_->GetP2PManager();
    ASSERT_NE(manager, nullptr);
    manager->GetP2PVoice()->AddCallback(&host_->Calls());
    manager->GetP2PVideo()->AddCallback(&host_->Calls());
    root_->Release();
  }

  // The host goes after its calls left the library.
  void DropHost() {
    if (root_ != nullptr && host_) {
      if (p2p::P2PManager* manager = root_->GetP2PManager()) {
        manager->GetP2PVoice()->RemoveCallback(&host_->Calls());
        manager->GetP2PVideo()->RemoveCallback(&host_->Calls());
        root_->Release();
      }
    }
    host_.reset();
  }

  void TearDown() override {
    DropHost();
    SetChatCallUiMaker({});
    for (auto* driver : {&bob_, &carol_})
      if (*driver) (*driver)->Finish();
    if (root_ != nullptr) root_->Release();
    im::ManagerBase::DeleteInstance();
  }

  std::unique_ptr<testsupport::ClientDriver> Driver(const std::string& user) {
    auto driver = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / user, {}});
    EXPECT_EQ(driver->Command(chattest::DriverConnect(server_, gate_)), "ok") << driver->Transcript();
    EXPECT_EQ(driver->Command("login " + user + " " + Digest(user)), "ok") << driver->Transcript();
    return driver;
  }

  // A driver command whose answer needs this process's UI thread: it runs
  // on a thread of its own while the queue is served.
  std::string Await(testsupport::ClientDriver& driver, const std::string& command) {
    auto reply = std::async(std::launch::async, [&] { return driver.Command(command); });
    EXPECT_TRUE(PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return reply.get();
  }
  void Expect(testsupport::ClientDriver& driver, const std::string& event) {
    EXPECT_EQ(Await(driver, "expect-event " + event), "ok " + event) << driver.Transcript();
  }

  CUIChatWnd* Open(const std::string& key) {
    host_->ShowWindow(ui::SW_SHOW);
    return host_->OpenChat(ChatTargetContact, key, key) ? host_->FindChat(key) : nullptr;
  }
  // The chat page shows `text` (the notices reach it by the window's timer).
  static bool Shows(CUIChatWnd* chat, const std::string& text) {
    return PumpUntil([&] {
      chat->FlushQueues();
      web::HtmlView* view = chat->View().View();
      return view && view->Text().find(text) != std::string::npos;
    });
  }

  testsupport::TempDir dir_{"qv-chat-call-road"};
  testsupport::ProsodyServer server_{Options()};
  testsupport::ChallengeGate gate_{server_.c2s_port()};
  std::unique_ptr<engine::Engine> engine_ = engine::CreateEngine();
  im::ManagerBase* root_ = nullptr;
  const std::string alice_ = "10001@" + server_.domain();
  const std::string bob = "10002@" + server_.domain();
  const std::string carol = "10003@" + server_.domain();
  std::unique_ptr<testsupport::ClientDriver> bob_, carol_;
  CWnd main_;
  CallUiLog ui_;
  bool meeting_ = false;
  std::vector<std::string> informed_;
  std::unique_ptr<CUIChatContainerWnd> host_;
};

TEST_F(ChatCallRoad, AVoiceCallFromTheChatWindowIsAnsweredConnectsAndIsHungUp) {
  CUIChatWnd* chat = Open(bob);
  ASSERT_NE(chat, nullptr);
  chat->OnVoiceClick(bob);  // the header's voice button
  EXPECT_TRUE(chat->InCallMode());
  EXPECT_TRUE(host_->Calls().IsInCall());
  Expect(*bob_, "video-invite " + alice_ + " voice");
  ASSERT_EQ(bob_->Command("video-accept"), "ok");
  ASSERT_TRUE(PumpUntil([&] { return ui_.connected == 1; }));
  Expect(*bob_, "video-connected " + alice_ + " voice");
  EXPECT_EQ(ui_.lines.front(), "begin " + bob + " voice");

  host_->Calls().EndCall();  // the call pane's hang-up
  Expect(*bob_, "video-failed " + alice_);
  EXPECT_FALSE(chat->InCallMode());
  EXPECT_FALSE(host_->Calls().IsInCall());
  EXPECT_EQ(host_->Calls().MediaState(), 0);
  EXPECT_TRUE(Shows(chat, "通话结束，持续时间00:"));
}

TEST_F(ChatCallRoad, ARefusalAndABusyPeerEndTheCallWithTheirNotices) {
  CUIChatWnd* chat = Open(bob);
  ASSERT_NE(chat, nullptr);
  chat->OnVoiceClick(bob);
  Expect(*bob_, "video-invite " + alice_ + " voice");
  ASSERT_EQ(bob_->Command("video-refuse"), "ok");
  EXPECT_TRUE(Shows(chat, "对方拒绝了您的呼叫."));
  ASSERT_TRUE(PumpUntil([&] { return !host_->Calls().IsInCall(); }));
  EXPECT_FALSE(chat->InCallMode());

  // Bob's line rings with Carol's call: ours finds him busy.
  ASSERT_EQ(carol_->Command("video-invite " + bob + " voice"), "ok");
  Expect(*bob_, "video-invite " + carol + " voice");
  chat->OnVideoClick(bob);
  EXPECT_TRUE(Shows(chat, "对方正忙，无法接听您的呼叫，请稍后重试."));
  ASSERT_TRUE(PumpUntil([&] { return !host_->Calls().IsInCall(); }));
  EXPECT_EQ(host_->Calls().MediaState(), 0);
}

TEST_F(ChatCallRoad, ACallComingInDuringAMeetingIsAnsweredBusy) {
  meeting_ = true;
  ASSERT_EQ(bob_->Command("video-invite " + alice_ + " video"), "ok");
  Expect(*bob_, "video-refuse " + alice_ + " busy");
  EXPECT_FALSE(ui_.popupShown);
  EXPECT_FALSE(host_->Calls().IsInCall());
  EXPECT_EQ(host_->Calls().MediaState(), 1);
}

TEST_F(ChatCallRoad, ACallComingInIsAnsweredThroughThePopupAndEndedByItsCaller) {
  ASSERT_EQ(bob_->Command("video-invite " + alice_ + " voice"), "ok");
  ASSERT_TRUE(PumpUntil([&] { return ui_.popupShown; }));
  EXPECT_EQ(ui_.caller, bob);
  EXPECT_EQ(host_->Calls().MediaState(), 2);
  host_->Calls().Accept(bob, false);  // the pop-up's answer button
  CUIChatWnd* chat = host_->FindChat(bob);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(host_->IsChatVisible(bob));
  EXPECT_TRUE(chat->InCallMode());
  Expect(*bob_, "video-accept " + alice_);
  ASSERT_TRUE(PumpUntil([&] { return ui_.connected == 1; }));
  ASSERT_EQ(bob_->Command("video-hangup"), "ok");
  EXPECT_TRUE(Shows(chat, "通话结束，持续时间00:"));
  ASSERT_TRUE(PumpUntil([&] { return !host_->Calls().IsInCall(); }));
  EXPECT_FALSE(chat->InCallMode());
}

// The program's own call windows: the pop-up's answer button takes the call,
// the conversation's call pane shows it, the caller's hang-up ends it.
TEST_F(ChatCallRoad, TheProgramsPopupAnswersAndItsPaneShowsTheCall) {
  DropHost();  // made again with the call UI's windows
  callui::CallUiContext call;
  call.own_account = alice_;
  call.parties = [](const std::string& account) { return callui::CallParty{account, ""}; };
  call.video = [this]() -> p2p::P2PVideo* {
    p2p::P2PManager* manager = root_->GetP2PManager();
    if (manager == nullptr) return nullptr;
    root_->Release();
    return manager->GetP2PVideo();
  };
  call.skin_dir = LibUIDK::CUIMgr::GetUIResourcePath();
  InstallChatCallUi(call);
  MakeHost();

  ASSERT_EQ(bob_->Command("video-invite " + alice_ + " voice"), "ok");
  IChatCallPopup* popup = host_->CallPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return popup->IsShown(); }));
  auto* window = dynamic_cast<CUIVAInvite*>(CWnd::FromHandle(popup->Window()));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caller(), bob);
  EXPECT_NE(window->Text().find("语音呼叫."), std::string::npos) << window->Text();
  ui::SendMessage(popup->Window(), ui::WM_COMMAND, CUIVAInvite::kAccept, 0);
  EXPECT_FALSE(popup->IsShown());
  CUIChatWnd* chat = host_->FindChat(bob);
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(chat->CallPane(), nullptr);
  EXPECT_TRUE(ui::IsWindowVisible(chat->CallPane()->Window()));
  // Until the media comes up (reported on this thread's queue, not served
  // yet) the pane says it connects.
  auto* pane = dynamic_cast<CUIP2PVideoWnd*>(CWnd::FromHandle(chat->CallPane()->Window()));
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->PictureArea(), nullptr);
  EXPECT_EQ(pane->PictureArea()->status_text(), "正在连接");
  Expect(*bob_, "video-accept " + alice_);
  Expect(*bob_, "video-connected " + alice_ + " voice");
  // Our side connects with its own voice session, which may come up after
  // Bob's: the call's length is told only for a connected call.
  ASSERT_TRUE(PumpUntil([&] { return pane->InCall(); }));
  EXPECT_EQ(pane->PictureArea()->status_text(), "正在通话");
  ASSERT_EQ(bob_->Command("video-hangup"), "ok");
  EXPECT_TRUE(Shows(chat, "通话结束，持续时间00:"));
  ASSERT_TRUE(PumpUntil([&] { return !host_->Calls().IsInCall(); }));
  EXPECT_FALSE(ui::IsWindowVisible(chat->CallPane()->Window()));
}

}  // namespace
