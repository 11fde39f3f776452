// The session layer's process-wide state: its memory pool, the message
// thread pool on which every session's messages run, the peer-to-peer
// transport's context and the local user's JID. While the layer is shut down
// the context hands out neither the message pool nor the transport context.
//
// Threads: Instance and GetThreadPool make their objects on first use; the
// first call comes from InitializeNetwork at library start. SetLocalJID and
// GetLocalJID may be called from any thread.
#pragma once

#include <apr_pools.h>

#include <memory>
#include <mutex>
#include <string>

#include "net/base/MessageThreadPool.h"
#include "net/transport/TransportContext.h"

namespace network::session {

class SessionContext {
 public:
  static constexpr int kMessageThreads = 2;

  // The context, made with the session layer's memory pool on first use;
  // nullptr when either cannot be made.
  static SessionContext* Instance();
  // Destroys the context and the session layer's memory pool (the message
  // threads stop first). The shut-down flag stays as it is.
  static void DestroyInstance();

  // The session layer's memory pool; nullptr before Instance.
  static apr_pool_t* LayerPool();

  // Set while the layer is shut down; cleared by InitializeNetwork.
  static bool IsShutDown();
  static void SetShutDown(bool value);

  // Deletes the message pool, then shuts the transport and the base
  // singletons down (also when this context never used them).
  ~SessionContext();

  // nullptr while shut down; made and started on first use.
  network::base::MessageThreadPool* GetThreadPool();
  // nullptr while shut down; made in the layer's pool on first use (a
  // failed attempt is tried again by the next call).
  network::transport::TransportContext* GetTransportContext();
  // Kept here and handed to the transport context when it exists.
  void SetLocalJID(const std::string& jid);
  std::string GetLocalJID();

 private:
  SessionContext() = default;

  std::mutex lock_;
  std::unique_ptr<network::base::MessageThreadPool> message_pool_;
  network::transport::TransportContext* transport_ = nullptr;
  std::string local_jid_;
};

}  // namespace network::session
