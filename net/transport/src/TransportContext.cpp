/*
 * Keeps the one transport context of the process and hands out its settings, port allocators and
 * media channels. Instance creates and publishes the context; the static accessors reach it
 * through a ContextReader and answer empty values when there is none. Allocators are built on
 * first use per media kind, and their sources call back into the static accessors. ShutdownNetwork
 * unpublishes the context before destroying it, and from then on only an Instance call with a
 * parent pool starts the transport again.
 */
#include "net/transport/TransportContext.h"

#include <atomic>

#include "TransportGlobals.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/RelayerManager.h"

namespace network::transport {

using network::base::SocketAddress;

namespace internal {
namespace {
// Atomic because StopPortAllocator reads it without holding the transport lock.
std::atomic<bool> g_shut_down{false};
TransportContext* g_context = nullptr;
RelayerManager* g_registry = nullptr;
}  // namespace

std::shared_mutex& TransportLock() {
  static std::shared_mutex lock;
  return lock;
}
TransportContext*& Context() { return g_context; }
bool TransportShutDown() { return g_shut_down.load(); }
void SetTransportShutDown(bool value) { g_shut_down.store(value); }
std::mutex& RelayRegistryLock() {
  static std::mutex lock;
  return lock;
}
RelayerManager*& RelayRegistry() { return g_registry; }

}  // namespace internal

namespace {

// The context under the shared transport lock, or nullptr.
class ContextReader {
 public:
  // The shared lock lasts as long as this object, and so does the guarantee that the pointer from
  // get() stays alive. std::shared_mutex is not recursive, so a thread holding a reader must not
  // create another or take the lock exclusively.
  ContextReader() : hold_(internal::TransportLock()) {}
  TransportContext* get() const {
    return internal::TransportShutDown() ? nullptr : internal::Context();
  }

