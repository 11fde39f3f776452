// The virtual network: packet sockets and a message queue run in simulated
// time over a seeded loss and delay model.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "net/base/VirtualSocketServer.h"

namespace network::base {
namespace {

const SocketAddress kAlice("10.0.0.1", 5000);
const SocketAddress kBob("10.0.0.2", 6000);

// The test's own event loop: the queue is pumped on this thread only, so
// the whole run happens in one order.
struct Network {
  explicit Network(NetworkConditions conditions) : server(&queue, &clock, conditions) {}

  void Pump() {
    Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  }
  // Moves the clock to `until`, stopping at every arrival on the way.
  void RunUntil(uint64_t until) {
    for (;;) {
      const auto next = server.NextArrivalMs();
      if (!next || *next > until) break;
      clock.AdvanceTo(*next);
      server.DeliverDue();
      Pump();
    }
    clock.AdvanceTo(until);
  }

  MessageQueue queue;
  ManualClock clock;
  VirtualSocketServer server;
};

// Everything one packet socket received, with the simulated time.
struct Inbox : qvsigslot::has_slots<> {
  explicit Inbox(ManualClock* clock) : clock(clock) {}
  void OnPacket(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress& from,
                int*) {
    log.push_back(std::to_string(clock->NowMs()) + " " + from.ToString() + " " +
                  std::string(data, size));
  }
  ManualClock* clock;
  std::vector<std::string> log;
};

// A datagram socket of the virtual network bound to `address`.
AsyncUDPAdapter* BoundUdp(VirtualSocketServer& server, const SocketAddress& address) {
  AsyncUDPAdapter* socket = server.CreateUdpSocket();
  EXPECT_TRUE(socket->Create());
  EXPECT_EQ(socket->Bind(address), 0);
  return socket;
}

struct Echo : qvsigslot::has_slots<> {
  void OnPacket(AsyncPacketSocket* socket, const char* data, size_t size, const SocketAddress& from,
                int*) {
    socket->SendTo(data, size, from);
  }
};

struct UdpRun {
  std::vector<PacketRecord> trace;
  std::vector<std::string> alice_log, bob_log;
};

constexpr int kDatagrams = 400;
constexpr uint64_t kSendIntervalMs = 5;

// Alice sends numbered datagrams at a steady pace; Bob echoes each one.
UdpRun RunUdpPair(uint64_t seed) {
  Network net({0.10, 5, 40, seed});
  AsyncUDPSocket alice(BoundUdp(net.server, kAlice));
  AsyncUDPSocket bob(BoundUdp(net.server, kBob));
  Inbox alice_inbox(&net.clock), bob_inbox(&net.clock);
  Echo echo;
  alice.SignalReadPacket.connect(&alice_inbox, &Inbox::OnPacket);
  bob.SignalReadPacket.connect(&bob_inbox, &Inbox::OnPacket);
  bob.SignalReadPacket.connect(&echo, &Echo::OnPacket);
  for (int i = 0; i < kDatagrams; ++i) {
    net.RunUntil(i * kSendIntervalMs);
    const std::string payload = "datagram " + std::to_string(i);
    EXPECT_EQ(alice.SendTo(payload.data(), payload.size(), kBob), static_cast<int>(payload.size()));
  }
  net.RunUntil(kDatagrams * kSendIntervalMs + 1000);
  EXPECT_FALSE(net.server.NextArrivalMs());
  return {net.server.Trace(), alice_inbox.log, bob_inbox.log};
}

TEST(VirtualNetwork, UdpPairAtTenPercentLossReplaysTheSameTraceForTheSameSeed) {
  const UdpRun run = RunUdpPair(42);

  // What the model drew: about a tenth lost, every delay within bounds.
  size_t lost = 0, to_bob = 0, delivered_to_bob = 0, delivered_to_alice = 0;
  for (const PacketRecord& packet : run.trace) {
    EXPECT_FALSE(packet.stream);
    EXPECT_GE(packet.arrival_ms, packet.sent_ms + 5);
    EXPECT_LE(packet.arrival_ms, packet.sent_ms + 40);
    if (packet.lost) ++lost;
    if (packet.to == kBob) {
      ++to_bob;
      if (!packet.lost) ++delivered_to_bob;
    } else if (!packet.lost) {
      ++delivered_to_alice;
    }
  }
  EXPECT_EQ(to_bob, static_cast<size_t>(kDatagrams));
  EXPECT_GT(lost, run.trace.size() * 6 / 100);
  EXPECT_LT(lost, run.trace.size() * 14 / 100);

  // What the sockets saw matches it exactly: every datagram not lost arrived
  // once, every one that arrived was echoed once.
  EXPECT_EQ(run.bob_log.size(), delivered_to_bob);
  EXPECT_EQ(run.trace.size() - to_bob, delivered_to_bob);
  EXPECT_EQ(run.alice_log.size(), delivered_to_alice);
  std::map<std::string, int> seen;
  for (const std::string& line : run.bob_log)
    ++seen[line.substr(line.find(' ', line.find(' ') + 1) + 1)];
  for (const auto& [payload, count] : seen) EXPECT_EQ(count, 1) << payload;

  // The same seed gives the same run to the millisecond; another seed does not.
  const UdpRun again = RunUdpPair(42);
  EXPECT_EQ(again.trace, run.trace);
  EXPECT_EQ(again.bob_log, run.bob_log);
  EXPECT_EQ(again.alice_log, run.alice_log);
  EXPECT_NE(RunUdpPair(43).trace, run.trace);
}

TEST(VirtualNetwork, DatagramsArriveAtTheirTimeAndOnlyWhereSomeoneIsBound) {
  Network net({0.0, 30, 30, 1});
  AsyncUDPAdapter* alice = BoundUdp(net.server, kAlice);
  AsyncUDPSocket bob(BoundUdp(net.server, kBob));
  Inbox inbox(&net.clock);
  bob.SignalReadPacket.connect(&inbox, &Inbox::OnPacket);

  ASSERT_EQ(alice->SendTo("hello", 5, kBob), 5);
  ASSERT_EQ(alice->SendTo("void", 4, SocketAddress("10.0.0.9", 1)), 4);
  net.clock.AdvanceTo(29);
  EXPECT_EQ(net.server.DeliverDue(), 0u);
  net.Pump();
  EXPECT_TRUE(inbox.log.empty());
  net.RunUntil(30);
  EXPECT_EQ(inbox.log, std::vector<std::string>{"30 10.0.0.1:5000 hello"});
  EXPECT_FALSE(net.server.NextArrivalMs());  // the datagram to nobody is gone

  // An address is taken once; port 0 takes a free one; too big a datagram
  // is refused, as by the system.
  AsyncUDPAdapter* other = net.server.CreateUdpSocket();
  EXPECT_EQ(other->Bind(kBob), -1);
  EXPECT_EQ(other->GetError(), EADDRINUSE);
  EXPECT_EQ(other->Bind(SocketAddress("10.0.0.2", 0)), 0);
  EXPECT_EQ(other->GetLocalAddress().port(), VirtualSocketServer::kFirstEphemeralPort);
  const std::string huge(VirtualSocketServer::kMaxDatagramSize + 1, 'x');
  EXPECT_EQ(alice->SendTo(huge.data(), huge.size(), kBob), -1);
  EXPECT_EQ(alice->GetError(), EMSGSIZE);

  // A closed socket's address is free again and gets nothing more.
  ASSERT_EQ(alice->SendTo("late", 4, kBob), 4);
  EXPECT_EQ(bob.Close(), 1);
  net.RunUntil(100);
  EXPECT_EQ(inbox.log.size(), 1u);
  EXPECT_EQ(other->Close(), 1);
  AsyncUDPAdapter* again = net.server.CreateUdpSocket();
  EXPECT_EQ(again->Bind(kBob), 0);
}

// Stream sockets: every byte in order over a lossy network, then the close.
struct StreamPeer : qvsigslot::has_slots<> {
  void OnAccept(AsyncTCPAdapter* socket, bool* taken) {
    *taken = true;
    accepted = socket;
    socket->SignalReadEvent.connect(this, &StreamPeer::OnRead);
    socket->SignalCloseEvent.connect(this, &StreamPeer::OnClose);
  }
  void OnRead(const char* data, int length, int*) { received.append(data, length); }
  void OnClose(int error) { close_errors.push_back(error); }

