// Relay ports against the relay stand-in, in simulated time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RelayServer.h"
#include "SimulatedNetwork.h"
#include "net/transport/RelayPort.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;
using quorvane::relay::RelayServer;
using testing::SimulatedNetwork;

const SocketAddress kRelay("10.0.0.100", 3478);

// One side: a relay port (allocation socket, data socket) in an allocator,
// and a channel on it.
struct RelayEnd : qvsigslot::has_slots<> {
  RelayEnd(SimulatedNetwork& net, const std::string& ip, int32_t channel_id) : net(net) {
    auto owned =
        std::make_unique<RelayPort>(net.Socket(SocketAddress(ip, 4000)),
                                    net.Socket(SocketAddress(ip, 4001)), kRelay, &net.scheduler);
    port = owned.get();
    allocator.AddPort(std::move(owned));
    channel = std::make_unique<BaseChannel>(&allocator, &net.scheduler, kChannelPortsKinds1To5);
    channel->set_channel_id(channel_id);
    channel->SignalCandidateReady.connect(this, &RelayEnd::OnCandidate);
    channel->SignalReadPacket.connect(this, &RelayEnd::OnRead);
    channel->SignalWritableState.connect(this, &RelayEnd::OnWritable);
  }
  ~RelayEnd() override { channel.reset(); }
  void OnCandidate(BaseChannel*, const Candidate& c) { candidates.push_back(c); }
  void OnRead(BaseChannel*, const uint8_t* d, uint32_t n, int*) {
    packets.emplace_back(reinterpret_cast<const char*>(d), n);
  }
  void OnWritable(BaseChannel*, bool w) { writable = w; }

  SimulatedNetwork& net;
  PortAllocator allocator;
  RelayPort* port = nullptr;
  std::unique_ptr<BaseChannel> channel;
  std::vector<Candidate> candidates;
  std::vector<std::string> packets;
  bool writable = false;
};

std::vector<uint64_t> RequestTimes(SimulatedNetwork& net) {
  std::vector<uint64_t> times;
  for (const auto& packet : net.server.Trace())
    if (packet.to == kRelay && packet.size == kRelayRequestSize) times.push_back(packet.sent_ms);
  return times;
}

