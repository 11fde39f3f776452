/*
 * Creates bound UDP and TCP packet sockets on one APRSocketServer and deletes them again. Each
 * create method takes a raw socket from the server, binds it and wraps it; when a step fails, what
 * was made so far is deleted and null is returned. DestroySocket closes at once but may leave the
 * deletion to the queue.
 */
#include "net/base/PacketSocketFactory.h"

#include "net/base/BaseSingletonAllocator.h"

namespace network::base {

namespace {
constexpr uint32_t kMsgDeleteSocket = 1;
constexpr apr_size_t kFactoryPoolMaxFree = 100;
}  // namespace

PhysicalPacketSocketFactory::PhysicalPacketSocketFactory(MessageQueue* queue) : queue_(queue) {
  // Without a memory pool there is no server, and both create methods return null.
  if (CreateLockedPool(&pool_, nullptr, kFactoryPoolMaxFree) != APR_SUCCESS) {
    pool_ = nullptr;
    return;
  }
  server_ = std::make_unique<APRSocketServer>(pool_, queue_);
}

PhysicalPacketSocketFactory::~PhysicalPacketSocketFactory() {
  Shutdown(kHandlerShutdownWaitMs);
  // The server's memory pools are children of pool_, so the server has to go first.
  server_.reset();
  if (pool_) apr_pool_destroy(pool_);
}

AsyncPacketSocket* PhysicalPacketSocketFactory::CreateUdpSocket(const SocketAddress& local,
                                                                int min_port, int max_port) {
  if (!server_) return nullptr;
  AsyncUDPAdapter* socket = server_->CreateUdpSocket();
  if (!socket) return nullptr;
  bool bound = false;
  // Two zeros mean the port in local. Otherwise ports are tried upwards, both ends included: for
  // 5000 to 5002 with 5000 taken, the socket gets 5001. A minimum above the maximum binds nothing
  // and gives null.
  if (min_port == 0 && max_port == 0) {
    bound = socket->Bind(local) == 0;
  } else {
    for (int port = min_port; port <= max_port && port <= 0xFFFF; ++port) {
      if (port < 0) continue;
      if (socket->Bind(SocketAddress(local.ip(), static_cast<uint16_t>(port))) == 0) {
        bound = true;
        break;
      }
    }
  }
  if (!bound) {
    delete socket;
    return nullptr;
  }
  socket->SetOption(kOptNoDelay, 1);
  auto* packet_socket = new AsyncUDPSocket(socket);
  if (!packet_socket->valid()) {
    delete packet_socket;
    return nullptr;
  }
  return packet_socket;
}

AsyncPacketSocket* PhysicalPacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local,
                                                                      const SocketAddress& remote,
                                                                      bool connect_now) {
  if (!server_) return nullptr;
  AsyncTCPAdapter* socket = server_->CreateTcpSocket(false);
  if (!socket) return nullptr;
  if (socket->Bind(local) != 0) {
    delete socket;
    return nullptr;
  }
  auto* packet_socket = new AsyncTCPSocket(socket);
  socket->SetOption(kOptNoDelay, 1);
  // A failed connect still returns the socket; TcpSocketDispatcher posts a message that raises the
  // close event later.
  if (connect_now) socket->Connect(remote);
  return packet_socket;
}

void PhysicalPacketSocketFactory::DestroySocket(AsyncPacketSocket* socket) {
  if (!socket) return;
  socket->Close();
  // Deleting the socket inside one of its own signals would destroy the signal while it is still
  // emitting.
  if (socket->IsEmittingOnThisThread() &&
      Post(queue_, 0, kMsgDeleteSocket, new DisposeData<AsyncPacketSocket>(socket))) {
    return;
  }
  delete socket;
}

void PhysicalPacketSocketFactory::OnMessage(Message*) {
  // kMsgDeleteSocket: the payload deletes the socket when it goes.
}

}  // namespace network::base
