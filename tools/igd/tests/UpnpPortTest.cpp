// The UPnP port: its mapping task on its own thread against the scripted
// gateway, the candidate it announces, its fallback to the address STUN
// learnt, and the mapping it removes when it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedGateway.h"
#include "SimulatedNetwork.h"
#include "net/transport/UpnpPort.h"
#include "os/Thread.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;

// A limit against hanging, not an expected duration: when it passes, the wait returns false and
// the test's ASSERT fails.
constexpr auto kHangBound = std::chrono::seconds(60);

// What the port reports, from its mapping thread.
struct Watcher : qvsigslot::has_slots<> {
  void OnResult(const CUPnpAsynThreadsResult& result) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(result);
    // Taken inside the callback, so it names the thread that delivers the result, not the one that
    // runs the test.
    thread_name = os::CurrentThreadName();
    changed.notify_all();
  }
  void OnCandidate(Port*, const Candidate& candidate) {
    std::lock_guard<std::mutex> hold(lock);
    candidates.push_back(candidate);
    changed.notify_all();
  }
  // The condition looks at the stored count, so a result that came before the call is not missed.
  // The tests go on to read the candidates straight after this wait, which relies on the port
  // announcing its candidate before its result.
  bool WaitForResults(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kHangBound, [&] { return results.size() >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<CUPnpAsynThreadsResult> results;
  std::vector<Candidate> candidates;
  std::string thread_name;
};

// Order matters at both ends. The signals are connected before a test calls PrepareAddress, so no
// report is lost. `port` is declared last and so destroyed first, while the gateway, the watcher
// and `asked_for`, which its thread may still use, are alive.
struct PortFixture {
  explicit PortFixture(igd::Script script = {}, uint32_t stun_learnt = 0) : gateway(script) {
    UpnpSettings settings;
    settings.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"lan", "192.168.77.2", "127.0.0.1", false}});
    };
    settings.ssdp_port = gateway.ssdp_port();
    port = std::make_unique<UPNPPort>(net.Socket(SocketAddress("10.0.0.1", 6000)), &net.clock,
                                      settings, [this, stun_learnt](uint32_t local_ip) {
                                        asked_for = local_ip;
                                        return stun_learnt;
                                      });
    port->SignalMappingResult.connect(&watcher, &Watcher::OnResult);
    port->SignalCandidateReady.connect(&watcher, &Watcher::OnCandidate);
  }
  testing::SimulatedNetwork net;
  igd::ScriptedGateway gateway;
  Watcher watcher;
  std::atomic<uint32_t> asked_for{0};
  std::unique_ptr<UPNPPort> port;
};

TEST(UpnpPort, AMappedPortAnnouncesTheGatewaysAddressAndMapsItsOwnNetwork) {
  PortFixture f;
  f.port->PrepareAddress();
  ASSERT_TRUE(f.watcher.WaitForResults(1));
  const CUPnpAsynThreadsResult result = f.watcher.results[0];
  EXPECT_EQ(result.kind, 2);
  EXPECT_FALSE(result.swept);
  EXPECT_EQ(result.result, kUpnpOk);
  EXPECT_STREQ(result.external_address, "203.0.113.7");
  EXPECT_EQ(result.request.internal_port, 6000);
  EXPECT_EQ(result.request.external_port, 6000);
  EXPECT_EQ(result.request.description, "QV UPNP 1.0.0.0");
  EXPECT_EQ(f.watcher.thread_name, "UPNPPortMappingThread");
  ASSERT_EQ(f.watcher.candidates.size(), 1u);
  EXPECT_EQ(f.watcher.candidates[0],
            (Candidate{SocketAddress("203.0.113.7", 6000), kProtocolUdp, kPortUpnp}));
  // The port's own network, not the adapter that has the default route.
  EXPECT_EQ(f.gateway.mappings().at({6000, "UDP"}).internal_client, "10.0.0.1");
  // Still true after a finished success, so it does not mean that a task is running. In the next
  // test it is false after a failure without a fallback, and there PrepareAddress starts a new
  // task.
  EXPECT_TRUE(f.port->mapping_in_progress());

  // Known now: announced again at once, without a new task.
  f.port->PrepareAddress();
  EXPECT_EQ(f.watcher.candidates.size(), 2u);
  EXPECT_EQ(f.watcher.results.size(), 1u);

  // Going, the port removes its mapping from the gateway.
  const size_t before = f.gateway.requests().size();
  // Destroying the port sends the deletion; the wait below lets the gateway record it before its
  // actions and mappings are checked.
  f.port.reset();
  ASSERT_TRUE(f.gateway.WaitForRequests(before + 1));
  EXPECT_EQ(f.gateway.actions().back(), "DeletePortMapping");
  EXPECT_TRUE(f.gateway.mappings().empty());
}

