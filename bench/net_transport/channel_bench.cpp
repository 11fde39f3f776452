// Channels over real sockets, each beside a floor measured in the same run:
//  - a reliable channel pair on loopback moving 10 MB, beside a plain
//    loopback TCP transfer of the same bytes. Goals: >= 5 MB/s
//    ("MB_per_s"); "ratio_vs_tcp" is reported.
//  - the time from both candidate sets to both ends writable, beside a UDP
//    round trip on loopback. Goal: "writable_ms" < 300.
//  - a STUN port's public candidate from coturn on loopback, beside a bare
//    binding request and answer. Goal: "candidate_ms" < 50.
//  - two processes moving 1 MB through the impairment relay at 20 ms delay
//    and 0, 1 and 5 % loss; "ratio_vs_lossless" against the 0 % run.
#include <apr_general.h>
#include <apr_pools.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackTcpCopy.h"
#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"
#include "net/transport/BaseChannel.h"
#include "net/transport/Scheduler.h"
#include "net/transport/StunPort.h"
#include "testsupport/Net.h"
#include "testsupport/Process.h"
#include "testsupport/StunServer.h"

namespace {

using network::base::SocketAddress;
using network::transport::BaseChannel;
using network::transport::Candidate;
using Clock = std::chrono::steady_clock;

constexpr size_t kStreamBytes = 10u * 1000 * 1000;
constexpr auto kHangBound = std::chrono::seconds(120);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One UDP round trip on loopback, in milliseconds (best of 20).
double UdpRoundTripMs() {
  const int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(b, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  socklen_t len = sizeof(at);
  getsockname(b, reinterpret_cast<sockaddr*>(&at), &len);
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    char byte = 'x';
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    const auto start = Clock::now();
    sendto(a, &byte, 1, 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    recvfrom(b, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    sendto(b, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), from_len);
    recv(a, &byte, 1, 0);
    best = std::min(best, Seconds(Clock::now() - start) * 1000);
  }
  close(a);
  close(b);
  return best;
}

// What one channel end saw.
struct End : qvsigslot::has_slots<> {
  void OnCandidate(BaseChannel*, const Candidate& c) {
    std::lock_guard<std::mutex> hold(lock);
    candidate = c;
    changed.notify_all();
  }
  void OnWritable(BaseChannel*, bool now) {
    std::lock_guard<std::mutex> hold(lock);
    writable = now;
    changed.notify_all();
  }
  void OnRead(BaseChannel*, const uint8_t*, uint32_t size, int*) {
    std::lock_guard<std::mutex> hold(lock);
    received += size;
    if (received >= expected) changed.notify_all();
  }
  template <class Done>
  bool Wait(Done done) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kHangBound, done);
  }
  std::mutex lock;
  std::condition_variable changed;
  Candidate candidate;
  bool writable = false;
  size_t received = 0;
  size_t expected = 0;
};

// Two reliable channels on loopback, each with one host port.
struct Pair {
  explicit Pair(apr_pool_t* pool) : threads(2, pool), sockets(pool, &threads), scheduler(&threads) {
    threads.Start();
    for (int i = 0; i < 2; ++i) {
      auto* adapter = sockets.CreateUdpSocket();
      adapter->Bind(SocketAddress("127.0.0.1", 0));
      allocators[i].AddPort(std::make_unique<network::transport::UdpPort>(
          std::make_unique<network::base::AsyncUDPSocket>(adapter), scheduler.clock()));
      channels[i] = std::make_unique<BaseChannel>(
          &allocators[i], &scheduler,
          network::transport::kChannelPortsKinds1To5 | network::transport::kChannelReliable);
      channels[i]->set_channel_id(77);
      channels[i]->SignalCandidateReady.connect(&ends[i], &End::OnCandidate);
      channels[i]->SignalWritableState.connect(&ends[i], &End::OnWritable);
      channels[i]->SignalReadPacket.connect(&ends[i], &End::OnRead);
    }
  }
  ~Pair() {
    channels[0].reset();
    channels[1].reset();
  }
  // Milliseconds from both candidate sets to both ends writable.
  double Connect() {
    for (auto& channel : channels) channel->Connect();
    ends[0].Wait([&] { return ends[0].candidate.kind != 0; });
    ends[1].Wait([&] { return ends[1].candidate.kind != 0; });
    const auto start = Clock::now();
    channels[0]->OnRemoteCandidate(ends[1].candidate);
    channels[1]->OnRemoteCandidate(ends[0].candidate);
    ends[0].Wait([&] { return ends[0].writable; });
    ends[1].Wait([&] { return ends[1].writable; });
    return Seconds(Clock::now() - start) * 1000;
  }
  double Transfer(size_t bytes) {
    ends[1].expected = bytes;
    const std::string chunk(4000, 'q');
    const auto start = Clock::now();
    for (size_t written = 0; written < bytes;) {
      const int n = channels[0]->SendPacket(chunk.data(), std::min(chunk.size(), bytes - written));
      if (n > 0)
        written += static_cast<size_t>(n);
      else
        channels[0]->WaitAllAcked(5);  // the window is full
    }
    ends[1].Wait([&] { return ends[1].received >= bytes; });
    return Seconds(Clock::now() - start);
  }
  network::base::MessageThreadPool threads;
  network::base::APRSocketServer sockets;
  network::transport::QueueScheduler scheduler;
  network::transport::PortAllocator allocators[2];
  End ends[2];
  std::unique_ptr<BaseChannel> channels[2];
};

