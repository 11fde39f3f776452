// Two streams over the virtual network: datagrams lost, delayed and
// reordered by a seeded model, in simulated time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "net/base/VirtualSocketServer.h"
#include "net/transport/ReliableStream.h"

namespace network::transport {
namespace {

using network::base::AsyncPacketSocket;
using network::base::AsyncUDPSocket;
using network::base::SocketAddress;

// One end: a datagram socket of the virtual network carrying a stream.
class Peer : public StreamChannel, public qvsigslot::has_slots<> {
 public:
  Peer(network::base::VirtualSocketServer& server, network::base::Clock* clock,
       const SocketAddress& local, const SocketAddress& remote)
      : remote_(remote), stream_(this, clock) {
    auto* adapter = server.CreateUdpSocket();
    EXPECT_TRUE(adapter->Create());
    EXPECT_EQ(adapter->Bind(local), 0);
    socket_ = std::make_unique<AsyncUDPSocket>(adapter);
    socket_->SignalReadPacket.connect(this, &Peer::OnPacket);
  }

  int SendDatagram(const void* data, size_t length) override {
    return socket_->SendTo(data, length, remote_);
  }
  void OnStreamRead(const char* data, size_t length) override { received.append(data, length); }

  CRUDP& stream() { return stream_; }
  std::string received;

 private:
  void OnPacket(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&, int*) {
    stream_.OnDatagram(data, size);
  }

  SocketAddress remote_;
  std::unique_ptr<AsyncUDPSocket> socket_;
  CRUDP stream_;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 500) & 0xFF);
  return bytes;
}

struct TransferResult {
  bool complete = false;
  uint64_t elapsed_ms = 0;
};

// Writes `payload` from alice to bob, running both timers every 20 ms of
// simulated time, until bob has it all or `limit_ms` have passed.
TransferResult Transfer(network::base::NetworkConditions conditions, const std::string& payload,
                        uint64_t limit_ms, std::string* received) {
  network::base::MessageQueue queue;
  network::base::ManualClock clock;
  network::base::VirtualSocketServer server(&queue, &clock, conditions);
  const SocketAddress a("10.0.0.1", 5000), b("10.0.0.2", 6000);
  Peer alice(server, &clock, a, b), bob(server, &clock, b, a);

  auto pump = [&] {
    network::base::Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  };
  size_t written = 0;
  uint64_t next_tick = 0;
  while (clock.NowMs() <= limit_ms && bob.received.size() < payload.size()) {
    while (written < payload.size()) {
      const size_t piece = std::min<size_t>(2000, payload.size() - written);
      const int n = alice.stream().Send(payload.data() + written, piece);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    const auto arrival = server.NextArrivalMs();
    if (arrival && *arrival < next_tick) {
      clock.AdvanceTo(*arrival);
      server.DeliverDue();
      pump();
      continue;
    }
    clock.AdvanceTo(next_tick);
    server.DeliverDue();
    pump();
    alice.stream().OnTimer();
    bob.stream().OnTimer();
    next_tick += CRUDP::kTimerIntervalMs;
  }
  size_t lost = 0;
  for (const auto& packet : server.Trace()) lost += packet.lost ? 1 : 0;
  EXPECT_EQ(lost > 0, conditions.loss > 0);  // the model really lost datagrams
  *received = bob.received;
  return {bob.received.size() == payload.size(), clock.NowMs()};
}

TEST(ReliableStreamNetwork, BytesArriveIntactAndInOrderThroughLossAndReordering) {
  struct Case {
    double loss;
    uint32_t min_delay, max_delay;
    size_t size;
  };
  for (const Case c :
       {Case{0.0, 1, 1, 300000}, Case{0.05, 5, 40, 1 << 20}, Case{0.20, 1, 60, 200000}}) {
    const std::string payload = Pattern(c.size);
    std::string received;
    const TransferResult result =
        Transfer({c.loss, c.min_delay, c.max_delay, 7}, payload, 3'600'000, &received);
    EXPECT_TRUE(result.complete) << c.loss << ": " << received.size() << " of " << c.size;
    EXPECT_TRUE(received == payload.substr(0, received.size())) << c.loss;
  }
}

TEST(ReliableStreamNetwork, TenMegabytesAtFivePercentLossWithReordering) {
  const std::string payload = Pattern(10 << 20);
  std::string received;
  const TransferResult result = Transfer({0.05, 2, 30, 11}, payload, 36'000'000, &received);
  ASSERT_TRUE(result.complete) << received.size();
  EXPECT_TRUE(received == payload);
}

}  // namespace
}  // namespace network::transport
