// Two channels in one process over the virtual network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedNetwork.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;
using testing::ChannelEnd;
using testing::Introduce;
using testing::SimulatedNetwork;

const SocketAddress kAlice("10.0.0.1", 5000);
const SocketAddress kBob("10.0.0.2", 6000);

// Checks the handshake, the round-trip estimate and the bytes on the wire for ids with and without
// an escape. The payloads that begin with 0xAB or 0xCD must not add an escape of their own, as
// they sit behind the channel head.
TEST(Channel, TwoChannelsBecomeWritableAndCarryPacketsBothWaysEscapedWhereNeeded) {
  // The channel head starts with the id's low byte: ids ending in 0xAB or
  // 0xCD make every packet travel behind the escape byte.
  struct Case {
    int32_t id;
    size_t wire_extra;
  };
  for (const Case c : {Case{0x12345601, 0}, Case{0x123456AB, 1}, Case{0x123456CD, 1}}) {
    // A new network for each id, without loss and with 5 ms each way, which makes the 10 ms round
    // trip below exact.
    SimulatedNetwork net({0.0, 5, 5, 1});
    ChannelEnd alice(net, kAlice, kChannelPortsKinds1To5, c.id);
    ChannelEnd bob(net, kBob, kChannelPortsKinds1To5, c.id);
    Introduce(net, alice, bob);
    const uint64_t introduced = net.clock.NowMs();
    ASSERT_EQ(alice.candidates, (std::vector<Candidate>{{kAlice, kProtocolUdp, kPortUdp}}));
    ASSERT_TRUE(net.RunUntilTrue([&] { return alice.writable_at && bob.writable_at; }, 5000));
    // Pinged at once, answered after one round trip, sorted then.
    EXPECT_LT(std::max(alice.writable_at, bob.writable_at) - introduced, 300u) << c.id;
    // Fifteen pings at creation, each pong a 10 ms sample.
    uint32_t rtt = 2000;
    // Repeats the estimator step by step, since each division drops its remainder: 2000, then 6010
    // / 4 = 1502, then 4516 / 4 = 1129, and so on.
    for (int i = 0; i < UdpPort::kPingsAtCreation; ++i) rtt = (3 * rtt + 10) / 4;
    EXPECT_EQ(alice.channel->GetRtt(), static_cast<int>(rtt)) << c.id;

    // The second payload holds a zero byte, so its length is given explicitly; as a plain literal
    // it would end after one byte.
    const std::vector<std::string> payloads = {std::string("\xAB\x01 looks like a pong", 19),
                                               std::string("\xCD\x00", 2), "plain"};
    // Remembers where the trace stands, so that the handshake's datagrams are left out of the size
    // check.
    const size_t traced = net.server.Trace().size();
    for (const std::string& p : payloads) {
      // The result counts bytes on the wire, not payload: "plain" gives 5 + 5 = 10 for the id
      // ending in 0x01 and 11 for the other two.
      EXPECT_EQ(alice.channel->SendPacket(p.data(), p.size()),
                static_cast<int>(p.size() + 5 + c.wire_extra));
      EXPECT_EQ(bob.channel->SendPacket(p.data(), p.size()),
                static_cast<int>(p.size() + 5 + c.wire_extra));
    }
    net.RunUntil(net.clock.NowMs() + 50);
    EXPECT_EQ(bob.packets, payloads) << c.id;
    EXPECT_EQ(alice.packets, payloads) << c.id;
    const auto trace = net.server.Trace();
    // Alice and Bob send in turn, so two trace entries in a row belong to one payload: offsets 0
    // and 1 to the first, 4 and 5 to the third. Entries after these six are not looked at.
    for (size_t i = traced; i < traced + 2 * payloads.size(); ++i)
      EXPECT_EQ(trace[i].size, payloads[(i - traced) / 2].size() + 5 + c.wire_extra) << c.id;
  }
}

// Pushes 1 MiB through 5% loss and delays that vary between 2 and 30 ms, so packets can arrive
// late or out of order; the reliable channel has to hide both.
TEST(Channel, ReliableChannelsCarryAMegabyteThroughLossInOrder) {
  SimulatedNetwork net({0.05, 2, 30, 5});
  const int flags = kChannelPortsKinds1To5 | kChannelReliable;
  ChannelEnd alice(net, kAlice, flags, 77), bob(net, kBob, flags, 77);
  Introduce(net, alice, bob);
  std::string payload(1 << 20, '\0');
  // i * 13 alone would repeat every 256 bytes. The second term shifts the pattern every 4096
  // bytes, so byte 0 is 0 and byte 4096 is 1, and a block delivered in the wrong place shows up.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 4096);
  size_t written = 0;
  const bool done = net.RunUntilTrue(
      [&] {
        // Runs each time the condition is checked: it writes until the channel takes no more, then
        // lets the network move on. written grows by what was accepted, so a partial write resumes
        // at the right byte.
        while (written < payload.size()) {
          const int n = alice.channel->SendPacket(payload.data() + written,
                                                  std::min<size_t>(3000, payload.size() - written));
          if (n <= 0) break;
          written += static_cast<size_t>(n);
        }
        return bob.received.size() == payload.size();
      },
      3'600'000);
  ASSERT_TRUE(done) << bob.received.size();
  // Compared inside EXPECT_TRUE so that a mismatch does not print both megabyte strings.
  EXPECT_TRUE(bob.received == payload);
  // Everything acknowledged once the transfer is in.
  net.RunUntil(net.clock.NowMs() + 2000);
  EXPECT_EQ(alice.channel->WaitAllAcked(0), 0u);
}

