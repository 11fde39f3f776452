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

TEST(Channel, TwoChannelsBecomeWritableAndCarryPacketsBothWaysEscapedWhereNeeded) {
  // The channel head starts with the id's low byte: ids ending in 0xAB or
  // 0xCD make every packet travel behind the escape byte.
  struct Case {
    int32_t id;
    size_t wire_extra;
  };
  for (const Case c : {Case{0x12345601, 0}, Case{0x123456AB, 1}, Case{0x123456CD, 1}}) {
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
    for (int i = 0; i < UdpPort::kPingsAtCreation; ++i) rtt = (3 * rtt + 10) / 4;
    EXPECT_EQ(alice.channel->GetRtt(), static_cast<int>(rtt)) << c.id;

    const std::vector<std::string> payloads = {std::string("\xAB\x01 looks like a pong", 19),
                                               std::string("\xCD\x00", 2), "plain"};
    const size_t traced = net.server.Trace().size();
    for (const std::string& p : payloads) {
      EXPECT_EQ(alice.channel->SendPacket(p.data(), p.size()), static_cast<int>(p.size() + 5 + c.wire_extra));
      EXPECT_EQ(bob.channel->SendPacket(p.data(), p.size()), static_cast<int>(p.size() + 5 + c.wire_extra));
    }
    net.RunUntil(net.clock.NowMs() + 50);
    EXPECT_EQ(bob.packets, payloads) << c.id;
    EXPECT_EQ(alice.packets, payloads) << c.id;
    const auto trace = net.server.Trace();
    for (size_t i = traced; i < traced + 2 * payloads.size(); ++i)
      EXPECT_EQ(trace[i].size, payloads[(i - traced) / 2].size() + 5 + c.wire_extra) << c.id;
  }
}

TEST(Channel, ReliableChannelsCarryAMegabyteThroughLossInOrder) {
  SimulatedNetwork net({0.05, 2, 30, 5});
  const int flags = kChannelPortsKinds1To5 | kChannelReliable;
  ChannelEnd alice(net, kAlice, flags, 77), bob(net, kBob, flags, 77);
  Introduce(net, alice, bob);
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 4096);
  size_t written = 0;
  const bool done = net.RunUntilTrue(
      [&] {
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
  EXPECT_TRUE(bob.received == payload);
  // Everything acknowledged once the transfer is in.
  net.RunUntil(net.clock.NowMs() + 2000);
  EXPECT_EQ(alice.channel->WaitAllAcked(0), 0u);
}

TEST(Channel, ALastConnectionTimingOutReportsTheChannelLostOnce) {
  SimulatedNetwork net({0.0, 5, 5, 1});
  ChannelEnd alice(net, kAlice, kChannelPortsKinds1To5, 9), bob(net, kBob, kChannelPortsKinds1To5, 9);
  Introduce(net, alice, bob);
  ASSERT_TRUE(net.RunUntilTrue([&] { return alice.writable_at != 0; }, 5000));
  // The path goes dead both ways.
  net.server.SetConditions({1.0, 5, 5, 1});
  const uint64_t dead_at = net.clock.NowMs();
  ASSERT_TRUE(net.RunUntilTrue([&] { return alice.events.size() >= 3; }, 60000));
  net.RunUntil(net.clock.NowMs() + 20000);
  EXPECT_EQ(alice.events, (std::vector<std::string>{"writable", "not writable", "event 80002"}));
  // Unreliable only after six unanswered pings and 6 s, timed out 12 s after
  // the oldest unanswered ping.
  EXPECT_GE(net.clock.NowMs() - dead_at, 12000u);
  EXPECT_TRUE(alice.channel->Connections().empty());
  EXPECT_EQ(alice.channel->SendPacket("x", 1), -1);
}

TEST(Channel, BestConnectionSwitchRules) {
  struct Case {
    ConnectionRank candidate, best;
    bool better;
  };
  const std::vector<Case> cases = {
      {{0, 1, 95}, {0, 1, 100}, false},   // 95 is not below 100 - 10
      {{0, 1, 89}, {0, 1, 100}, true},
      {{0, 1, 100}, {0, 5, 30}, false},   // 100 + 20 is not below 30 + 100 - 10
      {{0, 1, 95}, {0, 5, 30}, true},
      {{0, 5, 1}, {1, 1, 10}, true},      // a lower write state always wins
      {{1, 1, 1}, {0, 5, 6000}, false},   // a higher one never does
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBetterConnection(c.candidate, c.best), c.better)
        << c.candidate.kind << "/" << c.candidate.rtt << " vs " << c.best.kind << "/" << c.best.rtt;
}

}  // namespace
}  // namespace network::transport