  AsyncTCPAdapter* accepted = nullptr;
  std::string received;
  std::vector<int> close_errors;
};

struct ClientEvents : qvsigslot::has_slots<> {
  void OnConnect(AsyncPacketSocket*) { ++connects; }
  void OnClose(AsyncPacketSocket*, int error) { close_errors.push_back(error); }
  int connects = 0;
  std::vector<int> close_errors;
};

TEST(VirtualNetwork, StreamKeepsOrderOverLossAndReportsTheClose) {
  Network net({0.10, 5, 40, 7});
  AsyncTCPAdapter* listener = net.server.CreateTcpSocket(true);
  ASSERT_EQ(listener->Bind(kBob), 0);
  ASSERT_EQ(listener->Listen(5), 0);
  StreamPeer peer;
  listener->SignalAcceptEvent.connect(&peer, &StreamPeer::OnAccept);

  AsyncTCPSocket client(net.server.CreateTcpSocket(false));
  ClientEvents events;
  client.SignalConnect.connect(&events, &ClientEvents::OnConnect);
  client.SignalClose.connect(&events, &ClientEvents::OnClose);
  client.Connect(kBob);
  net.RunUntil(2000);
  ASSERT_EQ(events.connects, 1);
  ASSERT_NE(peer.accepted, nullptr);
  EXPECT_EQ(peer.accepted->GetRemoteAddress(), client.GetLocalAddress());

  std::string sent;
  for (int i = 0; i < 200; ++i) {
    const std::string chunk = "<" + std::to_string(i) + ">";
    ASSERT_EQ(client.Send(chunk.data(), chunk.size()), static_cast<int>(chunk.size()));
    sent += chunk;
    net.RunUntil(net.clock.NowMs() + 3);
  }
  net.RunUntil(net.clock.NowMs() + 5000);
  EXPECT_EQ(peer.received, sent);
  bool some_lost = false;
  for (const PacketRecord& packet : net.server.Trace()) some_lost |= packet.lost;
  EXPECT_TRUE(some_lost);  // the order held although segments were lost

  // The answer travels back the same way.
  ASSERT_EQ(peer.accepted->Send("ok", 2), 2);
  std::string answer;
  struct Reader : qvsigslot::has_slots<> {
    explicit Reader(std::string* out) : out(out) {}
    void OnPacket(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&, int*) {
      out->append(data, size);
    }
    std::string* out;
  } reader(&answer);
  client.SignalReadPacket.connect(&reader, &Reader::OnPacket);
  net.RunUntil(net.clock.NowMs() + 2000);
  EXPECT_EQ(answer, "ok");

  client.Close();
  net.RunUntil(net.clock.NowMs() + 2000);
  EXPECT_EQ(peer.close_errors, std::vector<int>{0});
  EXPECT_EQ(peer.accepted->Send("x", 1), -1);
}

TEST(VirtualNetwork, ConnectingWhereNobodyListensIsRefused) {
  Network net({0.0, 10, 10, 1});
  AsyncTCPSocket client(net.server.CreateTcpSocket(false));
  ClientEvents events;
  client.SignalConnect.connect(&events, &ClientEvents::OnConnect);
  client.SignalClose.connect(&events, &ClientEvents::OnClose);
  client.Connect(kBob);
  net.RunUntil(100);
  EXPECT_EQ(events.connects, 0);
  EXPECT_EQ(events.close_errors, std::vector<int>{ECONNREFUSED});
}

}  // namespace
}  // namespace network::base