// Cuts a working path and expects the channel to end in order: not writable, then lost, with no
// connections left and sends refused.
TEST(Channel, ALastConnectionTimingOutReportsTheChannelLostOnce) {
  SimulatedNetwork net({0.0, 5, 5, 1});
  ChannelEnd alice(net, kAlice, kChannelPortsKinds1To5, 9),
      bob(net, kBob, kChannelPortsKinds1To5, 9);
  Introduce(net, alice, bob);
  ASSERT_TRUE(net.RunUntilTrue([&] { return alice.writable_at != 0; }, 5000));
  // The path goes dead both ways.
  net.server.SetConditions({1.0, 5, 5, 1});
  const uint64_t dead_at = net.clock.NowMs();
  ASSERT_TRUE(net.RunUntilTrue([&] { return alice.events.size() >= 3; }, 60000));
  // Runs on after the third event: a second report of the loss would lengthen the list and fail
  // the exact comparison below.
  net.RunUntil(net.clock.NowMs() + 20000);
  EXPECT_EQ(alice.events, (std::vector<std::string>{"writable", "not writable", "event 80002"}));
  // Unreliable only after six unanswered pings and 6 s, timed out 12 s after
  // the oldest unanswered ping.
  EXPECT_GE(net.clock.NowMs() - dead_at, 12000u);
  EXPECT_TRUE(alice.channel->Connections().empty());
  EXPECT_EQ(alice.channel->SendPacket("x", 1), -1);
}

// Among equal write states the cases fit one rule: rtt + 20 * kind must be more than 10 below the
// best one's sum. The margin means that of two connections at 95 and 100 neither replaces the
// other, so they don't keep swapping.
TEST(Channel, BestConnectionSwitchRules) {
  struct Case {
    ConnectionRank candidate, best;
    bool better;
  };
  const std::vector<Case> cases = {
      {{0, 1, 95}, {0, 1, 100}, false},  // 95 is not below 100 - 10
      {{0, 1, 89}, {0, 1, 100}, true},
      {{0, 1, 100}, {0, 5, 30}, false},  // 100 + 20 is not below 30 + 100 - 10
      {{0, 1, 95}, {0, 5, 30}, true},
      {{0, 5, 1}, {1, 1, 10}, true},     // a lower write state always wins
      {{1, 1, 1}, {0, 5, 6000}, false},  // a higher one never does
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBetterConnection(c.candidate, c.best), c.better)
        << c.candidate.kind << "/" << c.candidate.rtt << " vs " << c.best.kind << "/" << c.best.rtt;
}

}  // namespace
}  // namespace network::transport

