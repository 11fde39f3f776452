// Two people in one process, each with a call pane in a chat window over a
// real video call object, real peer-to-peer sessions on loopback and a media
// engine of their own; their requests travel through a wire that hands each
// stanza to the other side on its own thread. Used by the call window's
// tests and its benchmark (no test framework here).
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallLoopback.h"
#include "CallPaneSupport.h"
#include "P2PVideoImpl.h"
#include "callui/CallWindow.h"
#include "callui/VAInviteWnd.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"
#include "ui/Window.h"

namespace calltest {

// Every event of a video call object as one line.
class CallEvents : public p2p::P2PCallback {
 public:
  void OnInvite(bool, const im::UID& from, bool with_video) override {
    Add("invite " + from.UserName() + (with_video ? " video" : " voice"));
  }
  void OnCancel(bool) override { Add("cancel"); }
  void OnAnsweredElsewhere(bool) override { Add("answered-elsewhere"); }
  void OnAccept(bool, const im::UID& peer) override { Add("accept " + peer.UserName()); }
  void OnRefuse(bool, const im::UID& peer, std::u16string) override {
    Add("refuse " + peer.UserName());
  }
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool video, const im::UID& user) override {
    Add(std::string("failed ") + (video ? "video " : "voice ") + user.UserName());
  }
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID& from, std::string command,
                     const std::map<std::string, std::string>&) override {
    Add("command " + from.UserName() + " " + command);
  }
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID& peer, bool video, bool writable) override {
    if (writable) Add(std::string("connected ") + (video ? "video " : "voice ") + peer.UserName());
  }

  bool Has(const std::string& line) {
    return monitor_.Read([&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  bool WaitFor(const std::string& line) {
    return monitor_.WaitFor(
        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); },
        std::chrono::seconds(60));
  }
  std::vector<std::string> Lines() {
    return monitor_.Read([&] { return lines_; });
  }
  void Clear() {
    monitor_.Update([&] { lines_.clear(); });
  }

 private:
  void Add(std::string line) {
    monitor_.Update([&] { lines_.push_back(std::move(line)); });
  }
  testsupport::Monitor monitor_;
  std::vector<std::string> lines_;
};

// One person: the call object with its engine, and the chat window with
// the call pane and the incoming-call pop-up on the calling thread.
struct CallPerson : public IVAInvite {
  CallPerson(Wire* wire, const std::string& user, const std::string& peer, bool second,
             bool manual_clock, int x)
      : account(user + "@localhost"),
        peer_account(peer + "@localhost"),
        client(wire, user),
        engine(engine::CreateEngine([&] {
          engine::EngineOptions o = manual_clock ? engine::ManualClock(second ? 660 : 440)
                                                 : engine::EngineOptions{};
          return o;
        }())) {
    if (second) {
      voice_manager.SetChannelMaker(SecondSideChannels());
      video_manager.SetChannelMaker(SecondSideVideoChannels());
    }
    p2p::CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<p2p::P2PVideoImpl>(
        &client, [] { return true; }, media);
    call_ok = call->Run() == 0 && call->AddCallback(&events) == 0;

    chat = ui::CreateWindowEx(0, "", user, ui::WS_POPUP | ui::WS_VISIBLE, x, 0, 640, 560, nullptr,
                              0, nullptr, ui::DefWindowProc);
    callui::CallUiContext context;
    context.own_account = account;
    context.parties = [](const std::string& who) {
      return callui::CallParty{im::UID(who).UserName(), ""};
    };
    context.video = [this]() -> p2p::P2PVideo* { return call.get(); };
    context.engine = engine->GetInterface();
    context.wrapper = engine->GetWrapper();
    context.main_window = [this] { return chat; };
    pane = std::make_unique<CUIP2PVideoWnd>(&owner, context);
    popup = std::make_unique<CUIVAInvite>(context);
    windows_ok = pane->Create(chat) && popup->Create();
    if (windows_ok) {
      pane->SetWindowPos(nullptr, 0, 0, 640, 180, ui::SWP_NOZORDER);
      pane->ShowWindow(ui::SW_SHOW);
      popup->SetListener(this);
    }
  }
  ~CallPerson() {
    popup.reset();
    pane.reset();
    if (chat) ui::DestroyWindow(chat);
    call->RemoveCallback(&events);
    call.reset();
  }