// Both ends allocate, exchange their relay candidates and become writable.
::testing::AssertionResult Allocated(SimulatedNetwork& net, RelayEnd& alice, RelayEnd& bob) {
  alice.channel->Connect();
  bob.channel->Connect();
  if (!net.RunUntilTrue([&] { return !alice.candidates.empty() && !bob.candidates.empty(); }, 2000))
    return ::testing::AssertionFailure() << "no relay candidate";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Connected(SimulatedNetwork& net, RelayEnd& alice, RelayEnd& bob) {
  alice.channel->OnRemoteCandidate(bob.candidates[0]);
  bob.channel->OnRemoteCandidate(alice.candidates[0]);
  if (!net.RunUntilTrue([&] { return alice.writable && bob.writable; }, 5000))
    return ::testing::AssertionFailure() << "not writable through the relay";
  return ::testing::AssertionSuccess();
}

TEST(Relay, TwoPeersAllocateAndTalkThroughTheRelay) {
  SimulatedNetwork net({0.0, 3, 3, 1});
  RelayServer relay(&net.server, kRelay);
  RelayEnd alice(net, "10.0.0.1", 5), bob(net, "10.0.0.2", 5);
  ASSERT_TRUE(Allocated(net, alice, bob));
  // The candidate is the relayed address on the relay, kind 5.
  EXPECT_EQ(alice.candidates[0].kind, kPortRelay);
  EXPECT_EQ(alice.candidates[0].address.ip(), kRelay.ip());
  EXPECT_NE(alice.candidates[0].address, alice.port->relay_data_address());
  ASSERT_TRUE(Connected(net, alice, bob));
  const std::string hello("\xAB relayed", 9), answer = "and back";
  EXPECT_GT(alice.channel->SendPacket(hello.data(), hello.size()), 0);
  EXPECT_GT(bob.channel->SendPacket(answer.data(), answer.size()), 0);
  net.RunUntil(net.clock.NowMs() + 100);
  EXPECT_EQ(bob.packets, std::vector<std::string>{hello});
  EXPECT_EQ(alice.packets, std::vector<std::string>{answer});
  // Keep-alives flow every 500 ms from both ports and are answered: the
  // allocations hold.
  const size_t keep_alives = relay.keep_alives();
  net.RunUntil(net.clock.NowMs() + 5000);
  EXPECT_EQ(relay.keep_alives() - keep_alives, 20u);
  EXPECT_EQ(alice.port->relay_candidate(), alice.candidates[0]);
}

// The peer's relay candidate reaches Bob before his own relay port has its
// allocation (a relay port serves nobody until then): the channel pairs it
// with the port once the allocation is done, and the two connect.
TEST(Relay, ARemoteCandidateThatComesBeforeTheOwnAllocationIsPairedWithIt) {
  SimulatedNetwork net({0.0, 3, 3, 1});
  RelayServer relay(&net.server, kRelay);
  RelayEnd alice(net, "10.0.0.1", 5), bob(net, "10.0.0.2", 5);
  alice.channel->Connect();
  ASSERT_TRUE(net.RunUntilTrue([&] { return !alice.candidates.empty(); }, 2000));
  bob.channel->OnRemoteCandidate(alice.candidates[0]);
  net.RunUntil(net.clock.NowMs() + 10);
  EXPECT_TRUE(bob.candidates.empty());
  bob.channel->Connect();
  ASSERT_TRUE(net.RunUntilTrue([&] { return !bob.candidates.empty(); }, 2000));
  alice.channel->OnRemoteCandidate(bob.candidates[0]);
  EXPECT_TRUE(net.RunUntilTrue([&] { return alice.writable && bob.writable; }, 5000));
}

TEST(Relay, AnUnansweredAllocationIsRetriedAtGrowingGapsForAboutAMinute) {
  SimulatedNetwork net({0.0, 3, 3, 1});
  RelayEnd alice(net, "10.0.0.1", 5);  // nothing listens at the relay address
  alice.channel->Connect();
  net.RunUntil(120000);
  std::vector<uint64_t> expected = {0, 0};
  uint64_t at = 0;
  for (int gap = 300; gap < 5700; gap += 300) expected.push_back(at += gap);
  EXPECT_EQ(RequestTimes(net), expected);
  EXPECT_TRUE(alice.candidates.empty());
}

TEST(Relay, ThirtyOneMissedKeepAlivesStartANewAllocation) {
  SimulatedNetwork net({0.0, 3, 3, 1});
  RelayServer relay(&net.server, kRelay);
  relay.SetDuplicateAnswers(true);  // the second answer must change nothing
  RelayEnd alice(net, "10.0.0.1", 5);
  alice.channel->Connect();
  ASSERT_TRUE(net.RunUntilTrue([&] { return !alice.candidates.empty(); }, 2000));
  const Candidate first = alice.port->relay_candidate();
  relay.SetSilent(true);
  const uint64_t silent_at = net.clock.NowMs();
  const size_t requests = RequestTimes(net).size();
  ASSERT_TRUE(net.RunUntilTrue([&] { return RequestTimes(net).size() > requests; }, 60000));
  // 31 keep-alives at 500 ms go unanswered; the next tick allocates again.
  const uint64_t elapsed = RequestTimes(net).back() - silent_at;
  EXPECT_GE(elapsed, 31u * 500u - 500u);
  EXPECT_LE(elapsed, 32u * 500u);
  relay.SetSilent(false);
  ASSERT_TRUE(
      net.RunUntilTrue([&] { return alice.port->relay_candidate().address.port() != 0; }, 5000));
  // The stand-in keeps the allocation per client address: the same one again.
  EXPECT_EQ(alice.port->relay_candidate(), first);
}

TEST(Relay, TheDataSocketTakesDatagramsOnlyFromTheRelay) {
  SimulatedNetwork net({0.0, 3, 3, 1});
  RelayServer relay(&net.server, kRelay);
  RelayEnd alice(net, "10.0.0.1", 5), bob(net, "10.0.0.2", 5);
  ASSERT_TRUE(Allocated(net, alice, bob));
  ASSERT_TRUE(Connected(net, alice, bob));
  // A stranger writes Bob's relayed address into the head and sends a
  // channel packet straight to Alice's data socket.
  auto stranger = net.Socket(SocketAddress("10.0.0.66", 9999));
  std::string forged(kRelayRecordSize, '\0');
  PutRelayRecord(reinterpret_cast<uint8_t*>(forged.data()), bob.candidates[0].address);
  forged += std::string("\x05\x00\x00\x00\x04injected", 13);
  stranger->SendTo(forged.data(), forged.size(), SocketAddress("10.0.0.1", 4001));
  net.RunUntil(net.clock.NowMs() + 100);
  EXPECT_TRUE(alice.packets.empty());
}

}  // namespace
}  // namespace network::transport
