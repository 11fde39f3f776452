// The allocation pass and the sweep of retired ports over the virtual
// network, in simulated time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedNetwork.h"
#include "net/transport/Connection.h"
#include "net/transport/PortAllocator.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;
using testing::SimulatedNetwork;

// The local interfaces as the test sets them.
class ListedNetworks : public network::base::NetworkManager {
 public:
  // Updates do nothing here: a test edits list and raises SignalNetworksChanged itself.
  void StartUpdating() override {}
  void StopUpdating() override {}
  void UpdateNow() override {}
  // The pointers handed out belong to list, so clearing list ends them. asked counts the calls,
  // which lets a test count allocation passes.
  void GetNetworks(std::vector<network::base::Network*>* networks) override {
    ++asked;
    networks->clear();
    for (auto& n : list) networks->push_back(n.get());
  }
  bool HasNetworks() override { return !list.empty(); }
  void Add(const std::string& ip) {
    list.push_back(std::make_unique<network::base::Network>("if" + std::to_string(list.size()), "",
                                                            SocketAddress(ip, 0).ip(), 0));
  }
  std::vector<std::unique_ptr<network::base::Network>> list;
  int asked = 0;
};

struct Recorder : qvsigslot::has_slots<> {
  void OnReady(PortAllocator*, Port* port) {
    ready.push_back(SocketAddress(port->candidate().address.ip(), 0).ToString() + "/" +
                    std::to_string(port->kind()));
  }
  // Kept for comparing identity only; a recorded port must not be dereferenced later, since it is
  // being destroyed.
  void OnDestroyed(PortAllocator*, Port* port) { destroyed.push_back(port); }
  std::vector<std::string> ready;
  std::vector<Port*> destroyed;
};

struct AllocatorFixture {
  // The callbacks capture this, so a fixture must stay where it was built and not be copied or
  // moved.
  explicit AllocatorFixture(bool with_upnp = false) {
    PortSources sources;
    if (with_upnp) {
      // A public local address: the mapping task ends without traffic.
      UpnpSettings upnp;
      upnp.adapters = [] {
        return std::optional<std::vector<network::base::AdapterInfo>>(
            {{"wan", "198.51.100.9", "198.51.100.1", false}});
      };
      sources.upnp = upnp;
    }
    sources.networks = &networks;
    // Each socket gets the next number from 6000 up, so two sockets on one address never clash.
    sources.make_socket = [this](uint32_t ip) {
      return net.Socket(SocketAddress(ip, static_cast<uint16_t>(next_port++)));
    };
    // Reads the member at each call, so a test can change stun or relay after construction and a
    // later pass sees the new value.
    sources.stun_server = [this] { return stun; };
    sources.relay_server = [this] { return relay; };
    allocator = std::make_unique<PortAllocator>(&net.scheduler, sources);
    allocator->SignalPortReady.connect(&recorder, &Recorder::OnReady);
    allocator->SignalPortDestroyed.connect(&recorder, &Recorder::OnDestroyed);
  }
  // Not a plain getter: GetPorts also posts an allocation pass when there are no ports yet, or
  // when kinds are still missing. Several tests call this for that effect alone and ignore the
  // result.
  std::vector<Port*> Ports() {
    std::vector<Port*> ports;
    allocator->GetPorts(&ports);
    return ports;
  }
  std::vector<int32_t> Kinds() {
    std::vector<int32_t> kinds;
    for (Port* p : Ports()) kinds.push_back(p->kind());
    return kinds;
  }
  SimulatedNetwork net;
  ListedNetworks networks;
  int next_port = 6000;
  SocketAddress stun{"10.9.9.1", 3478};
  SocketAddress relay{"10.9.9.2", 8000};
  Recorder recorder;
  // Declared last so that it is destroyed first, while the network, the interface list and the
  // recorder it uses still exist.
  std::unique_ptr<PortAllocator> allocator;
};

TEST(PortAllocator, TwoNetworksGetTheirPortsInOrderAndASecondPassBuildsNothingNew) {
  AllocatorFixture f;
  f.networks.Add("10.0.0.2");
  f.networks.Add("10.0.0.1");
  EXPECT_TRUE(f.Ports().empty());  // the pass runs on the message thread
  f.net.RunUntil(10);
  // Built network by network in list order: host, STUN, relay.
  EXPECT_EQ(f.recorder.ready,
            (std::vector<std::string>{"10.0.0.2:0/1", "0.0.0.0:0/2", "10.0.0.2:0/5", "10.0.0.1:0/1",
                                      "0.0.0.0:0/2", "10.0.0.1:0/5"}));
  // Listed by network address, then kind.
  const std::vector<Port*> ports = f.Ports();
  ASSERT_EQ(ports.size(), 6u);
  EXPECT_EQ(ports[0]->candidate().address.ip(), SocketAddress("10.0.0.1", 0).ip());
  EXPECT_EQ(f.Kinds(), (std::vector<int32_t>{1, 2, 5, 1, 2, 5}));
  // Still six announcements after more time and further GetPorts calls: existing ports are not
  // built or announced again.
  f.net.RunUntil(20);
  EXPECT_EQ(f.recorder.ready.size(), 6u);
}