  // The pop-up's answer: the chat window enters the call layout and the
  // call is accepted.
  void Accept(const std::string& who, bool video) override {
    pane->BeginCall(who, video);
    accepted = call->Accept() == 0;
  }
  void Refuse(const std::string&, bool) override { call->Refuse(u""); }
  void Ignore(const std::string&, bool) override {}

  // Both media links up.
  bool Connected() {
    const std::string peer = im::UID(peer_account).UserName();
    return events.Has("connected video " + peer) && events.Has("connected voice " + peer);
  }
  // Pictures the engine decoded from the peer so far.
  int DecodedFromPeer() {
    p2p::SessionTransport* transport = call->TransportOf(im::UID(peer_account));
    return transport ? engine->DecodedFrameCount(transport->GetChannel()) : 0;
  }
  // The chat window as it is on screen.
  std::optional<gdi::Bitmap> Screen() { return ui::CaptureWindowSurface(chat); }
  // Whether the pane shows a picture in a rectangle of its picture area: a
  // few points inside it that are not black (the area itself is black).
  bool ShowsPictureAt(const gdi::RECT& r) {
    std::optional<gdi::Bitmap> shown = Screen();
    if (!shown || r.IsEmpty()) return false;
    const gdi::RECT area = pane->PictureArea()->GetWindowRect();
    const gdi::RECT window = pane->GetWindowRect();
    const int dx = area.left - window.left, dy = area.top - window.top;
    int lit = 0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const int x = dx + r.left + r.Width() * i / 4, y = dy + r.top + r.Height() * j / 4;
        if (x >= 0 && y >= 0 && x < shown->Width() && y < shown->Height() &&
            (shown->GetPixel(x, y) & 0xFFFFFF) != 0)
          ++lit;
      }
    return lit >= 5;
  }
  bool ShowsBothPictures() {
    return ShowsPictureAt(pane->PictureArea()->peer_rect()) &&
           ShowsPictureAt(pane->PictureArea()->own_rect());
  }

  std::string account, peer_account;
  WiredClient client;
  std::unique_ptr<engine::Engine> engine;
  network::session::VoiceSessionManager voice_manager;
  network::session::VideoSessionManager video_manager;
  network::session::SessionManagerHandle voice_handle{&voice_manager};
  network::session::SessionManagerHandle video_handle{&video_manager};
  CallEvents events;
  std::unique_ptr<p2p::P2PVideoImpl> call;
  bool call_ok = false;
  RecordingOwner owner;
  ui::HWND chat = nullptr;
  std::unique_ptr<CUIP2PVideoWnd> pane;
  std::unique_ptr<CUIVAInvite> popup;
  bool windows_ok = false;
  bool accepted = false;
};

// The network layer on loopback only, for one test or benchmark run.
inline bool StartLoopbackNetwork() {
  network::base::BaseSingletonAllocator::SetAdapterProvider([] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"qv-test", "127.0.0.1", "", false}});
  });
  if (!network::session::InitializeNetwork()) return false;
  network::transport::UpnpSettings quiet;
  quiet.adapters = [] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"wan", "198.51.100.9", "198.51.100.1", false}});
  };
  network::transport::TransportContext::SetUpnpSettings(quiet);
  network::session::SetLocalJID("10001@localhost/pc");
  return true;
}

// Alice and Bob, wired to each other.
struct TwoPeople {
  explicit TwoPeople(bool manual_clock)
      : alice(std::make_unique<CallPerson>(&wire, "10001", "20002", false, manual_clock, 0)),
        bob(std::make_unique<CallPerson>(&wire, "20002", "10001", true, manual_clock, 660)) {
    alice->client.Connect(bob->call.get());
    bob->client.Connect(alice->call.get());
  }
  ~TwoPeople() {
    alice->client.Connect(nullptr);
    bob->client.Connect(nullptr);
    wire.Drain();
    alice.reset();
    bob.reset();
  }
  bool Ready() { return alice->call_ok && bob->call_ok && alice->windows_ok && bob->windows_ok; }

  Wire wire;
  std::unique_ptr<CallPerson> alice, bob;
};

}  // namespace calltest
