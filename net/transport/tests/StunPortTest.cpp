// The STUN port over the virtual network: requests, answers and the
// candidate, in simulated time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedNetwork.h"
#include "net/transport/StunClient.h"
#include "net/transport/StunPort.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;
using testing::SimulatedNetwork;

// Drives one StunPort against a scripted server on a simulated network, so that request spacing
// and answer handling are checked without real waiting. The fixture wires the port, the server and
// an observer together; PrepareAddress starts a round of requests, and packets and timers advance
// as the test runs the simulated clock. A test sets the server's switches before starting the
// round. Results are then read from the lists that the server, the observer and the mapping
// callback fill.
const SocketAddress kServer("10.0.0.9", 3478);
const SocketAddress kLocal("10.0.0.1", 4000);
const SocketAddress kPublic("203.0.113.7", 61000);

// A STUN server that records when requests arrive and answers each with
// `mapped`, unless silent; `first_id_byte` overrides the echoed id's first
// byte when set.
struct FakeStunServer : qvsigslot::has_slots<> {
  explicit FakeStunServer(SimulatedNetwork& net) : net(net), socket(net.Socket(kServer)) {
    socket->SignalReadPacket.connect(this, &FakeStunServer::OnPacket);
  }
  void OnPacket(network::base::AsyncPacketSocket* s, const char* data, size_t size,
                const SocketAddress& from, int*) {
    StunMessage request;
    if (!StunClient::ParseMessage(reinterpret_cast<const uint8_t*>(data), size, &request)) return;
    // Arrival and id are noted before the silent check, so a silent server still shows how often
    // it was asked.
    arrivals_ms.push_back(net.clock.NowMs());
    first_bytes.push_back(request.id[0]);
    if (silent) return;
    StunMessage answer;
    answer.type = 0x0101;
    answer.id = request.id;
    if (first_id_byte >= 0) answer.id[0] = static_cast<uint8_t>(first_id_byte);
    if (with_mapped) {
      answer.mapped_address = {true, 0, 1, kPublic.port(), kPublic.ip()};
    }
    std::vector<uint8_t> bytes;
    StunClient::EncodeMessage(answer, &bytes, "");
    s->SendTo(bytes.data(), bytes.size(), from);
  }
  SimulatedNetwork& net;
  std::unique_ptr<network::base::AsyncUDPSocket> socket;
  bool silent = false;
  bool with_mapped = true;
  // An int rather than a byte, so that -1 can mean that the id is echoed unchanged while 0 to 255
  // stay usable as overrides.
  int first_id_byte = -1;
  std::vector<uint64_t> arrivals_ms;
  std::vector<uint8_t> first_bytes;
};

struct Observer : qvsigslot::has_slots<> {
  void OnCandidate(Port*, const Candidate& c) { candidates.push_back(c); }
  std::vector<Candidate> candidates;
};

struct StunFixture {
  StunFixture() : net({0.0, 5, 5, 1}), server(net) {
    port = std::make_unique<StunPort>(net.Socket(kLocal), kServer, &net.scheduler,
                                      [this](uint32_t local, uint32_t mapped) {
                                        recorded.emplace_back(local, mapped);
                                      });
    port->SignalCandidateReady.connect(&observer, &Observer::OnCandidate);
  }
  // Declaration order matters: the server takes its socket from net, so net comes first, and port
  // comes last so that it is destroyed before the observer, the list and the network it works
  // with.
  SimulatedNetwork net;
  FakeStunServer server;
  Observer observer;
  std::vector<std::pair<uint32_t, uint32_t>> recorded;
  std::unique_ptr<StunPort> port;
};

