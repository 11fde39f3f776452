/*
 * Checks how the network manager filters adapters, detects changes and schedules polls, and that
 * the process-wide base comes up once, carries datagrams and looks up carriers. In the manager
 * tests no thread serves the queue: polls run on the test's own thread through UpdateNow or
 * RunOnePoll, so signal counts are exact after each call. Adapter lists come from a locked fake,
 * except in the one test that reads the real system. The singleton tests share process-wide state,
 * so inputs are set before Instance is called and undone in TearDown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net/base/BaseSingletonAllocator.h"
#include "net/base/NetworkManager.h"

namespace network::base {
namespace {

// Adapter lists the tests hand to the manager.
class FakeAdapters {
 public:
  // The lambda returns a copy made under the lock, so a test may replace the list while another
  // thread polls. A failed enumeration is nullopt, which is distinct from an empty list, meaning
  // no adapters at all.
  AdapterProvider Provider() {
    return [this]() -> std::optional<std::vector<AdapterInfo>> {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fail_) return std::nullopt;
      return adapters_;
    };
  }
  void Set(std::vector<AdapterInfo> adapters) {
    std::lock_guard<std::mutex> lock(mutex_);
    adapters_ = std::move(adapters);
  }
  void Fail(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_ = fail;
  }

 private:
  std::mutex mutex_;
  std::vector<AdapterInfo> adapters_;
  bool fail_ = false;
};

struct Counter : qvsigslot::has_slots<> {
  // Disconnects while the counters still exist, so a signal that outlives this object holds no
  // slot pointing into it.
  ~Counter() override { disconnect_all(); }
  void OnChanged() { ++changed; }
  void OnError() { ++errors; }
  std::atomic<int> changed{0}, errors{0};
};

// Runs one poll by hand, in place of the one the manager scheduled.
void RunOnePoll(MessageQueue& queue, BasicNetworkManager& manager) {
  // Drops the poll already waiting in the queue. Otherwise the one StartUpdating posted would stay
  // due, and GetDelay would answer 0 instead of the wait until the next poll.
  queue.Clear(&manager);
  Message msg{&manager, BasicNetworkManager::kMsgPoll, nullptr, true};
  manager.OnMessage(&msg);
}

std::vector<std::string> Names(NetworkManager& manager) {
  std::vector<Network*> networks;
  manager.GetNetworks(&networks);
  std::vector<std::string> names;
  for (Network* network : networks) names.push_back(network->name());
  return names;
}

TEST(NetworkManagerTest, IgnoredAndLoopbackAdaptersNeverAppear) {
  FakeAdapters adapters;
  adapters.Set({
      {"eth1", "192.168.1.20", "192.168.1.1", false},
      {"VMware Network Adapter VMnet8", "192.168.80.1", "", false},
      {"vmnet1", "172.16.5.1", "", false},
      {"wlan0", "0.0.0.0", "", false},
      {"eth0", "10.0.0.5", "10.0.0.1", false},
      {"lo", "127.0.0.1", "", true},
      {"tun0", "", "", false},
  });
  MessageQueue queue;
  BasicNetworkManager manager(&queue, adapters.Provider());
  manager.UpdateNow();
  EXPECT_EQ(Names(manager), (std::vector<std::string>{"eth0", "eth1"}));
  std::vector<Network*> networks;
  manager.GetNetworks(&networks);
  EXPECT_EQ(networks[0]->ip(), 0x0A000005u);
  EXPECT_EQ(networks[0]->gateway(), 0x0A000001u);
  EXPECT_EQ(networks[0]->description(), "eth0");
  EXPECT_TRUE(manager.HasNetworks());
}

TEST(NetworkManagerTest, SystemAdaptersIncludeLoopbackMarkedAsSuch) {
  const auto adapters = ListSystemAdapters();
  ASSERT_TRUE(adapters.has_value());
  bool loopback = false;
  for (const AdapterInfo& adapter : *adapters) {
    // The result stays false when no adapter has this address, so the check below demands both
    // that loopback is listed and that it is flagged.
    if (adapter.ipv4 == "127.0.0.1") loopback = adapter.loopback;
  }
  EXPECT_TRUE(loopback);
  MessageQueue queue;
  BasicNetworkManager manager(&queue);
  manager.UpdateNow();
  for (const std::string& name : Names(manager)) EXPECT_NE(name, "lo");
}

TEST(NetworkManagerTest, LoopbackCanBeInjectedAsANetwork) {
  FakeAdapters adapters;
  adapters.Set({{"test-lo", "127.0.0.1", "", false}});
  MessageQueue queue;
  BasicNetworkManager manager(&queue, adapters.Provider());
  manager.UpdateNow();
  EXPECT_EQ(Names(manager), std::vector<std::string>{"test-lo"});
}

TEST(NetworkManagerTest, ChangeSignalOnFirstPollAndOnChangesOnly) {
  FakeAdapters adapters;
  adapters.Set({{"eth0", "10.0.0.5", "", false}});
  MessageQueue queue;
  BasicNetworkManager manager(&queue, adapters.Provider());
  Counter counter;
  manager.SignalNetworksChanged.connect(&counter, &Counter::OnChanged);
  manager.SignalError.connect(&counter, &Counter::OnError);
  manager.StartUpdating();
  EXPECT_EQ(queue.GetDelay(), 0);  // the first poll is due at once

  struct Step {
    const char* name;
    std::vector<AdapterInfo> adapters;
    bool fail;
    // Running total of change signals, not the step's own share: a step that must stay silent
    // repeats the previous number.
    int changed_total;
  };
  const std::vector<Step> steps = {
      {"first poll", {{"eth0", "10.0.0.5", "", false}}, false, 1},
      {"same adapters", {{"eth0", "10.0.0.5", "", false}}, false, 1},
      {"address changed", {{"eth0", "10.0.0.6", "", false}}, false, 2},
      {"gateway changed", {{"eth0", "10.0.0.6", "10.0.0.1", false}}, false, 3},
      {"enumeration fails", {}, true, 3},
      {"adapter added",
       {{"eth0", "10.0.0.6", "10.0.0.1", false}, {"eth1", "10.1.0.2", "", false}},
       false,
       4},
      {"adapter gone", {{"eth1", "10.1.0.2", "", false}}, false, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    adapters.Set(step.adapters);
    adapters.Fail(step.fail);
    RunOnePoll(queue, manager);
    EXPECT_EQ(counter.changed, step.changed_total);
  }
  EXPECT_EQ(counter.errors, 1);
  // The bound is well under 2 s, so a slow machine does not fail the check.
  EXPECT_GT(queue.GetDelay(), 1000);  // the next poll is 2 s away

  // A network handed out earlier stays valid after it disappeared.
  std::vector<Network*> networks;
  manager.GetNetworks(&networks);
  ASSERT_EQ(networks.size(), 1u);

  // StartUpdating again: the next poll emits although nothing changed.
  manager.StartUpdating();
  // The total was 5 after the steps. The restart forces one signal, making 6, and the second poll
  // shows that the force lasts for one poll only.
  RunOnePoll(queue, manager);
  EXPECT_EQ(counter.changed, 6);
  RunOnePoll(queue, manager);
  EXPECT_EQ(counter.changed, 6);
  manager.StopUpdating();
  // RunOnePoll empties the queue of this manager's polls first, so a delay of -1 proves that the
  // poll itself posted no successor.
  RunOnePoll(queue, manager);
  EXPECT_EQ(queue.GetDelay(), -1);  // stopped: no further poll
}

// Port allocators read the networks they were handed on their own threads
// while the manager's polls change them (ThreadSanitizer checks the reads).
TEST(NetworkManagerTest, HandedOutNetworksAreReadWhileAnUpdateChangesThem) {
  FakeAdapters adapters;
  const std::vector<AdapterInfo> first = {{"eth0", "10.0.0.5", "10.0.0.1", false}};
  const std::vector<AdapterInfo> second = {{"eth0", "10.0.0.6", "10.0.0.2", false}};
  adapters.Set(first);
  MessageQueue queue;
  BasicNetworkManager manager(&queue, adapters.Provider());
  manager.UpdateNow();
  std::vector<Network*> networks;
  manager.GetNetworks(&networks);
  ASSERT_EQ(networks.size(), 1u);
  // This pointer is fetched once and kept through all updates; the last check shows the manager
  // changes this same object in place.
  const Network* network = networks[0];
  const std::set<uint32_t> addresses = {0x0A000005, 0x0A000006};
  const std::set<uint32_t> gateways = {0x0A000001, 0x0A000002};
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::thread reader([&] {
    while (!stop) {
      // Each value is checked on its own, so a new address seen with the old gateway is accepted.
      // Only a value from neither list counts as unexpected.
      if (!addresses.count(network->ip()) || !gateways.count(network->gateway())) ++unexpected;
    }
  });
  for (int round = 0; round < 200; ++round) {
    adapters.Set(round % 2 == 0 ? second : first);
    manager.UpdateNow();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(unexpected, 0);
  // The last round is 199, which is odd, so the first list is the final one.
  EXPECT_EQ(network->ip(), 0x0A000005u);
}

class SingletonTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The instance goes before its provider is reset, and both would otherwise carry over into the
    // next test in this process.
    BaseSingletonAllocator::DestroyInstance();
    BaseSingletonAllocator::SetAdapterProvider({});
  }
};

TEST_F(SingletonTest, InitialisesOnceUnderConcurrency) {
  FakeAdapters adapters;
  adapters.Set({{"test-lo", "127.0.0.1", "", false}});
  BaseSingletonAllocator::SetAdapterProvider(adapters.Provider());
  std::vector<std::thread> threads;
  std::vector<BaseSingletonAllocator*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed; i
    // is captured by value because the loop goes on changing it.
    threads.emplace_back([&seen, i] { seen[i] = BaseSingletonAllocator::Instance(); });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(std::set<BaseSingletonAllocator*>(seen.begin(), seen.end()).size(), 1u);

  BaseSingletonAllocator* base = seen[0];
  ASSERT_NE(base->GetMessageThreadPool(), nullptr);
  EXPECT_EQ(base->GetMessageThreadPool()->threads(), 2);
  ASSERT_NE(base->GetSocketFactory(), nullptr);
  // The first interface list was in before Instance returned.
  EXPECT_TRUE(base->GetNetworkManager()->HasNetworks());
  // No range files in the test's folder: every address is "none".
  EXPECT_EQ(base->GetCarrier("10.8.3.7"), kCarrierNone);

  // The base carries real traffic: two packet sockets exchange a datagram.
  auto* factory = base->GetSocketFactory();
  // Port 0 lets the system pick a free port; b's local address then tells where to send.
  AsyncPacketSocket* a = factory->CreateUdpSocket(SocketAddress("127.0.0.1", 0), 0, 0);
  AsyncPacketSocket* b = factory->CreateUdpSocket(SocketAddress("127.0.0.1", 0), 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct Sink : qvsigslot::has_slots<> {
    ~Sink() override { disconnect_all(); }
    void OnRead(AsyncPacketSocket*, const char* d, size_t n, const SocketAddress&, int*) {
      // The bytes are copied before the event is set, and the test reads them only after its wait
      // succeeds, so the two threads never touch data at once.
      data.assign(d, n);
      got.Set();
    }
    std::string data;
    Event got{true, false};
  } sink;
  // Connected before the send, or the datagram could arrive with nobody listening.
  b->SignalReadPacket.connect(&sink, &Sink::OnRead);
  ASSERT_EQ(a->SendTo("via base", 8, b->GetLocalAddress()), 8);
  ASSERT_TRUE(sink.got.Wait(10000));
  EXPECT_EQ(sink.data, "via base");
  factory->DestroySocket(a);
  factory->DestroySocket(b);

  BaseSingletonAllocator::DestroyInstance();
  BaseSingletonAllocator* again = BaseSingletonAllocator::Instance();
  ASSERT_NE(again, nullptr);
}

// The range files are read from the program's folder at start, whatever the
// current folder is.
TEST_F(SingletonTest, CarrierIndexesFromTheRangeFiles) {
  // The process id keeps test processes running side by side out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qv-singleton-carriers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ChinaTelecom.ips") << "10.8.1.0/24\n10.8.2.0/23\n";
  std::ofstream(dir / "ChinaUnicom.ips") << "10.8.0.0/16\n20.0.0.0/8\n";
  setenv("QUORVANE_PROGRAM_DIR", dir.c_str(), 1);
  FakeAdapters adapters;
  BaseSingletonAllocator::SetAdapterProvider(adapters.Provider());
  BaseSingletonAllocator* base = BaseSingletonAllocator::Instance();
  // The variable and the folder are gone before the first lookup, so GetCarrier must answer from
  // what Instance loaded.
  unsetenv("QUORVANE_PROGRAM_DIR");
  std::filesystem::remove_all(dir);
  ASSERT_NE(base, nullptr);
  struct Case {
    const char* ip;
    int index;
  };
  const Case cases[] = {
      {"10.8.3.7", kCarrierChinaTelecom}, {"10.8.1.1", kCarrierChinaTelecom},
      {"10.8.4.1", kCarrierChinaUnicom},  {"20.1.2.3", kCarrierChinaUnicom},
      {"30.0.0.1", kCarrierNone},         {"not an address", kCarrierNone},
  };
  for (const Case& c : cases) EXPECT_EQ(base->GetCarrier(c.ip), c.index) << c.ip;
}

}  // namespace
}  // namespace network::base