 private:
  std::shared_lock<std::shared_mutex> hold_;
};

// One allocator class per media kind.
std::unique_ptr<PortAllocator> NewAllocator(int kind, Scheduler* scheduler, PortSources sources) {
  // The second video and voice kinds share a class with the first, but GetPortAllocator stores by
  // kind, so each still gets an allocator object of its own. An unknown kind gives nullptr.
  switch (kind) {
    case kMediaChat:
      return std::make_unique<ChatPortAllocator>(scheduler, std::move(sources));
    case kMediaVideo:
    case kMediaVideoSecond:
      return std::make_unique<VideoPortAllocator>(scheduler, std::move(sources));
    case kMediaVoice:
    case kMediaVoiceSecond:
      return std::make_unique<VoicePortAllocator>(scheduler, std::move(sources));
    case kMediaWhiteboard:
      return std::make_unique<WBPortAllocator>(scheduler, std::move(sources));
    case kMediaScreen:
      return std::make_unique<ScreenPortAllocator>(scheduler, std::move(sources));
    case kMediaPicture:
      return std::make_unique<PicturePortAllocator>(scheduler, std::move(sources));
    default:
      return nullptr;
  }
}

}  // namespace

// A null parent means "give me the context, creating it if needed"; a non-null parent means
// "create it", and yields nullptr if one already exists. After a shutdown a null parent gets
// nullptr, so a late lookup does not revive the transport.
TransportContext* TransportContext::Instance(apr_pool_t* parent) {
  {
    // The reader's block must end before the exclusive lock below is taken, or this thread would
    // deadlock with itself.
    ContextReader reader;
    if (TransportContext* context = reader.get()) return parent == nullptr ? context : nullptr;
    if (internal::TransportShutDown() && parent == nullptr) return nullptr;
  }
  auto* base = network::base::BaseSingletonAllocator::Instance();
  if (base == nullptr) return nullptr;
  apr_pool_t* pool = nullptr;
  if (network::base::CreateLockedPool(&pool, parent, kPoolMaxFree) != APR_SUCCESS) return nullptr;
  auto* context = new TransportContext(pool, base->GetMessageThreadPool(),
                                       base->GetNetworkManager(), base->GetSocketFactory());
  {
    std::unique_lock<std::shared_mutex> hold(internal::TransportLock());
    // Checked again because the shared lock was given up while the new context was being built.
    if (internal::Context() != nullptr) {
      // Another thread made one meanwhile.
      TransportContext* existing = internal::Context();
      // The surplus context is destroyed without the lock, since a destructor that deletes
      // allocators must not keep the accessors waiting.
      hold.unlock();
      delete context;
      return parent == nullptr ? existing : nullptr;
    }
    // The session layer starting again after a shutdown makes a new context.
    internal::SetTransportShutDown(false);
    internal::Context() = context;
  }
  // Runs after the context is published. A failure takes the whole transport down again and leaves
  // the shutdown flag set, so the next attempt needs a parent pool.
  if (RelayerManager::Instance() == nullptr) {
    ShutdownNetwork();
    return nullptr;
  }
  return context;
}

// The context takes over the pool and destroys it at the end; the thread pool, network manager and
// socket factory are borrowed and must outlive it.
TransportContext::TransportContext(apr_pool_t* pool, network::base::MessageThreadPool* threads,
                                   network::base::BasicNetworkManager* networks,
                                   network::base::PhysicalPacketSocketFactory* sockets)
    : pool_(pool), threads_(threads), networks_(networks), sockets_(sockets), scheduler_(threads) {}

TransportContext::~TransportContext() {
  // The allocators go before the pool. After ShutdownNetwork the map is already empty and this
  // call does nothing.
  DeleteAllPortAllocators();
  apr_pool_destroy(pool_);
}

void TransportContext::SetLocalJID(const std::string& jid) {
  // Exclusive: the text is replaced while no accessor reads it.
  std::unique_lock<std::shared_mutex> hold(internal::TransportLock());
  // Reads the globals directly, since a ContextReader would lock the mutex this thread already
  // holds.
  if (internal::TransportShutDown() || internal::Context() == nullptr) return;
  internal::Context()->local_jid_ = jid;
}

std::string TransportContext::GetLocalJID() {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return {};
  std::lock_guard<std::mutex> hold(context->jid_lock_);
  return context->local_jid_;
}

void TransportContext::AddStunServer(const SocketAddress& server) {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return;
  // Two locks with two jobs: the shared transport lock keeps the context alive, while stun_lock_
  // keeps apart the accessors that hold the transport lock side by side. The mapped addresses and
  // UPnP settings follow the same pattern.
  std::lock_guard<std::mutex> hold(context->stun_lock_);
  context->stun_servers_.push_back(server);
}

SocketAddress TransportContext::GetStunServer() {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return {};
  std::lock_guard<std::mutex> hold(context->stun_lock_);
  // The server added first is the one handed out; an empty list gives an empty address.
  return context->stun_servers_.empty() ? SocketAddress() : context->stun_servers_.front();
}

SocketAddress TransportContext::GetUdpRelayServer() {
  int carrier = 255;
  {
    // Only the carrier is copied under the transport lock, which is released before the calls into
    // the relay registry.
    ContextReader reader;
    TransportContext* context = reader.get();
    if (context == nullptr) return {};
    carrier = context->carrier_.load();
  }
  RelayerManager* registry = RelayerManager::Instance();
  RelayServerEntry entry;
  if (registry == nullptr || !registry->PickTurnServer(carrier, &entry)) return {};
  return entry.address;
}

void TransportContext::SetCarrier(int carrier) {
  ContextReader reader;
  if (TransportContext* context = reader.get()) context->carrier_.store(carrier);
}

int TransportContext::GetCarrier() {
  ContextReader reader;
  TransportContext* context = reader.get();
  return context != nullptr ? context->carrier_.load() : 255;
}

void TransportContext::SetMappedAddress(uint32_t local_ip, uint32_t public_ip) {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return;
  std::lock_guard<std::mutex> hold(context->mapped_lock_);
  // A newer report for the same local address replaces the older one.
  context->mapped_[local_ip] = public_ip;
}

// Returns 0 both when there is no context and when nothing was reported for this local address.
uint32_t TransportContext::GetMappedAddress(uint32_t local_ip) {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return 0;
  std::lock_guard<std::mutex> hold(context->mapped_lock_);
  auto it = context->mapped_.find(local_ip);
  return it != context->mapped_.end() ? it->second : 0;
}

network::base::MessageThreadPool* TransportContext::GetMessageThreadPool() {
  ContextReader reader;
  TransportContext* context = reader.get();
  return context != nullptr ? context->threads_ : nullptr;
}

network::base::NetworkManager* TransportContext::GetNetworkManager() {
  ContextReader reader;
  TransportContext* context = reader.get();
  return context != nullptr ? context->networks_ : nullptr;
}

void TransportContext::SetUpnpSettings(const UpnpSettings& settings) {
  ContextReader reader;
  TransportContext* context = reader.get();
  if (context == nullptr) return;
  std::lock_guard<std::mutex> hold(context->upnp_lock_);
  context->upnp_ = settings;
}

// Gathers what an allocator needs from the context. The servers and mapped addresses are asked for
// at each call, whereas the UPnP settings are copied now, so a later SetUpnpSettings does not
// change sources already made.
PortSources TransportContext::MakeSources() {
  PortSources sources;
  sources.networks = networks_;
  network::base::PhysicalPacketSocketFactory* sockets = sockets_;
  // Captures the factory pointer and not the context. Port 0 leaves the choice of a local port to
  // the system.
  sources.make_socket = [sockets](uint32_t ip) {
    return std::unique_ptr<network::base::AsyncPacketSocket>(
        sockets->CreateUdpSocket(SocketAddress(ip, 0), 0, 0));
  };
  // This and the following lambdas go through static accessors instead of capturing this, so a
  // call during shutdown gets an empty value and not a dangling context.
  sources.stun_server = [] { return TransportContext::GetStunServer(); };
  sources.relay_server = [] { return TransportContext::GetUdpRelayServer(); };
  sources.on_mapped = [](uint32_t local_ip, uint32_t public_ip) {
    TransportContext::SetMappedAddress(local_ip, public_ip);
  };
  sources.mapped_address = [](uint32_t local_ip) {
    return TransportContext::GetMappedAddress(local_ip);
  };
  {
    std::lock_guard<std::mutex> hold(upnp_lock_);
    sources.upnp = upnp_;
  }
  return sources;
}

PortAllocator* TransportContext::GetPortAllocator(int kind) {
  PortAllocator* allocator = nullptr;
  {
    // Held across lookup and creation, so two threads asking for the same kind cannot build two
    // allocators. MakeSources takes upnp_lock_ inside it, so code holding upnp_lock_ must not go
    // on to take allocator_lock_.
    std::lock_guard<std::mutex> hold(allocator_lock_);
    auto it = allocators_.find(kind);
    if (it == allocators_.end()) {
      std::unique_ptr<PortAllocator> made = NewAllocator(kind, &scheduler_, MakeSources());
      if (!made) return nullptr;
      it = allocators_.emplace(kind, std::move(made)).first;
    }
    allocator = it->second.get();
  }
  // Called on each request, also for an existing allocator, which is how one stopped earlier gets
  // going again.
  allocator->Start();
  return allocator;
}

void TransportContext::StopAllPortAllocators() {
  std::lock_guard<std::mutex> hold(allocator_lock_);
  // Stopped allocators stay in the map, so pointers handed out before remain valid.
  for (auto& [kind, allocator] : allocators_) allocator->Stop();
}

// False means that the transport is shut down or that no allocator of this kind was ever built or
// kept.
bool TransportContext::StopPortAllocator(int kind) {
  if (internal::TransportShutDown()) return false;
  std::lock_guard<std::mutex> hold(allocator_lock_);
  auto it = allocators_.find(kind);
  if (it == allocators_.end()) return false;
  it->second->Stop();
  return true;
}

void TransportContext::DeleteAllPortAllocators() {
  std::map<int, std::unique_ptr<PortAllocator>> doomed;
  {
    std::lock_guard<std::mutex> hold(allocator_lock_);
    // The swap leaves an empty map behind, so a repeated call finds nothing to delete.
    doomed.swap(allocators_);
  }
  doomed.clear();  // outside the lock: each waits for its messages in flight
}

void TransportContext::CreateVideoChannels(int flags, std::unique_ptr<VideoChannel>* first,
                                           std::unique_ptr<VideoChannel>* second) {
  // Each of the two channels gets an allocator of its own kind. The context keeps ownership of
  // both allocators and of the scheduler; the channels receive plain pointers.
  PortAllocator* a = GetPortAllocator(kMediaVideo);
  PortAllocator* b = GetPortAllocator(kMediaVideoSecond);
  *first = std::make_unique<VideoChannel>(a, &scheduler_, flags);
  *second = std::make_unique<VideoChannel>(b, &scheduler_, flags);
}

void TransportContext::CreateVoiceChannels(int flags, std::unique_ptr<VoiceChannel>* first,
                                           std::unique_ptr<VoiceChannel>* second) {
  PortAllocator* a = GetPortAllocator(kMediaVoice);
  PortAllocator* b = GetPortAllocator(kMediaVoiceSecond);
  *first = std::make_unique<VoiceChannel>(a, &scheduler_, flags);
  *second = std::make_unique<VoiceChannel>(b, &scheduler_, flags);
}

std::unique_ptr<WBChannel> TransportContext::CreateWBChannel(int flags) {
  return std::make_unique<WBChannel>(GetPortAllocator(kMediaWhiteboard), &scheduler_, flags);
}

void DisposeChannel(network::base::MessageQueue* pool, std::unique_ptr<BaseChannel> channel) {
  if (!channel) return;
  // From here data is the channel's only owner. Either the queue accepts it or it is deleted
  // below, so the channel is not released twice.
  auto* data = new network::base::DisposeData<BaseChannel>(channel.release());
  // Without a pool (or once it refuses) the channel goes here and now.
  if (pool == nullptr || !pool->Post(nullptr, network::base::kMessageIdDispose, data)) delete data;
}

void ShutdownNetwork() {
  TransportContext* context = nullptr;
  {
    // The exclusive lock waits until the running accessors have finished; those that come later
    // find no context.
    std::unique_lock<std::shared_mutex> hold(internal::TransportLock());
    internal::SetTransportShutDown(true);
    context = internal::Context();
    internal::Context() = nullptr;
  }
  // Outside the lock: the ports' messages still in flight may ask the
  // accessors, which now answer empty values.
  if (context != nullptr) context->DeleteAllPortAllocators();
  // The order matters: the context borrows its threads, networks and sockets from the base
  // singleton, which therefore goes last. Without a context the delete does nothing.
  delete context;
  RelayerManager::DestroyInstance();
  network::base::BaseSingletonAllocator::DestroyInstance();
}

}  // namespace network::transport
