// The process-wide holder of the network base: the message thread pool, the
// network manager, the socket factory and the carrier tables.
//
//   auto* base = network::base::BaseSingletonAllocator::Instance();  // starts once
//   base->GetMessageThreadPool(); base->GetSocketFactory(); ...
//   network::base::BaseSingletonAllocator::DestroyInstance();        // at shutdown
//
// Instance may be called from several threads: the first call builds and
// starts the object once, the others wait for it. Start order: memory pool,
// message thread pool (2 threads), network manager (waits up to 1 s for the
// first interface list), socket factory, carrier tables ("ChinaTelecom.ips",
// "ChinaUnicom.ips" from the current folder). Teardown runs the other way
// round; packet sockets are destroyed before it.
#pragma once

#include <apr_pools.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "net/base/CarrierTable.h"
#include "net/base/Event.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/NetworkManager.h"
#include "net/base/PacketSocketFactory.h"
#include "net/base/Sigslot.h"

namespace network::base {

// An APR pool on its own allocator, guarded by a nested mutex, with the
// allocator's maximum free size; the APR status (0 on success).
apr_status_t CreateLockedPool(apr_pool_t** pool, apr_pool_t* parent, apr_size_t max_free);

// Carrier indexes of GetCarrier.
enum CarrierIndex {
  kCarrierChinaTelecom = 0,
  kCarrierChinaUnicom = 1,
  kCarrierChinaMobile = 2,
  kCarrierNone = 255,
};

class BaseSingletonAllocator : public qvsigslot::has_slots<> {
 public:
  static constexpr int kMessageThreads = 2;
  static constexpr int kFirstUpdateWaitMs = 1000;

  // The object, built and started on first use; nullptr when the start
  // failed (a later call tries again).
  static BaseSingletonAllocator* Instance();
  static void DestroyInstance();
  // Before the first Instance: where the adapters come from (tests).
  static void SetAdapterProvider(AdapterProvider provider);

  ~BaseSingletonAllocator() override;

  MessageThreadPool* GetMessageThreadPool() const { return message_pool_.get(); }
  BasicNetworkManager* GetNetworkManager() const { return network_manager_.get(); }
  PhysicalPacketSocketFactory* GetSocketFactory() const { return socket_factory_.get(); }
  const CarrierTable& GetCarrierTable() const { return carriers_; }
  // 0 ChinaTelecom, 1 ChinaUnicom, 2 ChinaMobile, 255 anything else.
  int GetCarrier(const std::string& ip_text) const;

 private:
  BaseSingletonAllocator(apr_pool_t* pool);
  bool Start(AdapterProvider provider);
  void OnFirstUpdate();

  apr_pool_t* pool_;
  apr_pool_t* child_pool_ = nullptr;
  std::unique_ptr<MessageThreadPool> message_pool_;
  std::unique_ptr<BasicNetworkManager> network_manager_;
  std::unique_ptr<PhysicalPacketSocketFactory> socket_factory_;
  Event first_update_{true, true};
  CarrierTable carriers_;
};

}  // namespace network::base