void BM_ReliableChannelLoopback10MBVsTcp(benchmark::State& state) {
  apr_initialize();
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  double channel_s = 1e9, tcp_s = 1e9, writable_ms = 1e9;
  for (auto _ : state) {
    Pair pair(pool);
    writable_ms = std::min(writable_ms, pair.Connect());
    const double s = pair.Transfer(kStreamBytes);
    channel_s = std::min(channel_s, s);
    tcp_s = std::min(tcp_s, bench::LoopbackTcpCopySeconds(std::string(kStreamBytes, 'q')));
    state.SetIterationTime(s);
  }
  const double floor_ms = UdpRoundTripMs();
  state.counters["MB_per_s"] = kStreamBytes / 1e6 / channel_s;
  state.counters["tcp_MB_per_s"] = kStreamBytes / 1e6 / tcp_s;
  state.counters["ratio_vs_tcp"] = tcp_s / channel_s;
  state.counters["goal_MB_per_s"] = 5;
  state.counters["writable_ms"] = writable_ms;
  state.counters["udp_rtt_floor_ms"] = floor_ms;
  state.counters["writable_over_rtt"] = floor_ms > 0 ? writable_ms / floor_ms : 0;
  state.counters["goal_writable_ms"] = 300;
  apr_pool_destroy(pool);
  apr_terminate();
}
BENCHMARK(BM_ReliableChannelLoopback10MBVsTcp)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

struct CandidateWait : qvsigslot::has_slots<> {
  void OnCandidate(network::transport::Port*, const Candidate& c) {
    std::lock_guard<std::mutex> hold(lock);
    at = Clock::now();
    candidate = c;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  Clock::time_point at;
  Candidate candidate;
};

// A bare binding request and its answer, in milliseconds (best of 20).
double BareStunMs(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  unsigned char request[28] = {0x00, 0x01, 0x00, 0x08};
  for (int i = 4; i < 20; ++i) request[i] = static_cast<unsigned char>(i);
  request[20] = 0x00, request[21] = 0x03, request[22] = 0x00, request[23] = 0x04;
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    pollfd wait{fd, POLLIN, 0};
    unsigned char answer[512];
    if (poll(&wait, 1, 2000) == 1 && recv(fd, answer, sizeof(answer), 0) > 0)
      best = std::min(best, Seconds(Clock::now() - start) * 1000);
  }
  close(fd);
  return best;
}

void BM_StunCandidateFromCoturn(benchmark::State& state) {
  apr_initialize();
  testsupport::StunServer stun;
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  double best_ms = 1e9;
  {
    network::base::MessageThreadPool threads(2, pool);
    threads.Start();
    network::base::APRSocketServer sockets(pool, &threads);
    network::transport::QueueScheduler scheduler(&threads);
    for (auto _ : state) {
      auto* adapter = sockets.CreateUdpSocket();
      adapter->Bind(SocketAddress("127.0.0.1", 0));
      network::transport::StunPort port(std::make_unique<network::base::AsyncUDPSocket>(adapter),
                                        SocketAddress("127.0.0.1", stun.port()), &scheduler);
      CandidateWait wait;
      port.SignalCandidateReady.connect(&wait, &CandidateWait::OnCandidate);
      const auto start = Clock::now();
      port.PrepareAddress();
      std::unique_lock<std::mutex> hold(wait.lock);
      wait.changed.wait_for(hold, kHangBound, [&] { return wait.candidate.kind != 0; });
      const double ms = Seconds(wait.at - start) * 1000;
      best_ms = std::min(best_ms, ms);
      state.SetIterationTime(ms / 1000);
    }
  }
  const double floor_ms = BareStunMs(stun.port());
  state.counters["candidate_ms"] = best_ms;
  state.counters["bare_request_ms"] = floor_ms;
  state.counters["candidate_over_bare"] = floor_ms > 0 ? best_ms / floor_ms : 0;
  state.counters["goal_candidate_ms"] = 50;
  apr_pool_destroy(pool);
  apr_terminate();
}
BENCHMARK(BM_StunCandidateFromCoturn)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string At(const std::string& port) { return "127.0.0.1:" + port; }

