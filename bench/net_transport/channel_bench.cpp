// Channels over real sockets, each beside a floor measured in the same run:
//  - a reliable channel pair on loopback moving 10 MB, beside a plain
//    loopback TCP transfer of the same bytes and bare 1400-byte datagrams,
//    one and eight (segmentation offload) to a send (what any stream of
//    such datagrams can reach here). Goals: >= 5 MB/s
//    ("MB_per_s"), "ratio_vs_tcp" >= 0.3.
//  - the time from both candidate sets to both ends writable, beside a UDP
//    round trip on loopback. Goal: "writable_ms" < 300.
//  - a STUN port's public candidate from coturn on loopback, beside a bare
//    binding request and answer. Goal: "candidate_ms" < 50.
//  - two processes moving 8 MB through the impairment relay at 20 ms delay
//    each way and 0, 1 and 5 % loss, and 1 MB to a receiver without the
//    stream's extensions; "ratio_vs_lossless" against the 0 % run. Goal:
//    >= 5 MB/s lossless.
//  - the reliable pair beside loopback TCP in a network namespace of its own
//    (1500-byte MTU) with 0 and 5 % of all packets dropped by nftables.
//    Goal: "ratio_vs_tcp" >= 0.3.
#include <apr_general.h>
#include <apr_pools.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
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