TEST(PortAllocator, WithAGatewayToAskTwoNetworksGetEightPortsUpnpLast) {
  AllocatorFixture f(true);
  f.networks.Add("10.0.0.2");
  f.networks.Add("10.0.0.1");
  f.Ports();
  f.net.RunUntil(10);
  EXPECT_EQ(f.recorder.ready, (std::vector<std::string>{
                                  "10.0.0.2:0/1", "0.0.0.0:0/2", "10.0.0.2:0/5", "0.0.0.0:0/3",
                                  "10.0.0.1:0/1", "0.0.0.0:0/2", "10.0.0.1:0/5", "0.0.0.0:0/3"}));
  // Kind 3 was built last on each network, but the listing sorts by kind, so here it stands before
  // 5.
  EXPECT_EQ(f.Kinds(), (std::vector<int32_t>{1, 2, 3, 5, 1, 2, 3, 5}));
}

TEST(PortAllocator, MissingServersLeaveTheirKindOutUntilAPassFindsThem) {
  AllocatorFixture f;
  f.networks.Add("10.0.0.1");
  // Two forms of a missing server: an empty address, and an address whose port is 0. Each leaves
  // its kind out, so only the host port is built.
  f.stun = SocketAddress();
  f.relay = SocketAddress("10.9.9.2", 0);
  f.Ports();
  f.net.RunUntil(10);
  EXPECT_EQ(f.Kinds(), std::vector<int32_t>{1});
  f.stun = SocketAddress("10.9.9.1", 3478);
  // Asks for the second pass. It adds kind 2 only, because the relay's port is still 0.
  f.Ports();
  f.net.RunUntil(20);
  EXPECT_EQ(f.Kinds(), (std::vector<int32_t>{1, 2}));
}

TEST(PortAllocator, WithoutANetworkPassesRepeatEverySecondUntilOneAppears) {
  AllocatorFixture f;
  f.Ports();
  f.net.RunUntil(3500);
  EXPECT_EQ(f.networks.asked, 4);  // at once, then after 1, 2 and 3 s
  // This call posts a pass of its own at 3500. It runs after the network is added below, which is
  // why the ports exist by 3600 and need not wait for the retry at 4000.
  EXPECT_TRUE(f.Ports().empty());
  f.networks.Add("10.0.0.1");
  f.net.RunUntil(3600);
  EXPECT_EQ(f.Kinds(), (std::vector<int32_t>{1, 2, 5}));
  f.net.RunUntil(5000);  // a retry already due still runs, and builds nothing
  const int asked = f.networks.asked;
  f.net.RunUntil(10000);
  EXPECT_EQ(f.networks.asked, asked);  // ready: no more retries
  EXPECT_EQ(f.recorder.ready.size(), 3u);
}

TEST(PortAllocator, StoppedPortsGoOnceTheirLastConnectionIsReleasedAndAreRebuilt) {
  AllocatorFixture f;
  f.networks.Add("10.0.0.1");
  // Without a relay only kinds 1 and 2 are built, so old[0] is the host port and old[1] the STUN
  // port.
  f.relay = SocketAddress();
  f.Ports();
  f.net.RunUntil(10);
  const std::vector<Port*> old = f.Ports();
  ASSERT_EQ(old.size(), 2u);
  // Keeps the host port in use, so that after Stop the two old ports take different paths.
  Connection* held =
      old[0]->CreateConnection({SocketAddress("10.0.0.7", 9000), kProtocolUdp, kPortUdp}, 3);
  ASSERT_NE(held, nullptr);

  f.allocator->Stop();
  // Stop hides the old ports at once, though they still exist as retired ones. The call also posts
  // the pass that builds their replacements.
  EXPECT_TRUE(f.Ports().empty());
  f.net.RunUntil(1500);
  // The pass GetPorts posted built fresh ports; the unused old STUN port is
  // gone, announced first; the host port waits for its connection.
  EXPECT_EQ(f.Kinds(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(f.recorder.destroyed, std::vector<Port*>{old[1]});
  EXPECT_EQ(f.allocator->retired_count(), 1u);
  // With its last connection released the host port may go; the time run next gives the sweep its
  // turn, and retired_count falls from 1 to 0.
  ReleaseConnection(held);
  f.net.RunUntil(2600);
  EXPECT_EQ(f.recorder.destroyed, (std::vector<Port*>{old[1], old[0]}));
  EXPECT_EQ(f.allocator->retired_count(), 0u);
}

TEST(PortAllocator, ANetworkChangeRetiresThePortsAndBuildsAgain) {
  AllocatorFixture f;
  f.networks.Add("10.0.0.1");
  f.Ports();
  f.net.RunUntil(10);
  ASSERT_EQ(f.Ports().size(), 3u);
  f.networks.list.clear();
  f.networks.Add("10.0.0.5");
  f.networks.SignalNetworksChanged();
  // Checked before simulated time moves on: the signal itself retires the ports, without waiting
  // for a pass.
  EXPECT_TRUE(f.Ports().empty());
  f.net.RunUntil(1500);
  const std::vector<Port*> ports = f.Ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0]->candidate().address.ip(), SocketAddress("10.0.0.5", 0).ip());
  // No connection holds any of the three old ports, so all of them are swept by 1500.
  EXPECT_EQ(f.recorder.destroyed.size(), 3u);
}

}  // namespace
}  // namespace network::transport
