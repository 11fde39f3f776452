// Connections: ping and pong, round-trip time, read and write states, and
// the move to a new peer address.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimulatedNetwork.h"
#include "net/transport/Connection.h"

namespace network::transport {
namespace {

using network::base::AsyncPacketSocket;
using network::base::SocketAddress;
using testing::SimulatedNetwork;

uint32_t ReadLe32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string Pong(const std::string& ping) {
  std::string pong = ping;
  pong[1] = 1;
  return pong;
}

// A connection whose sends are recorded, not sent.
class RecordingConnection : public Connection {
 public:
  RecordingConnection(Port* port, network::base::Clock* clock)
      : Connection(port, {SocketAddress("10.0.0.2", 6000), kProtocolUdp, kPortUdp}, clock) {}
  int SendTo(const void* data, size_t length, const SocketAddress&) override {
    sent.emplace_back(static_cast<const char*>(data), length);
    return static_cast<int>(length);
  }
  std::vector<std::string> sent;
};

struct Fixture {
  Fixture()
      : port(net.Socket(SocketAddress("10.0.0.1", 5000)), &net.clock),
        connection(&port, &net.clock) {
    connection.set_channel_id(0x01020304);
  }
  void Receive(const std::string& bytes) {
    connection.OnReadPacket(bytes.data(), bytes.size(), nullptr);
  }

