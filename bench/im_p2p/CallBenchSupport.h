// What the call benches share: two voice call objects of one process wired
// together (requests over an in-process wire, media over real peer-to-peer
// sessions on loopback, engines on manual clocks), their events, and the
// network layer set up for loopback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "CallLoopback.h"
#include "P2PVoiceImpl.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "network/session/SessionEntry.h"

namespace callbench {

using Clock = std::chrono::steady_clock;
// Upper limit of each wait: a call that never connects makes Wait return false after a minute
// instead of blocking the bench. The video bench's stepping loop measures the same limit from its
// invitation.
constexpr auto kHangBound = std::chrono::seconds(60);

// Counts both sides' "connected" events.
class Connected : public p2p::P2PCallback {
 public:
  void OnInvite(bool, const im::UID&, bool) override {
    std::lock_guard lock(mutex_);
    ++invites_;
    changed_.notify_all();
  }
  // An event with writable false wakes the waiters but is not counted. Counts are not reset
  // between calls, so a bench reusing a pair notes the count first and waits for more: with 4
  // connects so far, it waits for connected() > 4.
  void OnConnected(const im::UID&, bool, bool writable) override {
    std::lock_guard lock(mutex_);
    if (writable) ++connected_;
    changed_.notify_all();
  }
  // The condition is tested before sleeping, so an event that came before the call is not missed.
  // `done` runs with mutex_ held.
  template <class P>
  bool Wait(P done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangBound, done);
  }
  // These getters take no lock because Wait's conditions call them while mutex_ is already held,
  // and a std::mutex cannot be locked twice by one thread.
  bool invited() const { return invites_ > 0; }
  int invites() const { return invites_; }
  bool accepted() const { return accepted_; }
  int connected() const { return connected_; }
  int failed() const { return failed_; }
  void OnCancel(bool) override {}
  void OnAnsweredElsewhere(bool) override {}
  void OnAccept(bool, const im::UID&) override {
    std::lock_guard lock(mutex_);
    accepted_ = true;
    changed_.notify_all();
  }
  void OnRefuse(bool, const im::UID&, std::u16string) override {}
  void OnAddUser(bool, const im::UID&) override {}
  // Also marks the end of a call: the fifty-cycle bench waits for the callee's count to rise after
  // the caller's Hangup before it drains the wire.
  void OnConnectFailed(bool, const im::UID&) override {
    std::lock_guard lock(mutex_);
    ++failed_;
    changed_.notify_all();
  }
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID&, std::string,
                     const std::map<std::string, std::string>&) override {}
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int invites_ = 0;
  bool accepted_ = false;
  int connected_ = 0;
  int failed_ = 0;
};

// One end of a voice call. The caller builds both sides first, then points each client at the
// other's call object.
struct Side {
  Side(calltest::Wire* wire, const std::string& user, bool second)
      : client(wire, user), engine(engine::CreateEngine(engine::ManualClock())) {
    if (second) manager.SetChannelMaker(calltest::SecondSideChannels());
    p2p::CallMedia media;
    media.voice_sessions = &handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<p2p::P2PVoiceImpl>(
        p2p::kVoiceProfile, &client, [] { return true; }, media);
    call->Run();
    call->AddCallback(&events);
  }
  // The body runs before the members are destroyed, so call and events both still exist when the
  // callback is removed.
  ~Side() {
    client.Connect(nullptr);
    call->RemoveCallback(&events);
  }
  calltest::WiredClient client;
  std::unique_ptr<engine::Engine> engine;
  network::session::VoiceSessionManager manager;
  network::session::SessionManagerHandle handle{&manager};
  Connected events;
  // Declared last, hence destroyed first: it was given raw pointers to the client, engine, handle
  // and events above.
  std::unique_ptr<p2p::P2PVoiceImpl> call;
};

// Sets process-wide state; each bench calls it once before its loop and ShutdownNetwork after it.
inline void StartNetwork() {
  network::base::BaseSingletonAllocator::SetAdapterProvider([] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"qv-bench", "127.0.0.1", "", false}});
  });
  network::session::InitializeNetwork();
  network::transport::UpnpSettings quiet;
  // UPnP gets its own adapter list, with addresses from a block reserved for documentation, while
  // the list above holds loopback alone.
  quiet.adapters = [] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"wan", "198.51.100.9", "198.51.100.1", false}});
  };
  network::transport::TransportContext::SetUpnpSettings(quiet);
  network::session::SetLocalJID("10001@localhost/pc");
}

}  // namespace callbench
