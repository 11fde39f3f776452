#include "net/transport/PortAllocator.h"

namespace network::transport {

void PortAllocator::AddPort(std::unique_ptr<Port> port) {
  Port* added = port.get();
  {
    std::lock_guard<std::mutex> hold(lock_);
    ports_.push_back(std::move(port));
  }
  SignalPortReady(this, added);
}

void PortAllocator::GetPorts(std::vector<Port*>* ports) {
  ports->clear();
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& port : ports_) ports->push_back(port.get());
}

}  // namespace network::transport
