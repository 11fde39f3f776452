// Media of a running voice call between two call objects of one process
// (requests over an in-process wire, media over real peer-to-peer sessions on
// loopback, engines on manual clocks). The engines' 20 ms ticks run as fast
// as the peer keeps up (at most kWindow packets in flight each way), so a
// minute of media takes seconds of wall time; loss is what the receivers'
// sequence numbers say is missing.
//  - BM_VoiceMinuteOnACleanLink: 60 s of media (3000 ticks) each way.
//    "lost_packets" (goal 0) of "packets", the share "delivered" beside
//    "bare_delivered" of the same number of datagrams of a voice packet's
//    size paced the same way between two bare UDP sockets, and
//    "ratio_delivered_vs_bare" (goal 1); "wall_s" and "bare_wall_s" for
//    the record.
//  - BM_VoiceThroughTheRelayAt5PercentLoss (last: the relay it registers
//    stays registered with the process's network layer): peers that reach each other
//    only through the operator's relay (only relay candidates cross the
//    wire), 30 s of media with the relay losing 5 % of the datagrams to each
//    client, beside 30 s through the same relay without loss:
//    "measured_loss" and "ratio_loss_vs_set" (measured / 5 %), the engines'
//    receive quality "quality" beside "quality_lossless" and their ratio.
//  - BM_FiftyCallCycles: one pair of call objects places, connects, talks
//    for 10 ticks and hangs up 50 times: the median cycle of the first and
//    of the last five, "first5_ms"/"last5_ms", and "ratio_last_vs_first";
//    "median_ms" and "max_ms" of all 50; after the 50th "channels_left" and
//    "sessions_left" (goal 0), "thread_growth" and "rss_growth_mb" from the
//    fifth cycle on (Debug+ASan's quarantine holds freed memory: the Release
//    figure is the one to read).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "CallBenchSupport.h"
#include "RelayHost.h"
#include "net/transport/TransportContext.h"

namespace {

using callbench::Clock;
using callbench::kHangBound;
using callbench::Side;

constexpr uint64_t kWindow = 8;
const im::UID kAlice("10001@localhost"), kBob("20002@localhost");

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A call between the two sides up to both connected; false on a hang.
bool Connect(Side& alice, Side& bob) {
  const int connected_before = alice.events.connected();
  const int bob_before = bob.events.connected();
  const int invites_before = bob.events.invites();
  if (alice.call->Invite(kBob, "") != 0) return false;
  if (!bob.events.Wait([&] { return bob.events.invites() > invites_before; })) return false;
  if (bob.call->Accept() != 0) return false;
  return alice.events.Wait([&] { return alice.events.connected() > connected_before; }) &&
         bob.events.Wait([&] { return bob.events.connected() > bob_before; });
}

// The receiving side's voice channel for the peer.
int ChannelOf(Side& side, const im::UID& peer) {
  p2p::SessionTransport* transport = side.call->TransportOf(peer);
  return transport != nullptr ? transport->GetChannel() : -1;
}

struct Counts {
  uint64_t sent = 0, received = 0, expected = 0;
};

// What `to` received of what `from` sent on their call.
Counts Direction(Side& from, const im::UID& from_id, Side& to, const im::UID& to_id) {
  const engine::Engine::ReceiveCounts got = to.engine->VoiceReceiveCounts(ChannelOf(to, from_id));
  return {static_cast<uint64_t>(from.engine->SentVoicePackets(ChannelOf(from, to_id))),
          got.received, got.expected};
}

// Runs `ticks` of both engines, each step once the receivers are within
// kWindow packets of the senders (a lost packet is passed by the next one's
// sequence number); then waits for the last packets. Returns the lost
// packets of both directions over the run and the packets sent.
std::pair<uint64_t, uint64_t> RunMedia(Side& alice, Side& bob, int ticks) {
  auto both = [&] {
    return std::pair{Direction(alice, kAlice, bob, kBob), Direction(bob, kBob, alice, kAlice)};
  };
  auto caught_up = [](const Counts& c, uint64_t window) {
    return c.sent <= c.expected + window;
  };
  auto wait_for = [&](uint64_t window) {
    const auto start = Clock::now();
    for (;;) {
      auto [ab, ba] = both();
      if (caught_up(ab, window) && caught_up(ba, window)) return;
      if (Clock::now() - start > std::chrono::seconds(2)) return;  // the window's packets were lost
      std::this_thread::yield();
    }
  };
  wait_for(0);
  const auto [ab0, ba0] = both();
  for (int i = 0; i < ticks; ++i) {
    alice.engine->Step();
    bob.engine->Step();
    wait_for(kWindow);
  }
  wait_for(0);
  const auto [ab1, ba1] = both();
  auto lost = [](const Counts& a, const Counts& b) {
    return (b.expected - a.expected) - (b.received - a.received);
  };
  return {lost(ab0, ab1) + lost(ba0, ba1), (ab1.sent - ab0.sent) + (ba1.sent - ba0.sent)};
}

// `count` datagrams of `size` bytes each way between two bare UDP sockets on
// loopback, each sent once the other side has received all but kWindow of
// those sent to it: the wall time and the share delivered.
struct BareRun {
  double seconds = 0;
  double delivered = 0;
};
BareRun BareUdp(int count, size_t size) {
  int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(a, reinterpret_cast<sockaddr*>(&at), sizeof at);
  bind(b, reinterpret_cast<sockaddr*>(&at), sizeof at);
  sockaddr_in a_at{}, b_at{};
  socklen_t length = sizeof a_at;
  getsockname(a, reinterpret_cast<sockaddr*>(&a_at), &length);
  length = sizeof b_at;
  getsockname(b, reinterpret_cast<sockaddr*>(&b_at), &length);
  std::string datagram(size, 'v');
  char buffer[2048];
  int a_got = 0, b_got = 0;
  auto take = [&](int fd, int* got) {
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 0) == 1 && recv(fd, buffer, sizeof buffer, 0) > 0) ++*got;
  };
  const auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    sendto(a, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&b_at), sizeof b_at);
    sendto(b, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&a_at), sizeof a_at);
    const auto waiting = Clock::now();
    while ((a_got + static_cast<int>(kWindow) < i || b_got + static_cast<int>(kWindow) < i) &&
           Clock::now() - waiting < std::chrono::seconds(2)) {
      take(a, &a_got);
      take(b, &b_got);
    }
  }
  const auto waiting = Clock::now();
  while ((a_got < count || b_got < count) && Clock::now() - waiting < std::chrono::seconds(2)) {
    take(a, &a_got);
    take(b, &b_got);
  }
  BareRun run;
  run.seconds = Seconds(Clock::now() - start);
  run.delivered = static_cast<double>(a_got + b_got) / (2.0 * count);
  close(a);
  close(b);
  return run;
}