// Seconds two transport-peer processes take for `bytes` through the
// impairment relay with `loss` each way and 20 ms of delay; 0 on failure.
// Every program binds a port the kernel picks and reports it: the peers
// first, which wait for their remote on stdin, then the relay between them.
double ThroughRelaySeconds(size_t bytes, const std::string& loss) {
  // The relay and the receiver run until their input ends.
  int relay_in[2], relay_out[2], sender_in[2], sender_out[2], receiver_in[2], receiver_out[2];
  if (pipe(relay_in) != 0 || pipe(relay_out) != 0 || pipe(sender_in) != 0 ||
      pipe(sender_out) != 0 || pipe(receiver_in) != 0 || pipe(receiver_out) != 0)
    return 0;
  auto line = [](int fd) {
    std::string text;
    char c;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 600000) == 1 && read(fd, &c, 1) == 1 && c != '\n') text.push_back(c);
    return text;
  };
  auto bound = [&](int fd) {
    const std::string text = line(fd);  // "bound <port>"
    return text.rfind("bound ", 0) == 0 ? text.substr(6) : std::string("0");
  };
  auto tell = [](int fd, const std::string& text) {
    const std::string with_end = text + "\n";
    (void)!write(fd, with_end.data(), with_end.size());
  };
  testsupport::ProcessGuard::Options receiver_options;
  receiver_options.stdin_fd = receiver_in[0];
  receiver_options.stdout_fd = receiver_out[1];
  testsupport::ProcessGuard receiver(
      {QV_TRANSPORT_PEER, At("0"), "-", "4242", "receive", std::to_string(bytes)},
      receiver_options);
  close(receiver_in[0]);
  close(receiver_out[1]);
  const std::string b = bound(receiver_out[0]);
  testsupport::ProcessGuard::Options sender_options;
  sender_options.stdin_fd = sender_in[0];
  sender_options.stdout_fd = sender_out[1];
  testsupport::ProcessGuard sender(
      {QV_TRANSPORT_PEER, At("0"), "-", "4242", "send", std::to_string(bytes)}, sender_options);
  close(sender_in[0]);
  close(sender_out[1]);
  const std::string a = bound(sender_out[0]);
  testsupport::ProcessGuard::Options relay_options;
  relay_options.stdin_fd = relay_in[0];
  relay_options.stdout_fd = relay_out[1];
  testsupport::ProcessGuard relay(
      {QV_IMPAIRMENT_RELAY, At(a), At("0"), At("0"), At(b), loss, "20", "0", "0", "7"},
      relay_options);
  close(relay_in[0]);
  close(relay_out[1]);
  const std::string ready = line(relay_out[0]);  // "ready <a-side port> <b-side port>"
  const auto space = ready.rfind(' ');
  if (ready.rfind("ready ", 0) == 0 && space > 5) {
    tell(receiver_in[1], At(ready.substr(space + 1)));
    tell(sender_in[1], At(ready.substr(6, space - 6)));
  }
  const std::string sent = line(sender_out[0]);  // "sent <bytes> <ms>"
  (void)!write(receiver_in[1], "quit\n", 5);
  for (int fd : {receiver_in[1], receiver_out[0], sender_in[1], sender_out[0], relay_out[0],
                 relay_in[1]})
    close(fd);
  if (sent.rfind("sent ", 0) != 0) return 0;
  return std::stod(sent.substr(sent.rfind(' ') + 1)) / 1000.0;
}

void BM_ReliableChannelThroughRelay1MBAt20ms(benchmark::State& state) {
  constexpr size_t kBytes = 1000 * 1000;
  double lossless = 0, one = 0, five = 0;
  for (auto _ : state) {
    lossless = ThroughRelaySeconds(kBytes, "0");
    one = ThroughRelaySeconds(kBytes, "0.01");
    five = ThroughRelaySeconds(kBytes, "0.05");
    state.SetIterationTime(lossless + one + five);
  }
  auto rate = [&](double s) { return s > 0 ? kBytes / 1e6 / s : 0; };
  state.counters["lossless_MB_per_s"] = rate(lossless);
  state.counters["loss1_MB_per_s"] = rate(one);
  state.counters["loss5_MB_per_s"] = rate(five);
  state.counters["loss1_ratio_vs_lossless"] = one > 0 ? lossless / one : 0;
  state.counters["loss5_ratio_vs_lossless"] = five > 0 ? lossless / five : 0;
}
BENCHMARK(BM_ReliableChannelThroughRelay1MBAt20ms)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
