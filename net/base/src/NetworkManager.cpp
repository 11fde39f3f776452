/*
 * Keeps a list of the machine's IPv4 networks and signals when it changes. StartUpdating posts a
 * poll message; OnMessage enumerates the adapters through provider_, merges the result and posts
 * the next poll while started_ holds. Merge keeps one Network per name in map_ and lets list_
 * point into it, so pointers from GetNetworks stay valid when an adapter disappears. state_lock_
 * guards the polling flags and list_lock_ the list and map; the signals are emitted with neither
 * held.
 */
#include "net/base/NetworkManager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "net/base/SocketAddress.h"
#include "os/Adapters.h"

namespace network::base {

namespace {

constexpr uint32_t kFirstRoutableIp = 0x01000000;  // 1.0.0.0

bool IsVirtualMachineAdapter(const std::string& description) {
  return description.find("VMnet") != std::string::npos || description.rfind("vmnet", 0) == 0;
}

// Empty or unreadable text gives 0. As an adapter address, that falls below kFirstRoutableIp and
// makes the network ignored.
uint32_t ParseIp(const std::string& text) {
  uint32_t ip = 0;
  if (text.empty() || !SocketAddress::StringToIP(text, &ip)) return 0;
  return ip;
}

// Default gateways by interface name, from the kernel's routing table.
std::map<std::string, std::string> DefaultGateways() {
  std::map<std::string, std::string> gateways;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway;
    unsigned flags = 0;
    if (!(fields >> iface >> destination >> gateway >> std::hex >> flags)) continue;
    constexpr unsigned kRouteGateway = 0x2;
    // A default route has an all-zero destination and goes through a gateway. The first one listed
    // for an interface wins.
    if (destination != "00000000" || !(flags & kRouteGateway) || gateways.count(iface)) continue;
    // The kernel prints the address as the 32-bit word in memory order.
    const uint32_t word = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
    const uint32_t host =
        ((word & 0xFF) << 24) | ((word & 0xFF00) << 8) | ((word >> 8) & 0xFF00) | (word >> 24);
    gateways[iface] = SocketAddress::IPToString(host);
  }
  return gateways;
}

}  // namespace

// The adapter test reads the member description_, because the parameter has been moved from.
Network::Network(std::string name, std::string description, uint32_t ip, uint32_t gateway)
    : name_(std::move(name)),
      description_(std::move(description)),
      ip_(ip),
      gateway_(gateway),
      ignored_(IsVirtualMachineAdapter(description_) || ip < kFirstRoutableIp) {}

