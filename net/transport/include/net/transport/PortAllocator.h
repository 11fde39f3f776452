// The ports one media kind reaches its peers through. Channels take the
// current ports with GetPorts and hear of later ones by SignalPortReady.
//
// Threads: any. SignalPortReady fires on the thread that adds the port,
// without the allocator's lock held.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "net/base/Sigslot.h"
#include "net/transport/Port.h"

namespace network::transport {

class PortAllocator {
 public:
  virtual ~PortAllocator() = default;
  // Takes a built port into service and announces it.
  void AddPort(std::unique_ptr<Port> port);
  // Empties `ports`, then fills it with the live ports in the order they
  // were built.
  void GetPorts(std::vector<Port*>* ports);
  // Relay ports over TCP are never built: always empty.
  void GetTcpRelayPorts(std::vector<Port*>* ports) { ports->clear(); }

  qvsigslot::signal2<PortAllocator*, Port*> SignalPortReady;
  qvsigslot::signal2<PortAllocator*, Port*> SignalPortDestroyed;

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace network::transport
