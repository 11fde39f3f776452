#include "network/session/SessionContext.h"

#include <apr_general.h>

#include <atomic>

#include "net/base/BaseSingletonAllocator.h"

namespace network::session {
namespace {

std::mutex g_instance_lock;
SessionContext* g_context = nullptr;
apr_pool_t* g_layer_pool = nullptr;
bool g_apr_initialized = false;
std::atomic<bool> g_shut_down{false};

}  // namespace

SessionContext* SessionContext::Instance() {
  std::lock_guard<std::mutex> lock(g_instance_lock);
  if (g_context != nullptr) return g_context;
  if (g_layer_pool == nullptr) {
    // APR counts its initialisations; the layer takes and returns its own.
    if (!g_apr_initialized) {
      if (apr_initialize() != APR_SUCCESS) return nullptr;
      g_apr_initialized = true;
    }
    // Sessions make and destroy child pools on several threads: the pool's
    // allocator must be locked.
    if (network::base::CreateLockedPool(&g_layer_pool, nullptr, 0) != APR_SUCCESS) {
      g_layer_pool = nullptr;
      return nullptr;
    }
  }
  g_context = new SessionContext();
  return g_context;
}

void SessionContext::DestroyInstance() {
  std::lock_guard<std::mutex> lock(g_instance_lock);
  delete g_context;
  g_context = nullptr;
  if (g_layer_pool != nullptr) {
    apr_pool_destroy(g_layer_pool);
    g_layer_pool = nullptr;
  }
  if (g_apr_initialized) {
    apr_terminate();
    g_apr_initialized = false;
  }
}

apr_pool_t* SessionContext::LayerPool() {
  std::lock_guard<std::mutex> lock(g_instance_lock);
  return g_layer_pool;
}

bool SessionContext::IsShutDown() { return g_shut_down.load(); }

void SessionContext::SetShutDown(bool value) { g_shut_down.store(value); }

SessionContext::~SessionContext() {
  message_pool_.reset();
  // Always, even when this context never asked for the transport: the base
  // singletons (message threads, socket server) may have been made beside
  // it, and their pools hang under APR's, which DestroyInstance may end
  // next. A pool destroyed under live threads waits for them for ever, so
  // they are stopped and joined here first.
  network::transport::ShutdownNetwork();
  transport_ = nullptr;
}

network::transport::TransportContext* SessionContext::GetTransportContext() {
  if (IsShutDown()) return nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  if (transport_ == nullptr) {
    transport_ = network::transport::TransportContext::Instance(g_layer_pool);
    // One made earlier by the relay registry serves as well.
    if (transport_ == nullptr) transport_ = network::transport::TransportContext::Instance();
    if (transport_ != nullptr) network::transport::TransportContext::SetLocalJID(local_jid_);
  }
  return transport_;
}

network::base::MessageThreadPool* SessionContext::GetThreadPool() {
  if (IsShutDown()) return nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  if (!message_pool_) {
    auto pool = std::make_unique<network::base::MessageThreadPool>(kMessageThreads, g_layer_pool);
    if (!pool->Start()) return nullptr;
    message_pool_ = std::move(pool);
  }
  return message_pool_.get();
}

void SessionContext::SetLocalJID(const std::string& jid) {
  std::lock_guard<std::mutex> lock(lock_);
  local_jid_ = jid;
  if (transport_ != nullptr) network::transport::TransportContext::SetLocalJID(jid);
}

std::string SessionContext::GetLocalJID() {
  std::lock_guard<std::mutex> lock(lock_);
  return local_jid_;
}

}  // namespace network::session