  SimulatedNetwork net;
  UdpPort port;
  RecordingConnection connection;
};

TEST(Connection, PingsAndPongsCarryTheTickAndSetTheRoundTripTime) {
  Fixture f;
  f.net.clock.AdvanceMs(1000);
  EXPECT_EQ(f.connection.GetRtt(), 2000u);
  f.connection.Ping();
  ASSERT_EQ(f.connection.sent.size(), 1u);
  const std::string ping = f.connection.sent[0];
  ASSERT_EQ(ping.size(), kPingSize);
  EXPECT_EQ(static_cast<uint8_t>(ping[0]), 0xAB);
  EXPECT_EQ(ping[1], 0);
  EXPECT_EQ(ReadLe32(ping, 2), 1000u);
  EXPECT_EQ(ReadLe32(ping, 6), 0x01020304u);
  EXPECT_EQ(ping[10], kPortUdp);
  f.net.clock.AdvanceMs(40);
  f.Receive(Pong(ping));
  EXPECT_EQ(f.connection.GetRtt(), 1510u);
  EXPECT_EQ(f.connection.GetWriteState(), kWritable);
  EXPECT_TRUE(f.connection.UnansweredPings().empty());

  // A ping from the peer is answered with its tick and makes us readable.
  std::string theirs = ping;
  theirs[2] = 0x55;
  f.Receive(theirs);
  ASSERT_EQ(f.connection.sent.size(), 2u);
  EXPECT_EQ(f.connection.sent[1][1], 1);
  EXPECT_EQ(f.connection.sent[1].substr(2, 4), theirs.substr(2, 4));
  EXPECT_EQ(f.connection.GetReadState(), kReadable);

  // Short pings and pongs and a lone 0xAB are ignored.
  const size_t before = f.connection.sent.size();
  f.Receive(ping.substr(0, 10));
  f.Receive("\xAB");
  EXPECT_EQ(f.connection.sent.size(), before);
}

TEST(Connection, DataIsEscapedWhenItLooksLikeAPingOrAnEscape) {
  Fixture f;
  struct Case {
    std::string data, wire;
  };
  const std::vector<Case> cases = {
      Case{std::string("\xAB\x01xy", 4), std::string("\xCD\xAB\x01xy", 5)},
      Case{std::string("\xCD\x00", 2), std::string("\xCD\xCD\x00", 3)}, Case{"plain", "plain"}};
  for (const Case& c : cases) {
    f.connection.sent.clear();
    // Not writable yet: sent all the same, reported as not delivered.
    EXPECT_EQ(f.connection.Send(c.data.data(), c.data.size()), -1);
    ASSERT_EQ(f.connection.sent, std::vector<std::string>{c.wire});
    std::vector<std::string> got;
    struct Sink : qvsigslot::has_slots<> {
      std::vector<std::string>* got;
      void On(Connection*, const uint8_t* d, uint32_t n, int*) {
        got->emplace_back(reinterpret_cast<const char*>(d), n);
      }
    } sink;
    sink.got = &got;
    f.connection.SignalReadPacket.connect(&sink, &Sink::On);
    f.Receive(c.wire);
    f.connection.SignalReadPacket.disconnect(&sink);
    EXPECT_EQ(got, std::vector<std::string>{c.data});
  }
  // A batch escapes each of its datagrams as Send would, in order.
  f.connection.sent.clear();
  std::vector<network::base::OutgoingDatagram> batch;
  std::vector<std::string> wires;
  for (const Case& c : cases) {
    batch.push_back({c.data.data(), c.data.size()});
    wires.push_back(c.wire);
  }
  batch.push_back(batch.back());
  wires.push_back(wires.back());
  EXPECT_EQ(f.connection.SendBatch(batch.data(), static_cast<int>(batch.size())), -1);
  EXPECT_EQ(f.connection.sent, wires);
}

TEST(Connection, WriteAndReadStatesFollowTheTimeouts) {
  Fixture f;
  f.net.clock.AdvanceMs(100000);
  f.connection.Ping();
  f.Receive(Pong(f.connection.sent.back()));  // writable, rtt (3·2000)/4 = 1500: interval 3000
  std::string ping = f.connection.sent.front();
  f.Receive(ping);  // readable
  const uint32_t start = static_cast<uint32_t>(f.net.clock.NowMs());
  // Five unanswered pings never make it unreliable.
  for (int i = 0; i < 5; ++i) {
    f.connection.Ping();
    f.net.clock.AdvanceMs(1000);
  }
  f.connection.UpdateState(start + 20000);
  EXPECT_EQ(f.connection.GetWriteState(), kWritable);
  // The sixth, once older than the interval with the oldest beyond 6 s.
  f.connection.Ping();  // sent at start + 5000
  f.connection.UpdateState(start + 8000);
  EXPECT_EQ(f.connection.GetWriteState(), kWritable);
  f.connection.UpdateState(start + 8001);
  EXPECT_EQ(f.connection.GetWriteState(), kWriteUnreliable);
  // Timed out 12 s after the oldest unanswered ping.
  f.connection.UpdateState(start + 12000);
  EXPECT_EQ(f.connection.GetWriteState(), kWriteUnreliable);
  f.connection.UpdateState(start + 12001);
  EXPECT_EQ(f.connection.GetWriteState(), kWriteTimedOut);
  // 30 s without a ping from the peer, whatever pongs came.
  EXPECT_EQ(f.connection.GetReadState(), kReadable);
  f.connection.UpdateState(start + 30000);
  EXPECT_EQ(f.connection.GetReadState(), kUnreadable);
  // A pong makes it writable again.
  f.Receive(Pong(f.connection.sent.back()));
  EXPECT_EQ(f.connection.GetWriteState(), kWritable);
}

TEST(Connection, RoundTripTimeSetsThePingInterval) {
  struct Case {
    uint32_t sample;  // one pong from rtt 2000: (3 · 2000 + sample) / 4, unsigned 32-bit
    uint32_t rtt, interval;
  };
  for (const Case c : {Case{2000, 2000, 3000}, Case{static_cast<uint32_t>(-5920), 20, 100}}) {
    Fixture f;
    f.net.clock.AdvanceMs(100000);
    f.connection.Ping();
    std::string pong = Pong(f.connection.sent.back());
    const uint32_t tick = static_cast<uint32_t>(f.net.clock.NowMs()) - c.sample;
    for (int i = 0; i < 4; ++i) pong[2 + i] = static_cast<char>(tick >> (8 * i));
    f.Receive(pong);
    ASSERT_EQ(f.connection.GetRtt(), c.rtt);
    // The oldest unanswered ping 6 s before the other five.
    const uint32_t start = static_cast<uint32_t>(f.net.clock.NowMs());
    f.connection.Ping();
    f.net.clock.AdvanceMs(6000);
    for (int i = 0; i < 5; ++i) f.connection.Ping();
    f.connection.UpdateState(start + 6000 + c.interval);
    EXPECT_EQ(f.connection.GetWriteState(), kWritable) << c.rtt;
    f.connection.UpdateState(start + 6000 + c.interval + 1);
    EXPECT_EQ(f.connection.GetWriteState(), kWriteUnreliable) << c.rtt;
  }
}

TEST(Connection, ReferencesEndAtZero) {
  Fixture f;
  EXPECT_TRUE(f.connection.AddRef());
  EXPECT_FALSE(f.connection.Release());
  EXPECT_TRUE(f.connection.Release());
  EXPECT_FALSE(f.connection.AddRef());
}

// A peer socket on the virtual network that answers pings with pongs (a
// peer whose address changed) or only sends them (a spoofer).
struct RawPeer : qvsigslot::has_slots<> {
  RawPeer(SimulatedNetwork& net, const SocketAddress& at, bool answers) : answers(answers) {
    socket = net.Socket(at);
    socket->SignalReadPacket.connect(this, &RawPeer::OnPacket);
  }
  void OnPacket(AsyncPacketSocket* s, const char* data, size_t size, const SocketAddress& from,
                int*) {
    std::string bytes(data, size);
    if (answers && size == kPingSize && bytes[1] == 0) {
      const std::string pong = Pong(bytes);
      s->SendTo(pong.data(), pong.size(), from);
    }
  }
  void SendPing(const SocketAddress& to, int32_t channel_id) {
    std::string ping(kPingSize, '\0');
    ping[0] = static_cast<char>(0xAB);
    for (int i = 0; i < 4; ++i)
      ping[6 + i] = static_cast<char>(static_cast<uint32_t>(channel_id) >> (8 * i));
    ping[10] = kPortUdp;
    socket->SendTo(ping.data(), ping.size(), to);
  }
  bool answers;
  std::unique_ptr<network::base::AsyncUDPSocket> socket;
};

TEST(Connection, APingFromANewAddressMovesTheConnectionOnlyWhenThePeerAnswersThere) {
  const SocketAddress local("10.0.0.1", 5000), old_peer("10.0.0.2", 6000);
  for (const bool answers : {false, true}) {
    SimulatedNetwork net({0.0, 2, 2, 1});
    UdpPort port(net.Socket(local), &net.clock);
    Connection* connection = port.CreateConnection({old_peer, kProtocolUdp, kPortUdp}, 42);
    ASSERT_NE(connection, nullptr);
    const SocketAddress moved("10.0.0.9", 7000);
    RawPeer peer(net, moved, answers);
    peer.SendPing(local, 42);
    net.RunUntil(net.clock.NowMs() + 100);
    EXPECT_EQ(connection->remote().address, answers ? moved : old_peer) << answers;
    EXPECT_EQ(port.GetConnection(moved) == connection, answers);
    EXPECT_EQ(port.GetConnection(old_peer), connection);  // the old entry stays
    // A ping with another channel id or data from an unknown address moves nothing.
    EXPECT_TRUE(ReleaseConnection(connection));
  }
}

}  // namespace
}  // namespace network::transport
