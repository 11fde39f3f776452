// The session layer's transport entry points: the server lists handed to
// the transport context and the relay registry, and a STUN candidate learnt
// from a real STUN server (coturn on 127.0.0.1) through the context the
// session layer made.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/RelayerManager.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/StunServer.h"

namespace network::session {
namespace {

using network::base::SocketAddress;
using network::transport::Candidate;
using network::transport::TransportContext;

// Gathers the candidates a channel signals. The slot may run on another thread than the test's, so
// the vector is touched only under the lock, and each arrival wakes the waiting test.
struct Candidates : qvsigslot::has_slots<> {
  void OnCandidate(network::transport::BaseChannel*, const Candidate& candidate) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(candidate);
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Candidate> seen;
};

class TransportEntryTest : public ::testing::Test {
 protected:
  // The adapter provider is set before InitializeNetwork, so the start already sees only loopback.
  // A failed ASSERT here keeps the test body from running, while TearDown still runs.
  void SetUp() override {
    // Loopback is the machine's network; no home gateway is asked.
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(InitializeNetwork());
    network::transport::UpnpSettings quiet;
    // These addresses come from a range reserved for documentation, so the settings name no real
    // gateway.
    quiet.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"wan", "198.51.100.9", "198.51.100.1", false}});
    };
    TransportContext::SetUpnpSettings(quiet);
  }
  void TearDown() override { ShutdownNetwork(); }
};

TEST_F(TransportEntryTest, ServerListsReachTheTransportAndTheRelayRegistry) {
  ASSERT_NE(SessionContext::Instance()->GetTransportContext(), nullptr);
  SetLocalJID("10001@localhost/quorvane");
  EXPECT_EQ(TransportContext::GetLocalJID(), "10001@localhost/quorvane");

  // Two different servers, so that the checks below can tell the first entry from the latest one.
  AddStunServer(SocketAddress("10.1.1.1", 3478));
  AddStunServer(SocketAddress("10.2.2.2", 3478));
  // Ports use the first of the list; the registry's default is the first too.
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress("10.1.1.1", 3478));
  EXPECT_EQ(network::transport::RelayerManager::Instance()->GetDefaultStunServer(),
            SocketAddress("10.1.1.1", 3478));

  // The entry added with 0 is the one expected back although it came second, so the first argument
  // decides here and not the order of the calls.
  AddTurnServer(1, SocketAddress("10.0.0.1", 8000));
  AddTurnServer(0, SocketAddress("10.0.0.2", 8000));
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress("10.0.0.2", 8000));

  // While the flag is set the context is withheld. It is cleared again so that TearDown does not
  // run with it set.
  SessionContext::SetShutDown(true);
  EXPECT_EQ(SessionContext::Instance()->GetTransportContext(), nullptr);
  SessionContext::SetShutDown(false);
}

TEST_F(TransportEntryTest, AChannelLearnsItsPublicAddressFromTheStunServerGiven) {
  // Declared before the channels, so it is destroyed after them and the server outlives their use
  // of it.
  testsupport::StunServer stun;
  AddStunServer(SocketAddress("127.0.0.1", stun.port()));
  StartTransport();

  TransportContext* context = SessionContext::Instance()->GetTransportContext();
  ASSERT_NE(context, nullptr);
  std::unique_ptr<network::transport::VoiceChannel> first, second;
  context->CreateVoiceChannels(network::transport::kChannelPortsKinds1To5, &first, &second);
  Candidates candidates;
  // Connected before Connect(), because a candidate signalled earlier would never reach the
  // collector.
  first->SignalCandidateReady.connect(&candidates, &Candidates::OnCandidate);
  first->Connect();
  Candidate learnt;
  {
    std::unique_lock<std::mutex> hold(candidates.lock);
    // The predicate runs with the lock held and scans the whole vector, so a candidate that came
    // before the wait still counts. The server's log is printed only on failure.
    ASSERT_TRUE(candidates.changed.wait_for(hold, std::chrono::seconds(60), [&] {
      for (const Candidate& c : candidates.seen)
        if (c.kind == network::transport::kPortStun) learnt = c;
      return learnt.kind == network::transport::kPortStun;
    })) << stun.Log();
  }
  // On loopback the server sees the port's own socket.
  EXPECT_EQ(learnt.address.IPAsString(), "127.0.0.1");
  EXPECT_NE(learnt.address.port(), 0);
  // Port 0 is only a filler on both sides, since just the IP parts are compared.
  EXPECT_EQ(TransportContext::GetMappedAddress(SocketAddress("127.0.0.1", 0).ip()),
            SocketAddress("127.0.0.1", 0).ip());
  first.reset();  // before the candidates they report to
  second.reset();
}

TEST_F(TransportEntryTest, AfterShutdownTheEntryPointsDoNothing) {
  // TearDown shuts down again, which then ends the second start made at the end of this test.
  ShutdownNetwork();
  EXPECT_EQ(TransportContext::Instance(), nullptr);
  AddStunServer(SocketAddress("10.1.1.1", 3478));
  AddTurnServer(0, SocketAddress("10.0.0.1", 8000));
  StartTransport();
  // A default-built address stands for none: the additions above left nothing behind.
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress());
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress());
  ASSERT_TRUE(InitializeNetwork()) << "the library may start again";
  EXPECT_NE(TransportContext::Instance(), nullptr);
}

}  // namespace
}  // namespace network::session
