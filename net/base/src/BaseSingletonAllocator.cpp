/*
 * Builds one process-wide object that owns a message thread pool, a network manager, a socket
 * factory and a carrier table, all resting on a locked APR pool and its child. Instance() creates
 * it on first use and publishes it only once Start() has succeeded, so callers get a fully started
 * object or null. The instance pointer and the adapter provider are changed under one mutex, while
 * lookups of an existing instance take no lock.
 */
#include "net/base/BaseSingletonAllocator.h"

#include <apr_allocator.h>
#include <apr_thread_mutex.h>

#include "os/Paths.h"

namespace network::base {

namespace {

constexpr apr_size_t kOwnPoolMaxFree = 100;
constexpr apr_size_t kChildPoolMaxFree = 32;

// Function-local statics are built on first use, so code running during static initialization can
// call in here too.
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
std::atomic<BaseSingletonAllocator*> g_instance{nullptr};
AdapterProvider& ProviderSetting() {
  static AdapterProvider provider;
  return provider;
}

}  // namespace

apr_status_t CreateLockedPool(apr_pool_t** pool, apr_pool_t* parent, apr_size_t max_free) {
  apr_allocator_t* allocator = nullptr;
  apr_status_t rv = apr_allocator_create(&allocator);
  if (rv != APR_SUCCESS) return rv;
  rv = apr_pool_create_ex(pool, parent, nullptr, allocator);
  if (rv != APR_SUCCESS) {
    apr_allocator_destroy(allocator);
    return rv;
  }
  apr_thread_mutex_t* mutex = nullptr;
  rv = apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_NESTED, *pool);
  if (rv != APR_SUCCESS) {
    apr_pool_destroy(*pool);  // the pool owns nothing yet; the allocator goes with it below
    apr_allocator_destroy(allocator);
    *pool = nullptr;
    return rv;
  }
  apr_allocator_mutex_set(allocator, mutex);
  // From here on, destroying the pool also frees the allocator; the failure paths above come
  // before this and must destroy it themselves.
  apr_allocator_owner_set(allocator, *pool);
  apr_allocator_max_free_set(allocator, max_free);
  return APR_SUCCESS;
}

BaseSingletonAllocator* BaseSingletonAllocator::Instance() {
  if (BaseSingletonAllocator* instance = g_instance.load(std::memory_order_acquire)) {
    return instance;
  }
  std::lock_guard<std::mutex> lock(InstanceLock());
  // Another thread may have finished creation while this one waited for the lock, which is held
  // through all of Start().
  if (BaseSingletonAllocator* instance = g_instance.load()) return instance;
  apr_pool_t* pool = nullptr;
  if (CreateLockedPool(&pool, nullptr, kOwnPoolMaxFree) != APR_SUCCESS) return nullptr;
  auto* instance = new BaseSingletonAllocator(pool);
  if (!instance->Start(ProviderSetting())) {
    // Nothing was published, so the next call tries again from scratch.
    delete instance;
    return nullptr;
  }
  g_instance.store(instance, std::memory_order_release);
  return instance;
}

void BaseSingletonAllocator::DestroyInstance() {
  std::lock_guard<std::mutex> lock(InstanceLock());
  // The pointer is cleared before the destructor runs, but pointers handed out earlier dangle
  // afterwards.
  delete g_instance.exchange(nullptr);
}

void BaseSingletonAllocator::SetAdapterProvider(AdapterProvider provider) {
  std::lock_guard<std::mutex> lock(InstanceLock());
  // Start() receives a copy, so a change affects only an instance created later.
  ProviderSetting() = std::move(provider);
}

BaseSingletonAllocator::BaseSingletonAllocator(apr_pool_t* pool) : pool_(pool) {}

bool BaseSingletonAllocator::Start(AdapterProvider provider) {
  if (CreateLockedPool(&child_pool_, pool_, kChildPoolMaxFree) != APR_SUCCESS) {
    child_pool_ = nullptr;
    return false;
  }
  message_pool_ = std::make_unique<MessageThreadPool>(kMessageThreads, child_pool_);
  if (!message_pool_->Start()) {
    message_pool_.reset();
    return false;
  }
  network_manager_ =
      std::make_unique<BasicNetworkManager>(message_pool_.get(), std::move(provider));
  // Connected and reset before updating starts, or an early first signal could be lost and the
  // wait would run to its time-out.
  network_manager_->SignalNetworksChanged.connect(this, &BaseSingletonAllocator::OnFirstUpdate);
  first_update_.Reset();
  network_manager_->StartUpdating();
  first_update_.Wait(kFirstUpdateWaitMs);  // a time-out is not a failure

  socket_factory_ = std::make_unique<PhysicalPacketSocketFactory>(message_pool_.get());
  if (!socket_factory_->valid()) return false;

  carriers_.LoadProgramFiles(os::ProgramDir());
  return true;
}

// Message thread.
void BaseSingletonAllocator::OnFirstUpdate() {
  first_update_.Set();
  network_manager_->SignalNetworksChanged.disconnect(this);
}

// Users go before what they use: factory and manager hold the message pool, which was given the
// child pool. Also runs after a failed Start(), when later members are still null.
BaseSingletonAllocator::~BaseSingletonAllocator() {
  socket_factory_.reset();
  if (network_manager_) network_manager_->SignalNetworksChanged.disconnect(this);
  network_manager_.reset();
  message_pool_.reset();
  apr_pool_destroy(pool_);  // the child pool goes with it
}

// The match is exact and case-sensitive; other names give kCarrierNone.
int BaseSingletonAllocator::GetCarrier(const std::string& ip_text) const {
  const std::string name = carriers_.Find(ip_text);
  if (name == "ChinaTelecom") return kCarrierChinaTelecom;
  if (name == "ChinaUnicom") return kCarrierChinaUnicom;
  if (name == "ChinaMobile") return kCarrierChinaMobile;
  return kCarrierNone;
}

}  // namespace network::base
