// The process's socket factory: makes packet sockets over its socket server
// and destroys them. One per process (the base singletons own it).
#pragma once

#include <apr_pools.h>

#include <memory>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageQueue.h"
#include "net/base/SocketServer.h"

namespace network::base {

class PhysicalPacketSocketFactory : public MessageHandler {
 public:
  // `queue` runs the sockets' messages (the process's message thread pool).
  explicit PhysicalPacketSocketFactory(MessageQueue* queue);
  // Stops the poll thread. Packet sockets are destroyed before.
  ~PhysicalPacketSocketFactory() override;

  bool valid() const { return server_ != nullptr && server_->valid(); }

  // A UDP socket bound to `local` when both ports are 0, else to the first
  // free port from `min_port` to `max_port` on local's IP; nullptr when none.
  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local, int min_port, int max_port);
  // A TCP socket bound to `local`; with `connect_now` it connects to
  // `remote` (blocking up to 5 s; a failure arrives as SignalClose).
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                           bool connect_now);
  // Closes and deletes the socket. Called from inside one of that socket's
  // own signals, it closes at once and deletes on a message thread.
  void DestroySocket(AsyncPacketSocket* socket);

  APRSocketServer* socket_server() const { return server_.get(); }

  void OnMessage(Message* msg) override;

 private:
  MessageQueue* const queue_;
  apr_pool_t* pool_ = nullptr;
  std::unique_ptr<APRSocketServer> server_;
};

}  // namespace network::base