TEST(UpnpPort, AFailedMappingFallsBackToTheAddressStunLearntOrTriesAgainLater) {
  igd::Script refusing;
  refusing.add_error = 718;
  {
    SCOPED_TRACE("with a STUN-learnt address");
    PortFixture f(refusing, SocketAddress("198.51.100.4", 0).ip());
    f.port->PrepareAddress();
    ASSERT_TRUE(f.watcher.WaitForResults(1));
    EXPECT_EQ(f.watcher.results[0].result, kUpnpGatewayError);
    EXPECT_EQ(f.watcher.results[0].gateway_error, 718);
    // The fallback is looked up by the port's own bound address, not by the adapter's.
    EXPECT_EQ(f.asked_for.load(), SocketAddress("10.0.0.1", 0).ip());
    ASSERT_EQ(f.watcher.candidates.size(), 1u);
    // The address comes from STUN, but the port is the local 6000, as there is no mapping to give
    // another.
    EXPECT_EQ(f.watcher.candidates[0],
              (Candidate{SocketAddress("198.51.100.4", 6000), kProtocolUdp, kPortUpnp}));
    f.port->PrepareAddress();  // the fallback is kept
    EXPECT_EQ(f.watcher.candidates.size(), 2u);
    EXPECT_EQ(f.watcher.results.size(), 1u);
  }
  {
    SCOPED_TRACE("without one");
    // The second argument stays 0, so a refused mapping leaves nothing to announce.
    PortFixture f(refusing);
    f.port->PrepareAddress();
    ASSERT_TRUE(f.watcher.WaitForResults(1));
    EXPECT_TRUE(f.watcher.candidates.empty());
    EXPECT_FALSE(f.port->mapping_in_progress());
    f.gateway.SetScript({});
    f.port->PrepareAddress();
    // The failed try stays in the list, so the second result is awaited as a count of 2 and read
    // at index 1.
    ASSERT_TRUE(f.watcher.WaitForResults(2));
    EXPECT_EQ(f.watcher.results[1].result, kUpnpOk);
    ASSERT_EQ(f.watcher.candidates.size(), 1u);
    EXPECT_EQ(f.watcher.candidates[0].address, SocketAddress("203.0.113.7", 6000));
    // Discovery ran once for both tries.
    EXPECT_EQ(f.gateway.actions(),
              (std::vector<std::string>{"AddPortMapping", "GetExternalIPAddress", "AddPortMapping",
                                        "GetSpecificPortMappingEntry", "GetExternalIPAddress"}));
  }
}

TEST(UpnpPort, AGoingPortEndsAMappingTaskThatWaitsForASilentGateway) {
  igd::Script silent;
  silent.silent_soap = true;
  PortFixture f(silent);
  f.port->PrepareAddress();
  // Makes sure that the task is really waiting for a SOAP answer when the port goes; destroyed
  // earlier, it might still be in discovery.
  ASSERT_TRUE(f.gateway.WaitForRequests(2));  // the description and the first action
  f.port.reset();                             // returns without waiting out the gateway's 9 s
  EXPECT_TRUE(f.watcher.candidates.empty());
}

// A remote candidate of kind kPortUdp gets no connection from this port; the STUN, UPnP and relay
// kinds do.
TEST(UpnpPort, ServesRemoteCandidatesOfTheOtherPublicKinds) {
  PortFixture f;
  struct Case {
    int32_t kind;
    bool served;
  } cases[] = {{kPortUdp, false}, {kPortStun, true}, {kPortUpnp, true}, {kPortRelay, true}};
  uint16_t port = 7000;
  for (const Case& c : cases) {
    // Each candidate gets its own remote port, 7000 to 7003, so no case meets a connection made
    // for an earlier one.
    Connection* connection =
        f.port->CreateConnection({SocketAddress("10.0.0.2", port++), kProtocolUdp, c.kind}, 9);
    EXPECT_EQ(connection != nullptr, c.served) << c.kind;
    // A connection made here is given back before the fixture destroys its port; a refused kind
    // gave null and has nothing to release.
    if (connection) ReleaseConnection(connection);
  }
}

}  // namespace
}  // namespace network::transport