void BM_VoiceMinuteOnACleanLink(benchmark::State& state) {
  callbench::StartNetwork();
  constexpr int kTicks = 3000;  // 60 s of 20 ms packets
  uint64_t lost = 0, packets = 0;
  double wall = 0;
  BareRun bare;
  for (auto _ : state) {
    calltest::Wire wire;
    Side alice(&wire, "10001", false);
    Side bob(&wire, "20002", true);
    alice.client.Connect(bob.call.get());
    bob.client.Connect(alice.call.get());
    if (!Connect(alice, bob)) {
      state.SkipWithError("the call did not connect");
      break;
    }
    const auto start = Clock::now();
    const auto [run_lost, run_packets] = RunMedia(alice, bob, kTicks);
    wall = Seconds(Clock::now() - start);
    lost += run_lost;
    packets += run_packets;
    alice.call->Hangup();
    wire.Drain();
    state.PauseTiming();
    bare = BareUdp(kTicks, 172);
    state.ResumeTiming();
  }
  network::session::ShutdownNetwork();
  state.counters["media_s"] = 60;
  state.counters["lost_packets"] = static_cast<double>(lost);
  state.counters["packets"] = static_cast<double>(packets);
  const double delivered =
      packets > 0 ? 1.0 - static_cast<double>(lost) / static_cast<double>(packets) : 0;
  state.counters["delivered"] = delivered;
  state.counters["bare_delivered"] = bare.delivered;
  state.counters["ratio_delivered_vs_bare"] = bare.delivered > 0 ? delivered / bare.delivered : 0;
  state.counters["wall_s"] = wall;
  state.counters["bare_wall_s"] = bare.seconds;
}
BENCHMARK(BM_VoiceMinuteOnACleanLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

size_t Threads() {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void BM_FiftyCallCycles(benchmark::State& state) {
  callbench::StartNetwork();
  constexpr int kCycles = 50;
  std::vector<double> cycle_ms;
  size_t threads_at_5 = 0, threads_at_end = 0, channels_left = 0, sessions_left = 0;
  double rss_at_5 = 0, rss_at_end = 0;
  for (auto _ : state) {
    calltest::Wire wire;
    Side alice(&wire, "10001", false);
    Side bob(&wire, "20002", true);
    alice.client.Connect(bob.call.get());
    bob.client.Connect(alice.call.get());
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      const auto start = Clock::now();
      const int failed_before = bob.events.failed();
      if (!Connect(alice, bob)) {
        state.SkipWithError("a call did not connect");
        break;
      }
      for (int tick = 0; tick < 10; ++tick) {
        alice.engine->Step();
        bob.engine->Step();
      }
      alice.call->Hangup();
      bob.events.Wait([&] { return bob.events.failed() > failed_before; });
      wire.Drain();
      cycle_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (cycle == 5) {
        threads_at_5 = Threads();
        rss_at_5 = ResidentMb();
      }
    }
    threads_at_end = Threads();
    rss_at_end = ResidentMb();
    channels_left = alice.engine->VoiceChannels().size() + bob.engine->VoiceChannels().size();
    sessions_left = alice.manager.size() + bob.manager.size();
  }
  network::session::ShutdownNetwork();
  if (cycle_ms.size() < 10) return;
  // Medians: a machine under load stalls a single cycle now and then.
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double first5 = median({cycle_ms.begin(), cycle_ms.begin() + 5});
  const double last5 = median({cycle_ms.end() - 5, cycle_ms.end()});
  state.counters["first5_ms"] = first5;
  state.counters["last5_ms"] = last5;
  state.counters["ratio_last_vs_first"] = first5 > 0 ? last5 / first5 : 0;
  state.counters["median_ms"] = median(cycle_ms);
  state.counters["max_ms"] = *std::max_element(cycle_ms.begin(), cycle_ms.end());
  state.counters["channels_left"] = static_cast<double>(channels_left);
  state.counters["sessions_left"] = static_cast<double>(sessions_left);
  state.counters["thread_growth"] =
      static_cast<double>(threads_at_end) - static_cast<double>(threads_at_5);
  state.counters["rss_growth_mb"] = rss_at_end - rss_at_5;
}
BENCHMARK(BM_FiftyCallCycles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Loss and the receivers' quality figure over `ticks` with the relay losing
// `loss` of the datagrams to its clients.
struct RelayedRun {
  double loss = 0;
  int quality = 0;
};

RelayedRun ThroughRelay(quorvane::relay::RelayHost& relay, double loss, int ticks) {
  calltest::Wire wire;
  wire.DropWhere([](const std::string& xml) {
    return xml.find("action='candidate'") != std::string::npos &&
           xml.find("type='5'") == std::string::npos;
  });
  Side alice(&wire, "10001", false);
  Side bob(&wire, "20002", true);
  alice.client.Connect(bob.call.get());
  bob.client.Connect(alice.call.get());
  RelayedRun run;
  relay.server().SetLoss(0);
  if (!Connect(alice, bob)) return run;
  relay.server().SetLoss(loss, 27);
  const auto [lost, packets] = RunMedia(alice, bob, ticks);
  run.loss = packets > 0 ? static_cast<double>(lost) / static_cast<double>(packets) : 0;
  // Each side's figure of the call: the smaller of what it receives and
  // what its peer reports receiving.
  run.quality = std::min(alice.call->TransportOf(kBob)->GetQuality(),
                         bob.call->TransportOf(kAlice)->GetQuality());
  relay.server().SetLoss(0);
  alice.call->Hangup();
  wire.Drain();
  return run;
}

void BM_VoiceThroughTheRelayAt5PercentLoss(benchmark::State& state) {
  callbench::StartNetwork();
  quorvane::relay::RelayHost relay;
  network::session::AddTurnServer(255, relay.address());
  constexpr int kTicks = 1500;  // 30 s of media
  RelayedRun lossy, clean;
  for (auto _ : state) {
    clean = ThroughRelay(relay, 0, kTicks);
    lossy = ThroughRelay(relay, 0.05, kTicks);
  }
  network::session::ShutdownNetwork();
  state.counters["measured_loss"] = lossy.loss;
  state.counters["ratio_loss_vs_set"] = lossy.loss / 0.05;
  state.counters["lossless_loss"] = clean.loss;
  state.counters["quality"] = lossy.quality;
  state.counters["quality_lossless"] = clean.quality;
  state.counters["ratio_quality"] =
      clean.quality > 0 ? static_cast<double>(lossy.quality) / clean.quality : 0;
  state.counters["relayed"] = static_cast<double>(relay.server().relayed());
}
BENCHMARK(BM_VoiceThroughTheRelayAt5PercentLoss)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
