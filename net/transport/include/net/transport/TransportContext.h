// The one process-wide object of the peer-to-peer transport: the user's
// JID, the STUN servers, the user's carrier, the public addresses STUN
// learnt, the port allocator of every media kind and the channel factories.
// Ports, channels and the session layer reach it through the static
// accessors, which answer empty values without a context or once
// ShutdownNetwork has run.
//
//   TransportContext::Instance(session_pool);      // the session layer, at start
//   TransportContext::AddStunServer(stun);          // server lists, after login
//   TransportContext* context = TransportContext::Instance();
//   context->CreateVoiceChannels(kChannelPortsKinds1To5, &first, &second);
//   network::transport::ShutdownNetwork();          // the session layer, at the end
//
// Threads: every accessor may be called from any thread. The accessors read
// the context under the transport lock in shared mode; ShutdownNetwork holds
// it exclusively while it takes the context away. Inside the context the
// STUN list, the mapped-address table and the allocator registry each have
// their own lock, never held together. The allocators' and channels'
// messages run on the base singletons' message thread pool.
#pragma once

#include <apr_pools.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/NetworkManager.h"
#include "net/base/PacketSocketFactory.h"
#include "net/base/SocketAddress.h"
#include "net/transport/MediaChannels.h"
#include "net/transport/Scheduler.h"
#include "net/transport/UpnpClient.h"

namespace network::transport {

class TransportContext {
 public:
  static constexpr apr_size_t kPoolMaxFree = 100;

  // Without `parent`: the context, or nullptr when there is none. With
  // `parent`: makes the context in a locked child pool of it and answers it,
  // or nullptr when one exists already. A start after ShutdownNetwork (the
  // library started again in the same process) makes a new context.
  static TransportContext* Instance(apr_pool_t* parent = nullptr);

  static void SetLocalJID(const std::string& jid);
  static std::string GetLocalJID();
  // Appends to the STUN list (an address given twice is held twice).
  static void AddStunServer(const network::base::SocketAddress& server);
  // The first STUN server, or 0.0.0.0:0.
  static network::base::SocketAddress GetStunServer();
  // The relay server the relay registry picks for the user's carrier, or
  // 0.0.0.0:0.
  static network::base::SocketAddress GetUdpRelayServer();
  // 0 ChinaTelecom, 1 ChinaUnicom, 2 ChinaMobile, 255 none (the start value).
  static void SetCarrier(int carrier);
  static int GetCarrier();
  // Local IPv4 (host order) to the public IPv4 STUN reported for it.
  static void SetMappedAddress(uint32_t local_ip, uint32_t public_ip);
  static uint32_t GetMappedAddress(uint32_t local_ip);
  static network::base::MessageThreadPool* GetMessageThreadPool();
  static network::base::NetworkManager* GetNetworkManager();

  // Where UPnP ports look for the home gateway (tests point it at a
  // scripted gateway on loopback); applies to ports built afterwards.
  static void SetUpnpSettings(const UpnpSettings& settings);

  ~TransportContext();
  TransportContext(const TransportContext&) = delete;
  TransportContext& operator=(const TransportContext&) = delete;

  // The allocator of `kind` (0 to 7), made on first use; every call starts
  // an allocation pass. nullptr for any other kind.
  PortAllocator* GetPortAllocator(int kind);
  // Stops every allocator's ports (the P2P transports, as they go).
  void StopAllPortAllocators();
  // False when `kind` has no allocator (or after shutdown).
  bool StopPortAllocator(int kind);
  // Takes every allocator out of the registry and deletes them.
  void DeleteAllPortAllocators();

  // Channels over the allocators of kinds 1 and 2, 3 and 4, and 5.
  void CreateVideoChannels(int flags, std::unique_ptr<VideoChannel>* first,
                           std::unique_ptr<VideoChannel>* second);
  void CreateVoiceChannels(int flags, std::unique_ptr<VoiceChannel>* first,
                           std::unique_ptr<VoiceChannel>* second);
  std::unique_ptr<WBChannel> CreateWBChannel(int flags);

  Scheduler* scheduler() { return &scheduler_; }

 private:
  friend void ShutdownNetwork();
  TransportContext(apr_pool_t* pool, network::base::MessageThreadPool* threads,
                   network::base::BasicNetworkManager* networks,
                   network::base::PhysicalPacketSocketFactory* sockets);
  PortSources MakeSources();
  std::unique_ptr<PortAllocator> MakeAllocator(int kind);

  apr_pool_t* const pool_;
  network::base::MessageThreadPool* const threads_;
  network::base::BasicNetworkManager* const networks_;
  network::base::PhysicalPacketSocketFactory* const sockets_;
  QueueScheduler scheduler_;

  std::mutex jid_lock_;
  std::string local_jid_;
  std::mutex stun_lock_;
  std::vector<network::base::SocketAddress> stun_servers_;
  std::atomic<int> carrier_{255};
  std::mutex mapped_lock_;
  std::map<uint32_t, uint32_t> mapped_;
  std::mutex upnp_lock_;
  UpnpSettings upnp_;
  std::mutex allocator_lock_;
  std::map<int, std::unique_ptr<PortAllocator>> allocators_;
};

// Hands `channel` to the dispose thread of `pool` (nothing without a
// channel); without a pool the channel is deleted here.
void DisposeChannel(network::base::MessageQueue* pool, std::unique_ptr<BaseChannel> channel);

// Tears the transport down: raises the shut-down flag, deletes the
// allocators, the context and its pool, the relay registry and the base
// singletons, in that order.
void ShutdownNetwork();

}  // namespace network::transport
