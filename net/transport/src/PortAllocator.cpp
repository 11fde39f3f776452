/*
 * Builds a port for each pair of network address and port kind, and retires them all when the
 * networks change. The work runs as scheduler messages: kMsgAllocate fills in missing ports and
 * repeats while there are none, and kMsgSweep deletes retired ports once they have no connections.
 * Live ports are in ports_ under lock_, retired ones in retired_ under retired_lock_, and the two
 * locks are not held together.
 */
#include "net/transport/PortAllocator.h"

#include <algorithm>
#include <chrono>

#include "net/transport/RelayPort.h"
#include "net/transport/UpnpPort.h"

namespace network::transport {

using network::base::SocketAddress;

namespace {
// An address lacking either its ip or its port counts as not configured; Build then makes no port,
// and a later pass asks for the server again.
bool Known(const SocketAddress& server) { return server.ip() != 0 && server.port() != 0; }
}  // namespace

PortAllocator::PortAllocator(Scheduler* scheduler, PortSources sources)
    : scheduler_(scheduler), sources_(std::move(sources)) {
  if (sources_.networks)
    sources_.networks->SignalNetworksChanged.connect(this, &PortAllocator::OnNetworksChanged);
}

PortAllocator::~PortAllocator() { Quiesce(); }

// Runs once; the destructor's call returns at once if the owner has already made it.
void PortAllocator::Quiesce() {
  {
    std::unique_lock<std::mutex> hold(channels_lock_);
    if (quiesced_) return;
    quiesced_ = true;
    // The wait is bounded: when the time is up, shutdown goes on even if channels are still
    // attached.
    channels_left_.wait_for(hold, std::chrono::milliseconds(network::base::kHandlerShutdownWaitMs),
                            [this] { return channels_ == 0; });
  }
  // Disconnected before the messages are cleared, because OnNetworksChanged posts a new allocation
  // pass.
  if (sources_.networks) sources_.networks->SignalNetworksChanged.disconnect(this);
  if (scheduler_) scheduler_->ClearAll(this);
  Shutdown(network::base::kHandlerShutdownWaitMs);
}

void PortAllocator::Store(const Key& key, std::unique_ptr<Port> port) {
  // Kept for the signal, as port is empty after the move below.
  Port* added = port.get();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Keeps ports_ sorted by key; a port with an equal key goes behind those already there.
    auto at = std::upper_bound(ports_.begin(), ports_.end(), key,
                               [](const Key& k, const Live& live) { return k < live.key; });
    ports_.insert(at, Live{key, std::move(port)});
    ready_ = true;
  }
  // Signalled without lock_, so a listener can call GetPorts, which takes it.
  SignalPortReady(this, added);
}

// The key is read before the port is moved. An allocation pass then finds it through Has and
// builds no second port of that kind for the address.
void PortAllocator::AddPort(std::unique_ptr<Port> port) {
  const Key key{port->candidate().address.ip(), port->kind()};
  Store(key, std::move(port));
}

void PortAllocator::AttachChannel() {
  std::lock_guard<std::mutex> hold(channels_lock_);
  ++channels_;
}

void PortAllocator::DetachChannel() {
  std::lock_guard<std::mutex> hold(channels_lock_);
  // Notified with the lock held, so Quiesce cannot leave its wait, and the allocator be destroyed,
  // while this thread still uses the condition variable.
  if (--channels_ == 0) channels_left_.notify_all();
}

void PortAllocator::Start() {
  if (scheduler_) scheduler_->Post(this, kMsgAllocate, 0);
}

// The ports stay owned by the allocator. Each call also asks for a pass, which gives a kind that
// could not be built before, such as a STUN port without a known server, another try.
void PortAllocator::GetPorts(std::vector<Port*>* ports) {
  ports->clear();
  if (scheduler_) scheduler_->Post(this, kMsgAllocate, 0);
  std::lock_guard<std::mutex> hold(lock_);
  if (!ready_) return;
  for (const Live& live : ports_) ports->push_back(live.port.get());
}

void PortAllocator::Stop() {
  std::vector<Live> stopped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped.swap(ports_);
  }
  {
    std::lock_guard<std::mutex> hold(retired_lock_);
    // Retired instead of deleted, as connections may still be using these ports.
    for (Live& live : stopped) retired_.push_back(std::move(live.port));
  }
  if (!scheduler_) return;
  // Clearing first leaves one sweep pending, a full kRetryMs after the latest Stop.
  scheduler_->Clear(this, kMsgSweep);
  scheduler_->Post(this, kMsgSweep, kRetryMs);
}

