/*
 * Holds the relay server and the default STUN server for the whole process, in a single instance
 * made on first use. The registry lock guards that instance; the relay list and the STUN address
 * each have a lock of their own.
 */
#include "net/transport/RelayerManager.h"

#include <cstdlib>

#include "TransportGlobals.h"
#include "net/transport/TransportContext.h"

namespace network::transport {

RelayerManager* RelayerManager::Instance() {
  std::lock_guard<std::mutex> hold(internal::RelayRegistryLock());
  // Checked under the registry lock, so a late caller gets null and does not create the instance
  // again after shutdown.
  if (internal::TransportShutDown()) return nullptr;
  RelayerManager*& registry = internal::RelayRegistry();
  if (registry == nullptr) registry = new RelayerManager();
  return registry;
}

void RelayerManager::DestroyInstance() {
  RelayerManager* doomed = nullptr;
  {
    std::lock_guard<std::mutex> hold(internal::RelayRegistryLock());
    doomed = internal::RelayRegistry();
    internal::RelayRegistry() = nullptr;
  }
  // Deleted outside the lock, because the destructor may wait for a handler.
  delete doomed;
}

RelayerManager::~RelayerManager() { Shutdown(network::base::kHandlerShutdownWaitMs); }

void RelayerManager::AddTurnServer(const RelayServerEntry& entry) {
  {
    std::lock_guard<std::mutex> hold(relay_lock_);
    // Replaces the list, so only the latest server is kept.
    relays_.clear();
    relays_.push_back(entry);
  }
  TransportContext::Instance();
}

bool RelayerManager::PickTurnServer(int carrier, RelayServerEntry* entry) {
  std::lock_guard<std::mutex> hold(relay_lock_);
  if (relays_.empty()) return false;
  for (const RelayServerEntry& relay : relays_) {
    if (relay.carrier == carrier) {
      *entry = relay;
      return true;
    }
  }
  // No server of the user's carrier: any one will do.
  *entry = relays_[static_cast<size_t>(std::rand()) % relays_.size()];
  return true;
}

void RelayerManager::SetDefaultStunServer(const network::base::SocketAddress& server) {
  std::lock_guard<std::mutex> hold(stun_lock_);
  // The first address with a non-zero ip wins; later calls change nothing.
  if (default_stun_.ip() == 0) default_stun_ = server;
}

network::base::SocketAddress RelayerManager::GetDefaultStunServer() {
  std::lock_guard<std::mutex> hold(stun_lock_);
  return default_stun_;
}

}  // namespace network::transport