// The ceiling of any stream cut into 1400-byte datagrams on this path: a
// thread sends `bytes` in bare datagrams of that size, `per_send` to a
// system call (more than one: with UDP segmentation offload, as the stream
// sends its bursts), another reads them in batches (no checksum, no
// acknowledgement, no order); megabytes a second that arrived. TCP on
// loopback moves 64 KiB packets instead.
double BareDatagramMBPerSecond(size_t bytes, int per_send = 1) {
  constexpr size_t kDatagram = 1400;
  const int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
  int buffer = 4 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  setsockopt(tx, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(rx, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  socklen_t len = sizeof(at);
  getsockname(rx, reinterpret_cast<sockaddr*>(&at), &len);
  size_t received = 0;
  const auto start = Clock::now();
  Clock::time_point end;
  std::thread reader([&] {
    constexpr int kBatch = 64;
    std::vector<char> space(kBatch * 2048);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    for (;;) {
      for (int i = 0; i < kBatch; ++i) {
        vectors[i] = {space.data() + i * 2048, 2048};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      pollfd wait{rx, POLLIN, 0};
      if (poll(&wait, 1, 1000) != 1) break;  // the sender is long done
      const int n = recvmmsg(rx, messages, kBatch, MSG_DONTWAIT, nullptr);
      for (int i = 0; i < n; ++i) {
        if (messages[i].msg_len == 1) {  // the end mark
          end = Clock::now();
          return;
        }
        received += messages[i].msg_len;
      }
    }
    end = Clock::now();
  });
  const std::string datagram(kDatagram * static_cast<size_t>(per_send), 'q');
  int segment = per_send > 1 ? static_cast<int>(kDatagram) : 0;
  if (segment) setsockopt(tx, IPPROTO_UDP, UDP_SEGMENT, &segment, sizeof segment);
  for (size_t sent = 0; sent < bytes; sent += datagram.size())
    sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  segment = 0;
  setsockopt(tx, IPPROTO_UDP, UDP_SEGMENT, &segment, sizeof segment);
  for (int i = 0; i < 3; ++i) sendto(tx, "e", 1, 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  reader.join();
  close(rx);
  close(tx);
  return received / 1e6 / Seconds(end - start);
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
  // Each end has a socket server (a poll thread) of its own, as two peers do.
  explicit Pair(apr_pool_t* pool)
      : threads(2, pool), sockets{{pool, &threads}, {pool, &threads}}, scheduler(&threads) {
    threads.Start();
    for (int i = 0; i < 2; ++i) {
      auto* adapter = sockets[i].CreateUdpSocket();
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
        channels[0]->WaitSendRoom(5);  // the queue is full
    }
    ends[1].Wait([&] { return ends[1].received >= bytes; });
    return Seconds(Clock::now() - start);
  }
  network::base::MessageThreadPool threads;
  network::base::APRSocketServer sockets[2];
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
  double bare_udp = 0;
  for (int i = 0; i < 3; ++i) bare_udp = std::max(bare_udp, BareDatagramMBPerSecond(kStreamBytes));
  double bare_offload = 0;
  for (int i = 0; i < 3; ++i)
    bare_offload = std::max(bare_offload, BareDatagramMBPerSecond(kStreamBytes, 8));
  state.counters["bare_datagram_MB_per_s"] = bare_udp;
  state.counters["bare_offload_8_MB_per_s"] = bare_offload;
  state.counters["ratio_vs_bare_offload_8"] = kStreamBytes / 1e6 / channel_s / bare_offload;
  state.counters["ratio_vs_bare_datagrams"] = kStreamBytes / 1e6 / channel_s / bare_udp;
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
double ThroughRelaySeconds(size_t bytes, const std::string& loss, bool basic_receiver = false) {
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
  std::vector<std::string> receiver_args = {QV_TRANSPORT_PEER,    At("0"), "-", "4242", "receive",
                                            std::to_string(bytes)};
  if (basic_receiver) receiver_args.push_back("basic");
  testsupport::ProcessGuard receiver(receiver_args, receiver_options);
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
  for (int fd :
       {receiver_in[1], receiver_out[0], sender_in[1], sender_out[0], relay_out[0], relay_in[1]})
    close(fd);
  if (sent.rfind("sent ", 0) != 0) return 0;
  return std::stod(sent.substr(sent.rfind(' ') + 1)) / 1000.0;
}

// 8 MB each way so that the rate is the steady one, not the start-up's; the
// same 1 MB to a receiver with the basic format only (no extensions).
void BM_ReliableChannelThroughRelay8MBAt40msRoundTrip(benchmark::State& state) {
  constexpr size_t kBytes = 8 * 1000 * 1000;
  constexpr size_t kBasicBytes = 1000 * 1000;
  double lossless = 0, one = 0, five = 0, basic = 0;
  for (auto _ : state) {
    lossless = ThroughRelaySeconds(kBytes, "0");
    one = ThroughRelaySeconds(kBytes, "0.01");
    five = ThroughRelaySeconds(kBytes, "0.05");
    basic = ThroughRelaySeconds(kBasicBytes, "0", true);
    state.SetIterationTime(lossless + one + five + basic);
  }
  if (lossless <= 0 || one <= 0 || five <= 0 || basic <= 0)
    state.SkipWithError("a transfer through the relay failed");
  auto rate = [&](double s, size_t bytes) { return s > 0 ? bytes / 1e6 / s : 0; };
  state.counters["lossless_MB_per_s"] = rate(lossless, kBytes);
  state.counters["loss1_MB_per_s"] = rate(one, kBytes);
  state.counters["loss5_MB_per_s"] = rate(five, kBytes);
  state.counters["basic_peer_MB_per_s"] = rate(basic, kBasicBytes);
  state.counters["loss1_ratio_vs_lossless"] = one > 0 ? lossless / one : 0;
  state.counters["loss5_ratio_vs_lossless"] = five > 0 ? lossless / five : 0;
  state.counters["goal_MB_per_s"] = 5;
}
BENCHMARK(BM_ReliableChannelThroughRelay8MBAt40msRoundTrip)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs `job` in a child process with a network namespace of its own, whose
// loopback has a 1500-byte MTU (an Ethernet path) and drops `per_mille`/1000
// of all TCP and UDP packets at random (nftables); the job's figures come
// back through a pipe. Empty when the namespace cannot be made (it needs
// root) or the job failed. Forked while the process has no other threads.
std::vector<double> InLossyNamespace(int per_mille,
                                     const std::function<std::vector<double>()>& job) {
  int results[2];
  if (pipe(results) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(results[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(3);
    if (std::system("ip link set lo mtu 1500 up") != 0) _exit(4);
    const std::string rules =
        "nft 'add table inet qvloss; add chain inet qvloss out { type filter hook output "
        "priority 0; }; add rule inet qvloss out meta l4proto { tcp, udp } numgen random mod "
        "1000 < " +
        std::to_string(per_mille) + " drop'";
    if (per_mille > 0 && std::system(rules.c_str()) != 0) _exit(5);
    const std::vector<double> figures = job();
    const size_t size = figures.size() * sizeof(double);
    _exit(write(results[1], figures.data(), size) == static_cast<ssize_t>(size) ? 0 : 6);
  }
  close(results[1]);
  std::vector<double> figures;
  double value;
  while (read(results[0], &value, sizeof value) == sizeof value) figures.push_back(value);
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return figures;
}

// The reliable channel pair beside loopback TCP on the same lossy path: the
// best of three 10 MB transfers each, alternating.
void BM_ReliableChannelVsTcpOnALossyPath(benchmark::State& state) {
  const int per_mille = static_cast<int>(state.range(0));
  std::vector<double> figures;
  for (auto _ : state) {
    figures = InLossyNamespace(per_mille, [] {
      apr_initialize();
      apr_pool_t* pool = nullptr;
      apr_pool_create(&pool, nullptr);
      double channel_s = 1e9, tcp_s = 1e9;
      const std::string bytes(kStreamBytes, 'q');
      for (int run = 0; run < 3; ++run) {
        {
          Pair pair(pool);
          pair.Connect();
          channel_s = std::min(channel_s, pair.Transfer(kStreamBytes));
        }
        tcp_s = std::min(tcp_s, bench::LoopbackTcpCopySeconds(bytes));
      }
      apr_pool_destroy(pool);
      apr_terminate();
      return std::vector<double>{channel_s, tcp_s};
    });
    state.SetIterationTime(figures.size() == 2 ? figures[0] : 0);
  }
  if (figures.size() != 2) {
    state.SkipWithError("no network namespace with nftables loss (needs root, ip and nft)");
    return;
  }
  state.counters["MB_per_s"] = kStreamBytes / 1e6 / figures[0];
  state.counters["tcp_MB_per_s"] = kStreamBytes / 1e6 / figures[1];
  state.counters["ratio_vs_tcp"] = figures[1] / figures[0];
  state.counters["loss_percent"] = per_mille / 10.0;
}
BENCHMARK(BM_ReliableChannelVsTcpOnALossyPath)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