TEST(StunPort, AnAnswerGivesThePublicCandidateAndRecordsTheMapping) {
  StunFixture f;
  EXPECT_EQ(f.port->candidate().address, SocketAddress());
  f.port->PrepareAddress();
  ASSERT_TRUE(f.net.RunUntilTrue([&] { return !f.observer.candidates.empty(); }, 5000));
  EXPECT_EQ(f.observer.candidates[0].address, kPublic);
  EXPECT_EQ(f.observer.candidates[0].protocol, kProtocolUdp);
  EXPECT_EQ(f.observer.candidates[0].kind, kPortStun);
  EXPECT_EQ(f.port->candidate().address, kPublic);
  ASSERT_EQ(f.recorded.size(), 1u);
  EXPECT_EQ(f.recorded[0], std::make_pair(kLocal.ip(), kPublic.ip()));
  // Resolved: no further requests.
  f.net.RunUntil(f.net.clock.NowMs() + 20000);
  // Twenty seconds is longer than a full unanswered round of 15 requests a second apart, so a port
  // still asking would show here.
  EXPECT_EQ(f.server.arrivals_ms.size(), 1u);
  EXPECT_EQ(f.server.first_bytes[0], 1u);
  // Asked again, it learns anew and announces again.
  f.port->PrepareAddress();
  f.net.RunUntil(f.net.clock.NowMs() + 1000);
  EXPECT_EQ(f.server.arrivals_ms.size(), 2u);
  EXPECT_EQ(f.observer.candidates.size(), 2u);
}

TEST(StunPort, ASilentServerGetsFifteenRequestsOneSecondApart) {
  StunFixture f;
  f.server.silent = true;
  f.port->PrepareAddress();
  // Fifteen requests a second apart end well inside the minute, so the exact count also shows that
  // the port stops by itself.
  f.net.RunUntil(60000);
  ASSERT_EQ(f.server.arrivals_ms.size(), 15u);
  for (size_t i = 1; i < f.server.arrivals_ms.size(); ++i)
    EXPECT_EQ(f.server.arrivals_ms[i] - f.server.arrivals_ms[i - 1], 1000u) << i;
  EXPECT_EQ(f.port->requests_sent(), 15);
  EXPECT_TRUE(f.observer.candidates.empty());
  // A second PrepareAddress starts a fresh round, not a doubled one.
  f.port->PrepareAddress();
  f.port->PrepareAddress();
  f.net.RunUntil(120000);
  // 15 from the first round plus 15 from the second; had each of the two calls run its own round,
  // the total would be 45.
  EXPECT_EQ(f.server.arrivals_ms.size(), 30u);
}

TEST(StunPort, AnswersThatAreNotOursAreIgnoredAndOneWithoutAddressGivesZero) {
  struct Case {
    const char* what;
    int first_id_byte;
    bool with_mapped;
    size_t candidates;
    SocketAddress address;
  };
  const Case cases[] = {
      {"id not starting with 1", 2, true, 0, {}},
      {"no mapped address", -1, false, 1, SocketAddress()},
  };
  for (const Case& c : cases) {
    StunFixture f;
    f.server.first_id_byte = c.first_id_byte;
    f.server.with_mapped = c.with_mapped;
    f.port->PrepareAddress();
    // Requests leave at about 0, 1, 2 and 3 s, so 3.5 s separates the two outcomes: four arrivals
    // if the answers were ignored, one if the first was accepted.
    f.net.RunUntil(3500);
    ASSERT_EQ(f.observer.candidates.size(), c.candidates) << c.what;
    if (c.candidates) {
      EXPECT_EQ(f.observer.candidates[0].address, c.address) << c.what;
    }
    // Ignored answers leave the requests running.
    EXPECT_EQ(f.server.arrivals_ms.size(), c.candidates ? 1u : 4u) << c.what;
  }
}

TEST(StunPort, GarbageFromTheServerIsDroppedAndOnlyRemoteKindsTwoThreeFiveAreServed) {
  StunFixture f;
  // With real answers off, a candidate could come from nothing but the junk packet below.
  f.server.silent = true;
  f.port->PrepareAddress();
  f.net.RunUntil(100);
  const std::string junk = "\x01\x01\x00\xff not stun";
  f.server.socket->SendTo(junk.data(), junk.size(), kLocal);
  f.net.RunUntil(200);
  EXPECT_TRUE(f.observer.candidates.empty());

  const SocketAddress remote("10.0.0.2", 5000);
  for (int32_t kind : {kPortUdp, kPortStun, kPortUpnp, kPortRelay}) {
    Connection* connection = f.port->CreateConnection({remote, kProtocolUdp, kind}, 7);
    // The port refuses a remote candidate of kind kPortUdp with null; for the other three it hands
    // back a connection, which the test gives up through ReleaseConnection.
    EXPECT_EQ(connection != nullptr, kind != kPortUdp) << kind;
    if (connection) ReleaseConnection(connection);
  }
}

}  // namespace
}  // namespace network::transport