// Retires every port, including those whose network is still there; the pass posted below builds
// new ones.
void PortAllocator::OnNetworksChanged() {
  Stop();
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready_ = false;
  }
  if (scheduler_) scheduler_->Post(this, kMsgAllocate, 0);
}

size_t PortAllocator::retired_count() {
  std::lock_guard<std::mutex> hold(retired_lock_);
  return retired_.size();
}

void PortAllocator::OnMessage(network::base::Message* msg) {
  if (msg->message_id == kMsgAllocate) AllocationPass();
  if (msg->message_id == kMsgSweep) Sweep();
}

bool PortAllocator::Has(const Key& key) {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(ports_.begin(), ports_.end(),
                     [&](const Live& live) { return live.key == key; });
}

// Returns null when the kind cannot be made now; the pass skips it and goes on with the next.
std::unique_ptr<Port> PortAllocator::Build(uint32_t ip, int32_t kind) {
  if (!sources_.make_socket) return nullptr;
  auto make_socket = [&](uint32_t at) {
    auto socket = sources_.make_socket(at);
    if (socket) socket->SetOption(kOptionReceiveBuffer, kReceiveBufferBytes);
    return socket;
  };
  switch (kind) {
    case kPortUdp: {
      auto socket = make_socket(ip);
      if (!socket) return nullptr;
      return std::make_unique<UdpPort>(std::move(socket), scheduler_->clock());
    }
    case kPortStun: {
      const SocketAddress server = sources_.stun_server ? sources_.stun_server() : SocketAddress();
      if (!Known(server)) return nullptr;
      auto socket = make_socket(ip);
      if (!socket) return nullptr;
      return std::make_unique<StunPort>(std::move(socket), server, scheduler_, sources_.on_mapped);
    }
    case kPortRelay: {
      const SocketAddress server =
          sources_.relay_server ? sources_.relay_server() : SocketAddress();
      if (!Known(server)) return nullptr;
      auto allocation = make_socket(ip);
      if (!allocation) return nullptr;
      // A relay port needs two sockets; if this one fails, the first is released on return.
      auto data = make_socket(ip);
      if (!data) return nullptr;
      return std::make_unique<RelayPort>(std::move(allocation), std::move(data), server,
                                         scheduler_);
    }
    case kPortUpnp: {
      if (!sources_.upnp) return nullptr;
      auto socket = make_socket(ip);
      if (!socket) return nullptr;
      return std::make_unique<UPNPPort>(std::move(socket), scheduler_->clock(), *sources_.upnp,
                                        sources_.mapped_address);
    }
    default:
      return nullptr;
  }
}

void PortAllocator::AllocationPass() {
  if (!sources_.networks) return;
  std::vector<network::base::Network*> networks;
  sources_.networks->GetNetworks(&networks);
  if (!networks.empty()) {
    // Has and Store each take lock_ separately, so without this lock two passes could both miss a
    // key and build its port twice.
    std::lock_guard<std::mutex> build(build_lock_);
    for (network::base::Network* network : networks) {
      for (int32_t kind : {kPortUdp, kPortStun, kPortRelay, kPortUpnp}) {
        const Key key{network->ip(), kind};
        if (Has(key)) continue;
        std::unique_ptr<Port> port = Build(network->ip(), kind);
        if (!port) continue;
        // A host port waits for its channels; the others start learning now.
        if (kind != kPortUdp) port->PrepareAddress();
        Store(key, std::move(port));
      }
    }
  }
  bool ready = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready_ = ready_ || !ports_.empty();
    ready = !ports_.empty();
  }
  if (ready) return;
  // Repeats only while there is no port at all. Clearing first keeps passes asked for from several
  // places from each starting a retry chain of its own.
  scheduler_->Clear(this, kMsgAllocate);
  scheduler_->Post(this, kMsgAllocate, kRetryMs);
}

void PortAllocator::Sweep() {
  std::vector<std::unique_ptr<Port>> unused;
  bool remaining = false;
  {
    std::lock_guard<std::mutex> hold(retired_lock_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->HasConnections()) {
        ++it;
        continue;
      }
      unused.push_back(std::move(*it));
      it = retired_.erase(it);
    }
    remaining = !retired_.empty();
  }
  // Outside retired_lock_, as destroying a port can wait for its handlers. The signal comes first,
  // while the pointer is still valid for listeners.
  for (auto& port : unused) {
    SignalPortDestroyed(this, port.get());
    port.reset();
  }
  if (remaining) scheduler_->Post(this, kMsgSweep, kRetryMs);
}

}  // namespace network::transport
