// The call windows inside the chat host: a conversation's call pane and the
// host's incoming-call pop-up come from the call windows' maker; the host's
// calls drive them, and the pane's hang-up and video buttons and the
// pop-up's answer reach the host's calls. The IM library's video call
// object is a scripted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "CallPaneSupport.h"
#include "FakeCallObjects.h"
#include "QuietContactHost.h"
#include "callui/ChatCallUi.h"
#include "callui/VAInviteWnd.h"
#include "chat/ChatCalls.h"
#include "chat/ChatContainerWnd.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Window.h"

namespace {

// Runs a real CUIChatContainerWnd on top of a FakeVideo, so no peer or network takes part. SetUp
// registers the maker and fills the ChatContext before the host exists. Requests from the windows
// travel through the host's calls to video_, and WaitForRequest gathers them as text lines in
// seen_. The other direction is played by the tests, which call OnInvite, OnAccept and OnConnected
// on the host's calls as if the call object had reported them. The windows react through messages,
// so results are awaited by pumping rather than read at once.
constexpr int64_t kNow = 1780315200;

class ChatCallUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument replaces a value already in the environment, so whatever looks up
    // XDG_DATA_HOME during the test finds the temporary directory and not the user's own data.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                                 ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr,
                                 0));
    // This has to come before the host and its conversations are created, since their pane and
    // pop-up are built by the maker. The lambda captures the fixture, which is why TearDown puts
    // an empty maker in its place.
    SetChatCallUiMaker(callui::MakeChatCallUiMaker([this] {
      callui::CallUiContext context;
      context.own_account = "alice@localhost";
      context.parties = [](const std::string& account) { return callui::CallParty{account, ""}; };
      context.video = [this]() -> p2p::P2PVideo* { return &video_; };
      context.main_window = [this] { return parent_.m_hWnd; };
      return context;
    }));
    context_.contacts = &cache_;
    context_.now = [] { return kNow; };
    context_.selfAccount = [] { return std::string("alice@localhost"); };
    context_.isLoggedIn = [] { return true; };
    context_.isInMeeting = [] { return false; };
    // The same object as in the maker's context above: requests made by the windows and by the
    // host's calls end up in one list.
    context_.acquireCallVideo = [this]() -> p2p::P2PVideo* { return &video_; };
    context_.releaseCallVideo = [] {};
    context_.inform = [this](const std::string& text) { informed_.push_back(text); };
    context_.askYesNo = [](const std::string&) { return true; };
    host_ = std::make_unique<CUIChatContainerWnd>(context_);
    ASSERT_TRUE(host_->Create(parent_.m_hWnd, gdi::RECT{0, 0, 800, 700}));
    host_->ShowWindow(ui::SW_SHOW);
  }
  void TearDown() override {
    // The host goes first, while the maker, its parent window and the context it was built with
    // still exist. The closing Pump serves messages the destroyed windows left in the queue.
    host_.reset();
    SetChatCallUiMaker({});
    parent_.DestroyWindow();
    calltest::Pump();
  }
  // Serves the windows until the scripted call object saw `line`.
  bool WaitForRequest(const std::string& line) {
    // Lines taken while waiting for another one stay in seen_, so a later wait still finds them.
    // It follows that a line from earlier in the test satisfies the wait at once, and that success
    // says nothing about the order of requests. The limit is tested after the search, so a line
    // arriving with the last pump still counts.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      for (const std::string& l : video_.Take()) {
        seen_.push_back(l);
      }
      if (std::find(seen_.begin(), seen_.end(), line) != seen_.end()) return true;
      if (std::chrono::steady_clock::now() > limit) return false;
      calltest::Pump();
      ui::WaitMessageFor(std::chrono::milliseconds(5));
    }
  }
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      calltest::Pump();
      ui::WaitMessageFor(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The window's own visible flag (its conversation may be behind another).
  static bool Shown(HWND window) {
    return (ui::GetWindowLongPtr(window, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0;
  }
  static void Click(HWND button) {
    // A failed ASSERT here leaves only Click, not the test that called it. Down and up are sent,
    // so both are handled before Pump serves what they posted.
    ASSERT_NE(button, nullptr);
    ui::SendMessage(button, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
    ui::SendMessage(button, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
    calltest::Pump();
  }

  testsupport::TempDir data_{"qv-chat-call-ui"};
  // Order matters from here: cache_ is built on contact_host_, and members are destroyed in
  // reverse, so host_ at the end goes before the video object, context and cache it was given
  // pointers to.
  QuietContactHost contact_host_{kNow};
  CContactMgr cache_{contact_host_, std::chrono::milliseconds(1)};
  ChatContext context_;
  CWnd parent_;
  calltest::FakeVideo video_;
  std::vector<std::string> seen_, informed_;
  std::unique_ptr<CUIChatContainerWnd> host_;
};

TEST_F(ChatCallUiTest, AConversationsCallPaneFollowsTheHostsCallAndHangsItUp) {
  CUIChatWnd* chat = host_->CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  ASSERT_NE(chat, nullptr);
  IChatCallPane* pane = chat->CallPane();
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->Window(), nullptr);
  // IChatCallPane is only the host's view of the pane; the concrete window is needed to reach
  // Peer, InCall and the toolbar's buttons.
  auto* window = dynamic_cast<CUIP2PVideoWnd*>(CWnd::FromHandle(pane->Window()));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Shown(pane->Window()));

  ASSERT_TRUE(host_->Calls().StartCall("bob@localhost", false));
  ASSERT_TRUE(WaitForRequest("Invite bob@localhost voice"));
  EXPECT_TRUE(PumpUntil([&] { return Shown(pane->Window()); }));
  EXPECT_EQ(window->Peer(), "bob@localhost");

  // Bob answers and the voice link comes up: the pane's clock runs.
  host_->Calls().OnAccept(true, im::UID("bob@localhost"));
  host_->Calls().OnConnected(im::UID("bob@localhost"), false, true);
  ASSERT_TRUE(PumpUntil([&] { return window->InCall(); }));

  // The video button asks through the host's calls.
  Click(window->Toolbar().GetDlgItem(CUIVideoTool::kVideo));
  ASSERT_TRUE(WaitForRequest("SendCommand bob@localhost cmd_video_on_ask"));
  // The wait alone would also pass with duplicates; the count shows that one click had produced a
  // single request by then.
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "SendCommand bob@localhost cmd_video_on_ask"), 1);

  // Hanging up in the pane ends the host's call and leaves the call layout.
  Click(window->Toolbar().GetDlgItem(CUIVideoTool::kHangUp));
  ASSERT_TRUE(PumpUntil([&] { return !host_->Calls().IsInCall(); }));
  EXPECT_FALSE(Shown(pane->Window()));
  EXPECT_FALSE(window->InCall());
}