namespace network::transport {
namespace {

// The far end as raw datagrams: answers pings with pongs, records the rest.
struct RawEnd : qvsigslot::has_slots<> {
  // Stands in for a peer without any channel logic, so a test can send heads that a real channel
  // would not.
  RawEnd(SimulatedNetwork& net, const SocketAddress& at) : socket(net.Socket(at)) {
    socket->SignalReadPacket.connect(this, &RawEnd::OnPacket);
  }
  void OnPacket(network::base::AsyncPacketSocket* s, const char* data, size_t size,
                const SocketAddress& from, int*) {
    std::string bytes(data, size);
    // The size is checked first, so bytes[0] is not read from an empty datagram. Pings and pongs
    // both end here, which leaves only channel packets in received.
    if (size == kPingSize && static_cast<uint8_t>(bytes[0]) == kPingMark) {
      if (bytes[1] == 0) {
        // The pong is the ping with its second byte changed; the tick goes back untouched, as the
        // round-trip time is worked out from it.
        bytes[1] = 1;
        s->SendTo(bytes.data(), bytes.size(), from);
      }
      return;
    }
    received.push_back(bytes);
  }
  void Send(const std::string& bytes, const SocketAddress& to) {
    socket->SendTo(bytes.data(), bytes.size(), to);
  }
  std::unique_ptr<network::base::AsyncUDPSocket> socket;
  std::vector<std::string> received;
};

// Builds a head of four id bytes, lowest first, and the type: Packet(0x01020304, 5) is 04 03 02 01
// 05. The unsigned cast makes the shift well behaved for negative ids.
std::string Packet(int32_t id, uint8_t type, const std::string& payload = "") {
  std::string packet(5, '\0');
  for (int i = 0; i < 4; ++i) packet[i] = static_cast<char>(static_cast<uint32_t>(id) >> (8 * i));
  packet[4] = static_cast<char>(type);
  return packet + payload;
}

// Feeds one packet per case to a writable channel and checks what goes back, what is delivered and
// that the channel stays up.
TEST(Channel, PeerPacketsAreAnsweredDeliveredOrDroppedByTheirHead) {
  struct Case {
    std::string name;
    std::string packet;
    std::vector<std::string> answers;  // what the channel sends back
    std::vector<std::string> delivered;
  };
  const int32_t id = 0x01020304;
  // The cases fix these rules: a head shorter than five bytes or with another id is dropped, type
  // 4 without payload delivers nothing, and an unlisted type such as 0x30 counts as data.
  const std::vector<Case> cases = {
      {"keep-alive", Packet(id, 5), {Packet(id, 6)}, {}},
      {"keep-alive answer", Packet(id, 6), {}, {}},
      {"reserved", Packet(id, 9), {}, {}},
      {"close answer", Packet(id, 8), {}, {}},
      {"empty data", Packet(id, 4), {}, {}},
      {"one byte", Packet(id, 4, "x"), {}, {"x"}},
      {"other type is data", Packet(id, 0x30, "yz"), {}, {"yz"}},
      {"short", Packet(id, 4).substr(0, 4), {}, {}},
      {"other id", Packet(id + 1, 4, "no"), {}, {}},
      {"other id close", Packet(id + 1, 7), {}, {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own network and channel, so nothing received in one can appear in the
    // next.
    SimulatedNetwork net({0.0, 1, 1, 1});
    ChannelEnd alice(net, kAlice, kChannelPortsKinds1To5, id);
    RawEnd peer(net, kBob);
    alice.channel->Connect();
    // The raw peer can't announce itself, so its address is handed to the channel directly.
    alice.channel->OnRemoteCandidate({kBob, kProtocolUdp, kPortUdp});
    ASSERT_TRUE(net.RunUntilTrue([&] { return alice.writable_at != 0; }, 5000)) << c.name;
    peer.Send(c.packet, kAlice);
    net.RunUntil(net.clock.NowMs() + 20);
    EXPECT_EQ(peer.received, c.answers) << c.name;
    EXPECT_EQ(alice.packets, c.delivered) << c.name;
    // Still just "writable": for the close with another id this shows that a stray packet can't
    // end the channel.
    EXPECT_EQ(alice.events, std::vector<std::string>{"writable"}) << c.name;
  }

  // A close is answered, then the channel is lost.
  SimulatedNetwork net({0.0, 1, 1, 1});
  ChannelEnd alice(net, kAlice, kChannelPortsKinds1To5, id);
  RawEnd peer(net, kBob);
  alice.channel->Connect();
  alice.channel->OnRemoteCandidate({kBob, kProtocolUdp, kPortUdp});
  ASSERT_TRUE(net.RunUntilTrue([&] { return alice.writable_at != 0; }, 5000));
  // With the matching id the same type 7 that was ignored above is answered with type 8 and ends
  // the channel.
  peer.Send(Packet(id, 7), kAlice);
  net.RunUntil(net.clock.NowMs() + 20);
  EXPECT_EQ(peer.received, std::vector<std::string>{Packet(id, 8)});
  EXPECT_EQ(alice.events, (std::vector<std::string>{"writable", "not writable", "event 80002"}));
}

// Three channels side by side: one on a link-local address, one ordinary and one whose flags
// exclude host ports. Only the ordinary one may report a candidate.
TEST(Channel, LinkLocalAndRefusedPortsGiveNoCandidate) {
  SimulatedNetwork net;
  PortAllocator allocator;
  allocator.AddPort(
      std::make_unique<UdpPort>(net.Socket(SocketAddress("169.254.1.2", 5000)), &net.clock));
  ChannelEnd plain(net, kAlice, kChannelPortsKinds1To5, 1);
  // Built directly on its own allocator so that the link-local port is the only one it can use.
  BaseChannel link_local(&allocator, &net.scheduler, kChannelPortsKinds1To5);
  std::vector<Candidate> seen;
  struct Sink : qvsigslot::has_slots<> {
    std::vector<Candidate>* seen;
    void On(BaseChannel*, const Candidate& c) { seen->push_back(c); }
  } sink;
  sink.seen = &seen;
  link_local.SignalCandidateReady.connect(&sink, &Sink::On);
  link_local.Connect();
  // Flag 0x02 alone takes no host port.
  ChannelEnd other_kinds(net, kBob, kChannelPortsKind6, 1);
  plain.channel->Connect();
  other_kinds.channel->Connect();
  // An absolute virtual time, not a span; it leaves room for repeated requests to the port, which
  // must not yield a second candidate.
  net.RunUntil(1000);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(plain.candidates.size(), 1u);  // once, however often the port is asked
  EXPECT_TRUE(other_kinds.candidates.empty());
}

}  // namespace
}  // namespace network::transport
