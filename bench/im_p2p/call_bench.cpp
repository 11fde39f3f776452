// Time from an invitation to both sides connected, for two call objects of
// one process (requests over an in-process wire, media sessions over real
// transport channels on loopback), beside the floor of the same two media
// sessions made directly and given each other's candidates at once:
//  - "connect_ms": invite -> both OnConnected (goal < 3000 ms);
//  - "bare_ms": the bare pair's time to both writable;
//  - "ratio_vs_bare" = connect_ms / bare_ms.
// And for video calls, beside the voice call's invite-to-connected time of
// the same run:
//  - "pictures_ms": invite -> each side decoded a picture of the other's
//    test card;
//  - "voice_connect_ms": the voice call's invite -> both connected;
//  - "ratio_vs_voice_connect" = pictures_ms / voice_connect_ms (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CallBenchSupport.h"
#include "CallLoopback.h"
#include "P2PVideoImpl.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "network/session/SessionEntry.h"

namespace {

using callbench::Clock;
using callbench::Connected;
using callbench::kHangBound;
using callbench::Side;
using callbench::StartNetwork;

// Both bare sessions' writable states.
struct Writable : sigslot::has_slots<> {
  void On(bool now) {
    std::lock_guard lock(mutex);
    if (now) ++count;
    changed.notify_all();
  }
  void OnCandidate(std::string name, const network::transport::Candidate& c, int32_t*) {
    if (peer == nullptr) return;
    if (name.ends_with("rtp")) {
      peer->ConnectRtpPeer(c);
    } else {
      peer->ConnectRtcpPeer(c);
    }
  }
  network::session::IP2PVoiceSession* peer = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

double BareWritableMs() {
  network::session::VoiceSessionManager a_manager, b_manager;
  b_manager.SetChannelMaker(calltest::SecondSideChannels());
  network::session::SessionManagerHandle a{&a_manager}, b{&b_manager};
  bool existed = false;
  const auto start = Clock::now();
  std::unique_ptr<network::session::IP2PVoiceSession> alice(
      network::session::CreateP2PVoiceSession(&a, "bob", &existed, 9, 0));
  std::unique_ptr<network::session::IP2PVoiceSession> bob(
      network::session::CreateP2PVoiceSession(&b, "alice", &existed, 9, 0));
  Writable wa, wb;
  wa.peer = bob.get();
  wb.peer = alice.get();
  alice->SignalCandidateReady.connect(&wa, &Writable::OnCandidate);
  bob->SignalCandidateReady.connect(&wb, &Writable::OnCandidate);
  alice->SignalWritableStatus.connect(&wa, &Writable::On);
  bob->SignalWritableStatus.connect(&wb, &Writable::On);
  alice->StartChannel();
  bob->StartChannel();
  for (Writable* w : {&wa, &wb}) {
    std::unique_lock lock(w->mutex);
    w->changed.wait_for(lock, kHangBound, [&] { return w->count > 0; });
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  wa.disconnect_all();
  wb.disconnect_all();
  return ms;
}

void BM_InviteToBothConnected(benchmark::State& state) {
  StartNetwork();
  double connect_total = 0, bare_total = 0;
  int rounds = 0;
  for (auto _ : state) {
    calltest::Wire wire;
    Side alice(&wire, "10001", false);
    Side bob(&wire, "20002", true);
    alice.client.Connect(bob.call.get());
    bob.client.Connect(alice.call.get());
    const auto start = Clock::now();
    alice.call->Invite(im::UID("20002@localhost"), "");
    bob.events.Wait([&] { return bob.events.invited(); });
    bob.call->Accept();
    alice.events.Wait([&] { return alice.events.connected() > 0; });
    bob.events.Wait([&] { return bob.events.connected() > 0; });
    connect_total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    alice.call->Hangup();
    wire.Drain();
    state.PauseTiming();
    bare_total += BareWritableMs();
    state.ResumeTiming();
    ++rounds;
  }
  network::session::ShutdownNetwork();
  const double connect_ms = connect_total / rounds, bare_ms = bare_total / rounds;
  state.counters["connect_ms"] = connect_ms;
  state.counters["bare_ms"] = bare_ms;
  state.counters["ratio_vs_bare"] = bare_ms > 0 ? connect_ms / bare_ms : 0;
}
BENCHMARK(BM_InviteToBothConnected)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// One side of a video call; its engine's clock runs on the bench thread.
struct VideoSide {
  VideoSide(calltest::Wire* wire, const std::string& user, bool second)
      : client(wire, user), engine(engine::CreateEngine(engine::ManualClock())) {
    if (second) {
      voice_manager.SetChannelMaker(calltest::SecondSideChannels());
      video_manager.SetChannelMaker(calltest::SecondSideVideoChannels());
    }
    p2p::CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<p2p::P2PVideoImpl>(
        &client, [] { return true; }, media);
    call->Run();
    call->AddCallback(&events);
  }
  ~VideoSide() {
    client.Connect(nullptr);
    call->RemoveCallback(&events);
  }
  // A picture of the peer's test card was decoded.
  bool SeesPeer(const im::UID& peer) {
    p2p::SessionTransport* transport = call->TransportOf(peer);
    return transport != nullptr && engine->DecodedFrameCount(transport->GetChannel()) > 0;
  }
  calltest::WiredClient client;
  std::unique_ptr<engine::Engine> engine;
  network::session::VoiceSessionManager voice_manager;
  network::session::VideoSessionManager video_manager;
  network::session::SessionManagerHandle voice_handle{&voice_manager};
  network::session::SessionManagerHandle video_handle{&video_manager};
  Connected events;
  std::unique_ptr<p2p::P2PVideoImpl> call;
};

double VoiceInviteToConnectedMs() {
  calltest::Wire wire;
  Side alice(&wire, "10001", false);
  Side bob(&wire, "20002", true);
  alice.client.Connect(bob.call.get());
  bob.client.Connect(alice.call.get());
  const auto start = Clock::now();
  alice.call->Invite(im::UID("20002@localhost"), "");
  bob.events.Wait([&] { return bob.events.invited(); });
  bob.call->Accept();
  alice.events.Wait([&] { return alice.events.connected() > 0; });
  bob.events.Wait([&] { return bob.events.connected() > 0; });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  alice.call->Hangup();
  wire.Drain();
  return ms;
}

void BM_VideoInviteToBothPictures(benchmark::State& state) {
  StartNetwork();
  const im::UID alice_id("10001@localhost"), bob_id("20002@localhost");
  double pictures_total = 0, voice_total = 0, connected_total = 0;
  int rounds = 0;
  for (auto _ : state) {
    {
      calltest::Wire wire;
      VideoSide alice(&wire, "10001", false);
      VideoSide bob(&wire, "20002", true);
      alice.client.Connect(bob.call.get());
      bob.client.Connect(alice.call.get());
      const auto start = Clock::now();
      alice.call->Invite(bob_id, true, "");
      bob.events.Wait([&] { return bob.events.invited(); });
      bob.call->Accept();
      bob.call->VideoSetting3();
      bob.call->StartSend(alice_id);  // applied once the transport exists
      alice.events.Wait([&] { return alice.events.accepted(); });
      alice.call->VideoSetting3();
      alice.call->StartSend(bob_id);
      // The engines' clocks run as fast as the bench thread steps them.
      bool linked = false;
      while (!alice.SeesPeer(bob_id) || !bob.SeesPeer(alice_id)) {
        if (Clock::now() - start > kHangBound) break;
        if (!linked && alice.events.connected() > 0 && bob.events.connected() > 0) {
          linked = true;
          connected_total +=
              std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        alice.engine->Step();
        bob.engine->Step();
        std::this_thread::yield();
      }
      const double pictures =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      pictures_total += pictures;
      if (!linked) connected_total += pictures;
      alice.call->LeaveVideo();
      wire.Drain();
    }
    state.PauseTiming();
    voice_total += VoiceInviteToConnectedMs();
    state.ResumeTiming();
    ++rounds;
  }
  network::session::ShutdownNetwork();
  const double pictures_ms = pictures_total / rounds, voice_ms = voice_total / rounds;
  state.counters["pictures_ms"] = pictures_ms;
  state.counters["voice_connect_ms"] = voice_ms;
  // What bounds the pictures: both sides' sessions writable (a picture
  // already decoded by then counts at the picture's time).
  state.counters["video_call_connected_ms"] = connected_total / rounds;
  state.counters["ratio_vs_voice_connect"] = voice_ms > 0 ? pictures_ms / voice_ms : 0;
}
BENCHMARK(BM_VideoInviteToBothPictures)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