TEST_F(ChatCallUiTest, TheHostsPopupAnnouncesACallAndItsAnswerReachesTheCalls) {
  ASSERT_NE(host_->CallPopup(), nullptr);
  host_->Calls().OnInvite(true, im::UID("carol@localhost"), true);
  ASSERT_TRUE(PumpUntil([&] { return host_->CallPopup()->IsShown(); }));
  HWND popup = nullptr;
  // The pop-up is looked up among the top-level windows by its type, because the test needs its
  // buttons. The visibility check skips a CUIVAInvite that exists but is hidden.
  for (HWND h : ui::GetTopLevelWindows()) {
    if (auto* w = dynamic_cast<CUIVAInvite*>(CWnd::FromHandle(h))) {
      if (w->IsWindowVisible()) popup = h;
    }
  }
  ASSERT_NE(popup, nullptr);
  auto* invite = dynamic_cast<CUIVAInvite*>(CWnd::FromHandle(popup));
  EXPECT_EQ(invite->Caller(), "carol@localhost");
  EXPECT_TRUE(invite->Video());
  Click(invite->GetDlgItem(CUIVAInvite::kAccept));
  EXPECT_FALSE(host_->CallPopup()->IsShown());
  ASSERT_TRUE(WaitForRequest("Accept"));
  // The answered call has its conversation in the call layout.
  CUIChatWnd* chat = host_->FindChat("carol@localhost");
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(chat->CallPane(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return Shown(chat->CallPane()->Window()); }));
  host_->Calls().EndCall();
  calltest::Pump();
}

}  // namespace
