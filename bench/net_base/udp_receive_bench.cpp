// UDP datagrams of 1,200 bytes received per second by the socket server's one
// poll thread, sent by other processes on loopback, beside a plain
// poll/recvmmsg loop on the same traffic as the ceiling.
// Goals: ratio_rate_vs_recvmmsg >= 0.8 and ratio_loss_vs_recvmmsg <= 2 (the
// share of datagrams lost, each counted from 1 % so that a loss-free
// ceiling does not turn a few lost datagrams into an infinite ratio).
#include <apr_general.h>
#include <apr_pools.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/PacketSocketFactory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kDatagramSize = 1200;
constexpr int kSenders = 4;  // enough to outrun one receiver
constexpr int kDatagramsPerSender = 250000;
// 8 << 20 is 8,388,608 bytes. CeilingLoop and PollThread ask for the same size, so neither side is
// favoured by a deeper socket queue.
constexpr int kReceiveBuffer = 8 << 20;
constexpr int kIdleEndMs = 300;  // the traffic is over after this much silence

// A child process that sends `count` datagrams to 127.0.0.1:port as fast as
// it can, 64 per system call.
pid_t StartSender(uint16_t port, int count) {
  // The parent returns at once with the child's pid. The child goes on below and never returns to
  // the caller. Only the forking thread exists in the child, which matters when PollThread calls
  // this with its pool running: the child uses just its own socket and memory.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  static char payload[kDatagramSize];
  std::memset(payload, 'q', sizeof(payload));
  constexpr int kBatch = 64;
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    // All 64 entries share one payload and one destination, as the receivers count datagrams and
    // do not look at their content.
    iov[i] = {payload, sizeof(payload)};
    std::memset(&msgs[i], 0, sizeof(msgs[i]));
    msgs[i].msg_hdr.msg_name = &to;
    msgs[i].msg_hdr.msg_namelen = sizeof(to);
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int sent = 0;
  while (sent < count) {
    // sendmmsg may take fewer messages than offered, so only n is added; -1 adds nothing and the
    // batch is offered again. With full batches the last one is short: 250,000 = 3,906 * 64 + 16.
    const int n = sendmmsg(fd, msgs, std::min(kBatch, count - sent), 0);
    if (n > 0) sent += n;
  }
  // _exit skips the exit handlers and the stdio flush that the child inherited from the benchmark
  // process.
  _exit(0);
}

// Four senders of 250,000 make 1,000,000 datagrams per run, the kSent that the losses are counted
// against.
std::vector<pid_t> StartSenders(uint16_t port) {
  std::vector<pid_t> pids;
  for (int i = 0; i < kSenders; ++i) pids.push_back(StartSender(port, kDatagramsPerSender));
  return pids;
}

void WaitSenders(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

struct Result {
  long received = 0;
  double seconds = 0;
};

// The port is left 0 so that the kernel picks one, and getsockname reads it back. The senders
// start only after bind, so their first datagrams already have a socket to queue in.
Result CeilingLoop() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof(kReceiveBuffer));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto senders = StartSenders(ntohs(addr.sin_port));

  constexpr int kBatch = 64;
  static char buffers[kBatch][2048];
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  Result result;
  Clock::time_point first, last;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A time-out after kIdleEndMs of silence ends the run, since no datagram marks the end of the
    // traffic.
    if (poll(&p, 1, kIdleEndMs) <= 0) break;
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = {buffers[i], sizeof(buffers[i])};
      // recvmmsg writes lengths and flags back into the headers, so they are set up afresh for
      // each batch.
      std::memset(&msgs[i], 0, sizeof(msgs[i]));
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) continue;
    if (result.received == 0) first = Clock::now();
    last = Clock::now();
    result.received += n;
  }
  WaitSenders(senders);
  close(fd);
  // The span runs from the first batch to the last, so neither process start nor the closing
  // silence lowers the rate.
  result.seconds = std::chrono::duration<double>(last - first).count();
  return result;
}

class Counter : public qvsigslot::has_slots<> {
 public:
  ~Counter() override { disconnect_all(); }
  void OnRead(network::base::AsyncPacketSocket*, const char*, size_t,
              const network::base::SocketAddress&, int*) {
    const auto now = Clock::now();
    // fetch_add returns the count before the addition, so 0 marks the first datagram. The count is
    // atomic because PollThread reads it while datagrams still arrive.
    if (received.fetch_add(1) == 0) first = now;
    last = now;
  }
  std::atomic<long> received{0};
  Clock::time_point first, last;
};

Result PollThread() {
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  Result result;
  {
    // The inner block makes the counter, the factory and the threads go, in that order, before the
    // APR pool the threads were built on is destroyed.
    network::base::MessageThreadPool threads(2, pool);
    threads.Start();
    network::base::PhysicalPacketSocketFactory factory(&threads);
    network::base::AsyncPacketSocket* socket =
        factory.CreateUdpSocket(network::base::SocketAddress("127.0.0.1", 0), 0, 0);
    socket->SetOption(network::base::kOptRecvBuffer, kReceiveBuffer);
    Counter counter;
    socket->SignalReadPacket.connect(&counter, &Counter::OnRead);
    // Waiting for the senders first is possible here because reading goes on in another thread;
    // CeilingLoop must read first and wait afterwards.
    WaitSenders(StartSenders(socket->GetLocalAddress().port()));
    // Wait until the poll thread has been idle for a while.
    long seen = -1;
    // Starting from -1 forces at least one sleep. The loop ends when two readings 300 ms apart
    // agree.
    while (seen != counter.received) {
      seen = counter.received;
      usleep(kIdleEndMs * 1000);
    }
    result.received = counter.received;
    result.seconds = std::chrono::duration<double>(counter.last - counter.first).count();
    factory.DestroySocket(socket);
  }
  apr_pool_destroy(pool);
  return result;
}

void BM_UdpReceive1200(benchmark::State& state) {
  apr_initialize();
  Result ceiling, ours;
  for (auto _ : state) {
    ceiling = CeilingLoop();
    ours = PollThread();
  }
  const double ceiling_rate = ceiling.received / ceiling.seconds;
  const double our_rate = ours.received / ours.seconds;
  state.counters["poll_thread_dgrams_per_s"] = our_rate;
  state.counters["recvmmsg_dgrams_per_s"] = ceiling_rate;
  state.counters["poll_thread_received"] = static_cast<double>(ours.received);
  state.counters["recvmmsg_received"] = static_cast<double>(ceiling.received);
  constexpr double kSent = static_cast<double>(kSenders) * kDatagramsPerSender;
  const double our_loss = 1.0 - static_cast<double>(ours.received) / kSent;
  const double ceiling_loss = 1.0 - static_cast<double>(ceiling.received) / kSent;
  // Losses of 0 and 0.4 % both count as 1 %, giving a ratio of 1; 5 % against a loss-free ceiling
  // gives 5.
  constexpr double kLossFloor = 0.01;
  state.counters["poll_thread_loss_pct"] = 100.0 * our_loss;
  state.counters["recvmmsg_loss_pct"] = 100.0 * ceiling_loss;
  state.counters["ratio_rate_vs_recvmmsg"] = our_rate / ceiling_rate;
  state.counters["ratio_loss_vs_recvmmsg"] =
      std::max(our_loss, kLossFloor) / std::max(ceiling_loss, kLossFloor);
  apr_terminate();
}
// Real time is used because the work happens in other threads and processes, whose processor time
// the benchmark thread does not show.
BENCHMARK(BM_UdpReceive1200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