// An empty optional means the listing failed, which callers report through SignalError while
// keeping the old list. An empty vector means there are no adapters that are up.
std::optional<std::vector<AdapterInfo>> ListSystemAdapters() {
  std::vector<os::NetworkAdapter> adapters;
  try {
    adapters = os::ListAdapters();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto gateways = DefaultGateways();
  std::vector<AdapterInfo> result;
  for (const auto& adapter : adapters) {
    if (!adapter.up) continue;
    AdapterInfo info;
    info.description = adapter.name;
    info.ipv4 = adapter.ipv4;
    info.loopback = adapter.loopback;
    auto gw = gateways.find(adapter.name);
    // Without a default route the gateway text is not set here; ParseIp turns empty text into 0.
    if (gw != gateways.end()) info.gateway = gw->second;
    result.push_back(std::move(info));
  }
  return result;
}

BasicNetworkManager::BasicNetworkManager(MessageQueue* queue, AdapterProvider provider)
    : pool_queue_(queue), provider_(provider ? std::move(provider) : ListSystemAdapters) {}

BasicNetworkManager::~BasicNetworkManager() { Shutdown(kHandlerShutdownWaitMs); }

void BasicNetworkManager::StartUpdating() {
  os::PlainMutexLock lock(state_lock_);
  // A repeated start posts no second poll. It only makes the next update signal even if nothing
  // has changed.
  if (started_) {
    first_update_sent_ = false;
    return;
  }
  queue_ = pool_queue_;
  started_ = true;
  first_update_sent_ = false;
  // A poll left over from an earlier start would double the schedule.
  if (queue_) queue_->Clear(this, kMsgPoll);
  Post(queue_, 0, kMsgPoll);
}

void BasicNetworkManager::StopUpdating() {
  os::PlainMutexLock lock(state_lock_);
  // A poll already queued is left there; OnMessage sees the flag and returns without posting
  // another.
  started_ = false;
}

// Enumerates on the caller's thread and signals even without a change. Polls after that signal
// only real changes.
void BasicNetworkManager::UpdateNow() {
  auto networks = Enumerate();
  if (!networks) {
    SignalError.emit();
    return;
  }
  Merge(std::move(*networks), true);
  os::PlainMutexLock lock(state_lock_);
  first_update_sent_ = true;
}

void BasicNetworkManager::OnMessage(Message*) {
  bool force;
  {
    os::PlainMutexLock lock(state_lock_);
    if (!started_) return;
    force = !first_update_sent_;
  }
  auto networks = Enumerate();
  if (networks) {
    Merge(std::move(*networks), force);
    os::PlainMutexLock lock(state_lock_);
    first_update_sent_ = true;
  } else {
    SignalError.emit();
  }
  os::PlainMutexLock lock(state_lock_);
  // started_ is read again, as StopUpdating may have been called during the enumeration or from a
  // signal handler. A failed enumeration also leads to another poll.
  if (started_) Post(queue_, kPollIntervalMs, kMsgPoll);
}

void BasicNetworkManager::GetNetworks(std::vector<Network*>* networks) {
  os::PlainMutexLock lock(list_lock_);
  *networks = list_;
}

bool BasicNetworkManager::HasNetworks() {
  os::PlainMutexLock lock(list_lock_);
  return !list_.empty();
}

std::optional<std::vector<std::unique_ptr<Network>>> BasicNetworkManager::Enumerate() {
  auto adapters = provider_();
  if (!adapters) return std::nullopt;
  std::vector<std::unique_ptr<Network>> networks;
  for (const auto& adapter : *adapters) {
    if (adapter.loopback) continue;
    auto network = std::make_unique<Network>(adapter.description, adapter.description,
                                             ParseIp(adapter.ipv4), ParseIp(adapter.gateway));
    if (!network->ignored()) networks.push_back(std::move(network));
  }
  return networks;
}

void BasicNetworkManager::Merge(std::vector<std::unique_ptr<Network>> networks, bool force) {
  bool changed = false;
  {
    os::PlainMutexLock lock(list_lock_);
    // Sorting by name gives each network a steady position, so the loop can compare the new list
    // with the old one index by index.
    std::stable_sort(networks.begin(), networks.end(),
                     [](const auto& a, const auto& b) { return a->name() < b->name(); });
    if (networks.size() != list_.size()) {
      changed = true;
      list_.resize(networks.size());
    }
    for (size_t i = 0; i < networks.size(); ++i) {
      auto& fresh = networks[i];
      auto it = map_.find(fresh->name());
      Network* stored;
      if (it == map_.end()) {
        stored = fresh.get();
        map_.emplace(fresh->name(), std::move(fresh));
      } else {
        stored = it->second.get();
        // A known network is updated in place, so holders of its pointer see the new address and
        // gateway.
        if (stored->ip() != fresh->ip() || stored->gateway() != fresh->gateway()) {
          changed = true;
          stored->set_ip(fresh->ip());
          stored->set_gateway(fresh->gateway());
        }
      }
      // Catches a swap that leaves the size alone: with eth0, wlan0 before and eth0, usb0 now,
      // index 1 differs. Once changed is set, the old entry is not looked at.
      if (!changed && (!list_[i] || list_[i]->name() != stored->name())) changed = true;
      list_[i] = stored;
    }
  }
  // Emitted after list_lock_ is released, so that a handler can call GetNetworks, which takes the
  // same lock.
  if (changed || force) SignalNetworksChanged.emit();
}

}  // namespace network::base
