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
  // Every `duplicate_every`-th datagram goes twice (0: none).
  Peer(network::base::VirtualSocketServer& server, network::base::Clock* clock,
       const SocketAddress& local, const SocketAddress& remote, ReliableStreamOptions options = {},
       int duplicate_every = 0)
      : remote_(remote), duplicate_every_(duplicate_every), stream_(this, clock, options) {
    auto* adapter = server.CreateUdpSocket();
    EXPECT_TRUE(adapter->Create());
    EXPECT_EQ(adapter->Bind(local), 0);
    socket_ = std::make_unique<AsyncUDPSocket>(adapter);
    socket_->SignalReadPacket.connect(this, &Peer::OnPacket);
  }

  int SendDatagram(const void* data, size_t length) override {
    if (duplicate_every_ > 0 && ++sent_ % duplicate_every_ == 0)
      socket_->SendTo(data, length, remote_);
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
  const int duplicate_every_;
  int sent_ = 0;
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
  ReliableStreamState sender, receiver;
};

struct Ends {
  ReliableStreamOptions alice, bob;
  int duplicate_every = 0;
};

// Writes `payload` from alice to bob, running both timers every 20 ms of
// simulated time, until bob has it all or `limit_ms` have passed.
TransferResult Transfer(network::base::NetworkConditions conditions, const std::string& payload,
                        uint64_t limit_ms, std::string* received, const Ends& ends = {}) {
  network::base::MessageQueue queue;
  network::base::ManualClock clock;
  network::base::VirtualSocketServer server(&queue, &clock, conditions);
  const SocketAddress a("10.0.0.1", 5000), b("10.0.0.2", 6000);
  Peer alice(server, &clock, a, b, ends.alice, ends.duplicate_every),
      bob(server, &clock, b, a, ends.bob, ends.duplicate_every);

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
  return {bob.received.size() == payload.size(), clock.NowMs(), alice.stream().State(),
          bob.stream().State()};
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

// An end with the extensions off speaks the basic format only, as a peer
// that never had them: the other end must fall back to it, and every mix
// must carry the bytes intact through loss, reordering and duplicates.
TEST(ReliableStreamNetwork, EndsWithAndWithoutExtensionsAgreeOnWhatBothSpeak) {
  const ReliableStreamOptions on, off{.extensions = false};
  struct Case {
    const char* name;
    ReliableStreamOptions alice, bob;
    double loss;
    int duplicate_every;
  };
  for (const Case c : {Case{"both new", on, on, 0.05, 9}, Case{"old receiver", on, off, 0.05, 9},
                       Case{"old sender", off, on, 0.05, 9}, Case{"both old", off, off, 0.05, 9},
                       Case{"both new, heavy loss", on, on, 0.25, 5},
                       Case{"old receiver, heavy loss", on, off, 0.25, 5}}) {
    const std::string payload = Pattern(400000);
    std::string received;
    const TransferResult result = Transfer({c.loss, 2, 30, 5}, payload, 3'600'000, &received,
                                           {c.alice, c.bob, c.duplicate_every});
    EXPECT_TRUE(result.complete) << c.name << ": " << received.size();
    EXPECT_TRUE(received == payload.substr(0, received.size())) << c.name;
    const bool both = c.alice.extensions && c.bob.extensions;
    EXPECT_EQ(result.sender.extended, both) << c.name;
    EXPECT_EQ(result.receiver.extended, both) << c.name;
    EXPECT_EQ(result.sender.segment_size, both ? 1400u : 500u) << c.name;
    EXPECT_EQ(result.receiver.receive_window, both ? CRUDP::kExtendedReceiveBuffer : 65536u)
        << c.name;
  }
}

// With the extensions random loss costs little: the window follows the
// delivery rate, not each loss. 5 MB over a 40 ms round trip with 5 % loss.
TEST(ReliableStreamNetwork, RandomLossDoesNotCollapseTheExtendedWindow) {
  const std::string payload = Pattern(5 << 20);
  std::string received;
  const TransferResult result = Transfer({0.05, 20, 20, 3}, payload, 600'000, &received);
  ASSERT_TRUE(result.complete) << received.size();
  EXPECT_TRUE(received == payload);
  // The basic engine needs minutes of simulated time for this; a window of
  // a few segments would need over 100 s.
  EXPECT_LT(result.elapsed_ms, 20'000u);
  // Only what was lost goes again: about 5 % of some 3,750 segments and 5 %
  // of those, not copies of segments whose acknowledgement a resent one
  // overtook (loss taken for what was only an answer to an earlier copy).
  EXPECT_LT(result.sender.retransmissions, 300u);
}

}  // namespace
}  // namespace network::transport
