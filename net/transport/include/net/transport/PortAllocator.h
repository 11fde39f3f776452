// The ports one media kind reaches its peers through. Channels take the
// current ports with GetPorts and hear of later ones by SignalPortReady.
//
// An allocator made with PortSources builds its own ports: every GetPorts
// posts an allocation pass, which builds for each local network the ports
// of kinds 1 (host), 2 (STUN, when a STUN server is known), 5 (relay,
// when a relay server is known) and 3 (UPnP, when told where to look for
// the gateway) that it does not have yet, and repeats every
// second while it has none. Stop retires the live ports; a sweep every
// second deletes those whose connections are all gone, announcing each with
// SignalPortDestroyed first so that no channel keeps a stale pointer.
//
// Threads: passes and sweeps run through the Scheduler; GetPorts, Stop and
// AddPort from any thread. SignalPortReady fires on the thread that adds the
// port, SignalPortDestroyed on the sweeping thread, both without the
// allocator's locks held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageQueue.h"
#include "net/base/NetworkManager.h"
#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"
#include "net/transport/Port.h"
#include "net/transport/Scheduler.h"
#include "net/transport/StunPort.h"
#include "net/transport/UpnpClient.h"

namespace network::transport {

// What an allocation pass builds its ports from.
struct PortSources {
  network::base::NetworkManager* networks = nullptr;
  // A UDP socket bound to `ip` (any port) with its receive buffer set;
  // nullptr when none can be made.
  std::function<std::unique_ptr<network::base::AsyncPacketSocket>(uint32_t ip)> make_socket;
  // The first STUN server and the UDP relay server; a zero address or port
  // means none is known yet.
  std::function<network::base::SocketAddress()> stun_server;
  std::function<network::base::SocketAddress()> relay_server;
  StunPort::MappedAddressSink on_mapped;
  // The public IPv4 a STUN port learnt for a local IPv4, or 0 (the UPnP
  // ports' fallback).
  std::function<uint32_t(uint32_t local_ip)> mapped_address;
  // Where UPnP ports look for the home gateway; without it no UPnP port is
  // built.
  std::optional<UpnpSettings> upnp;
};

class PortAllocator : public network::base::MessageHandler, public qvsigslot::has_slots<> {
 public:
  static constexpr uint32_t kMsgAllocate = 64;
  static constexpr uint32_t kMsgSweep = 65;
  static constexpr int kRetryMs = 1000;
  static constexpr int kReceiveBufferBytes = 32768;
  static constexpr int kOptionReceiveBuffer = 1;

  // Holds the ports it is given with AddPort and builds none.
  PortAllocator() = default;
  // Builds its ports from `sources`; `scheduler` and the network manager
  // outlive the allocator.
  PortAllocator(Scheduler* scheduler, PortSources sources);
  ~PortAllocator() override;
  // Waits for the attached channels, stops listening and drops or waits for
  // the allocator's messages; idempotent. A class derived from the
  // allocator calls it first in its destructor.
  void Quiesce();

  // Takes a built port into service and announces it.
  void AddPort(std::unique_ptr<Port> port);
  // Starts an allocation pass (message 64).
  void Start();
  // Empties `ports`, starts an allocation pass, then fills it with the live
  // ports (by network address, then kind) once the allocator is ready.
  void GetPorts(std::vector<Port*>* ports);
  // Relay ports over TCP are never built: always empty.
  void GetTcpRelayPorts(std::vector<Port*>* ports) { ports->clear(); }
  // Retires every live port; a sweep deletes them once unused.
  void Stop();
  void OnNetworksChanged();
  // Channels over this allocator hold its ports: the allocator's
  // destruction waits until every attached channel has detached (a channel
  // handed to the dispose thread is deleted there, maybe later).
  void AttachChannel();
  void DetachChannel();
  void OnMessage(network::base::Message* msg) override;
  size_t retired_count();

  qvsigslot::signal2<PortAllocator*, Port*> SignalPortReady;
  qvsigslot::signal2<PortAllocator*, Port*> SignalPortDestroyed;

 private:
  using Key = std::pair<uint32_t, int32_t>;  // network IPv4, kind
  struct Live {
    Key key;
    std::unique_ptr<Port> port;
  };
  void AllocationPass();
  void Sweep();
  bool Has(const Key& key);
  void Store(const Key& key, std::unique_ptr<Port> port);
  std::unique_ptr<Port> Build(uint32_t ip, int32_t kind);

  Scheduler* const scheduler_ = nullptr;
  const PortSources sources_{};
  std::mutex build_lock_;  // one pass at a time
  std::mutex lock_;        // ports_, ready_
  std::vector<Live> ports_;
  bool ready_ = false;
  bool quiesced_ = false;  // under channels_lock_
  std::mutex channels_lock_;  // channels_
  std::condition_variable channels_left_;
  int channels_ = 0;
  std::mutex retired_lock_;  // retired_
  std::vector<std::unique_ptr<Port>> retired_;
};

}  // namespace network::transport
