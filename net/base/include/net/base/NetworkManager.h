// The local IPv4 interfaces, polled every 2 s on the message thread pool.
// Listeners learn of changes through SignalNetworksChanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/Sigslot.h"
#include "os/Sync.h"

namespace network::base {

// One local interface. The manager changes the address and gateway of a
// network it handed out while others read them on their own threads.
class Network {
 public:
  Network(std::string name, std::string description, uint32_t ip, uint32_t gateway);

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  uint32_t ip() const { return ip_.load(std::memory_order_relaxed); }
  uint32_t gateway() const { return gateway_.load(std::memory_order_relaxed); }
  void set_ip(uint32_t ip) { ip_.store(ip, std::memory_order_relaxed); }
  void set_gateway(uint32_t gateway) { gateway_.store(gateway, std::memory_order_relaxed); }
  // Virtual machine adapters ("VMnet") and adapters without an address.
  bool ignored() const { return ignored_; }

 private:
  std::string name_;
  std::string description_;
  std::atomic<uint32_t> ip_;
  std::atomic<uint32_t> gateway_;
  bool ignored_;
};

// What the system reports of one adapter.
struct AdapterInfo {
  std::string description;
  std::string ipv4;     // dotted text, empty when none
  std::string gateway;  // dotted text, empty when none
  bool loopback = false;
};
// Lists the adapters; nullopt when the system cannot tell.
using AdapterProvider = std::function<std::optional<std::vector<AdapterInfo>>()>;
// The system's adapters (interfaces that are up, with their default gateway).
std::optional<std::vector<AdapterInfo>> ListSystemAdapters();

class NetworkManager {
 public:
  virtual ~NetworkManager() = default;
  virtual void StartUpdating() = 0;
  virtual void StopUpdating() = 0;
  virtual void UpdateNow() = 0;
  // Pointers stay valid for the manager's life.
  virtual void GetNetworks(std::vector<Network*>* networks) = 0;
  virtual bool HasNetworks() = 0;

  // Message thread: the list changed (or the first poll after StartUpdating).
  qvsigslot::signal0<> SignalNetworksChanged;
  // Message thread: the adapters could not be listed.
  qvsigslot::signal0<> SignalError;
};

class BasicNetworkManager : public NetworkManager, public MessageHandler {
 public:
  static constexpr uint32_t kMsgPoll = 250;
  static constexpr int kPollIntervalMs = 2000;

  // `queue` is where the polls run (the base singletons' message thread
  // pool); `provider` lists the adapters (default: the system's).
  explicit BasicNetworkManager(MessageQueue* queue, AdapterProvider provider = {});
  ~BasicNetworkManager() override;

  void StartUpdating() override;
  void StopUpdating() override;
  void UpdateNow() override;
  void GetNetworks(std::vector<Network*>* networks) override;
  bool HasNetworks() override;
  void OnMessage(Message* msg) override;

 private:
  std::optional<std::vector<std::unique_ptr<Network>>> Enumerate();
  void Merge(std::vector<std::unique_ptr<Network>> networks, bool force);

  MessageQueue* const pool_queue_;
  AdapterProvider provider_;
  os::PlainMutex state_lock_;
  MessageQueue* queue_ GUARDED_BY(state_lock_) = nullptr;
  bool started_ GUARDED_BY(state_lock_) = false;
  bool first_update_sent_ GUARDED_BY(state_lock_) = false;
  os::PlainMutex list_lock_;
  std::vector<Network*> list_ GUARDED_BY(list_lock_);
  std::map<std::string, std::unique_ptr<Network>> map_ GUARDED_BY(list_lock_);
};

}  // namespace network::base
