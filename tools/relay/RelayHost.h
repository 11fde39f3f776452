// The relay stand-in inside another program (a test, a benchmark, the
// development server): listening at `listen` (127.0.0.1 and a free port by
// default) with sockets and threads of its own, apart from the network
// layer's singletons of the program.
#pragma once

#include <apr_general.h>
#include <apr_pools.h>

#include <memory>

#include "RelayServer.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"

namespace quorvane::relay {

class RelayHost {
 public:
  explicit RelayHost(
      const network::base::SocketAddress& listen = network::base::SocketAddress("127.0.0.1", 0)) {
    apr_initialize();
    apr_pool_create(&pool_, nullptr);
    threads_ = std::make_unique<network::base::MessageThreadPool>(2, pool_);
    threads_->Start();
    sockets_ = std::make_unique<network::base::APRSocketServer>(pool_, threads_.get());
    relay_ = std::make_unique<RelayServer>(
        sockets_.get(), listen);
  }
  ~RelayHost() {
    relay_.reset();
    sockets_.reset();
    threads_.reset();
    apr_pool_destroy(pool_);
    apr_terminate();
  }
  RelayHost(const RelayHost&) = delete;
  RelayHost& operator=(const RelayHost&) = delete;

  RelayServer& server() { return *relay_; }
  network::base::SocketAddress address() const { return relay_->address(); }

 private:
  apr_pool_t* pool_ = nullptr;
  std::unique_ptr<network::base::MessageThreadPool> threads_;
  std::unique_ptr<network::base::APRSocketServer> sockets_;
  std::unique_ptr<RelayServer> relay_;
};

}  // namespace quorvane::relay
