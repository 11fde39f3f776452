// The sockets of the virtual network (VirtualSocketServer.h). Their place on
// the network (addresses, peer, state) is the server's and guarded by its
// lock; what has arrived for them is their own, guarded by theirs. The
// server's lock may be held while a socket's lock is taken, never the other
// way round.
#pragma once

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "net/base/AsyncAdapters.h"
#include "net/base/MessageQueue.h"
#include "net/base/VirtualSocketServer.h"
#include "os/Sync.h"

namespace network::base {

// Message ids of the virtual sockets.
constexpr uint32_t kMsgVirtualRead = 1;
constexpr uint32_t kMsgVirtualConnect = 2;
constexpr uint32_t kMsgVirtualAccept = 3;  // payload: TypedMessageData<VirtualTcpSocket*>
constexpr uint32_t kMsgVirtualClose = 4;   // payload: TypedMessageData<int>, the error

// Socket options are kept, and read back, without effect.
class VirtualOptions {
 public:
  int Set(int option, int value);
  int Get(int option, int* value);

 private:
  os::PlainMutex lock_;
  std::map<int, int> values_ GUARDED_BY(lock_);
};

// What both kinds of virtual socket keep alike: error, raw state,
// requested events and options, and their messages on the server's queue.
template <class Adapter>
class VirtualSocketBase : public Adapter, public MessageHandler {
 public:
  int GetError() override { return error_; }
  void SetError(int error) override { error_ = error; }
  int GetState() override { return state_; }
  void SetState(int state) override { state_ = state; }
  int GetDescriptor() override { return -1; }
  void SetRequestedEvents(uint8_t events) override { requested_ = events; }
  uint8_t GetRequestedEvents() override { return requested_; }
  int EstimateMTU(uint16_t*) override { return -1; }
  int GetOption(int option, int* value) override { return options_.Get(option, value); }
  int SetOption(int option, int value) override { return options_.Set(option, value); }

 protected:
  int Fail(int error) {
    error_ = error;
    return -1;
  }

 private:
  std::atomic<int> error_{0};
  std::atomic<int> state_{kRawClosed};
  std::atomic<uint8_t> requested_{0};
  VirtualOptions options_;
};

class VirtualUdpSocket : public VirtualSocketBase<AsyncUDPAdapter> {
 public:
  explicit VirtualUdpSocket(VirtualSocketServer* server) : server_(server) {}
  ~VirtualUdpSocket() override;

  bool Create() override;
  SocketAddress GetLocalAddress() override;
  SocketAddress GetRemoteAddress() override { return SocketAddress(); }
  int Bind(const SocketAddress& address) override;
  // Not connected: no default destination.
  int Send(const void*, size_t) override { return Fail(ENOTCONN); }
  int SendTo(const void* data, size_t length, const SocketAddress& address) override;
  int Recv(void* buffer, size_t capacity) override;
  // -1 (EWOULDBLOCK) when nothing is waiting; a datagram longer than
  // `capacity` is cut, as over a real socket.
  int RecvFrom(void* buffer, size_t capacity, SocketAddress* address) override;
  int Close() override;

  void OnMessage(Message* msg) override;

  // Server: a datagram arrived; false when the socket is closed.
  bool Arrive(const SocketAddress& from, std::string bytes);

  // Guarded by the server's lock.
  SocketAddress local_;
  bool bound_ = false;

 private:
  VirtualSocketServer* const server_;
  os::PlainMutex inbox_lock_;
  std::deque<std::pair<SocketAddress, std::string>> inbox_ GUARDED_BY(inbox_lock_);
  bool closed_ GUARDED_BY(inbox_lock_) = false;
};

class VirtualTcpSocket : public VirtualSocketBase<AsyncTCPAdapter> {
 public:
  enum class Phase { kIdle, kListening, kConnecting, kConnected, kClosed };

  VirtualTcpSocket(VirtualSocketServer* server, bool listening)
      : listening_(listening), server_(server) {}
  ~VirtualTcpSocket() override;

  bool Create() override;
  SocketAddress GetLocalAddress() override;
  SocketAddress GetRemoteAddress() override;
  int Bind(const SocketAddress& address) override;
  // Starts the connection: 0, then SignalConnectEvent or SignalCloseEvent.
  int Connect(const SocketAddress& address) override;
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const SocketAddress&) override {
    return Send(data, length);
  }
  // Arrived bytes go out with SignalReadEvent; nothing is kept to read.
  int Recv(void*, size_t) override { return Fail(EWOULDBLOCK); }
  int RecvFrom(void*, size_t, SocketAddress*) override { return Fail(EWOULDBLOCK); }
  // Only a socket made for listening listens.
  int Listen(int backlog) override;
  // Accepted sockets come with SignalAcceptEvent.
  int Accept(SocketAddress*) override { return Fail(EWOULDBLOCK); }
  // Once: 1 when this call closed the socket, else 0.
  int Close() override;

  void OnMessage(Message* msg) override;

  // Server: bytes arrived.
  void Arrive(std::string bytes);

  // Guarded by the server's lock.
  SocketAddress local_;
  SocketAddress remote_;
  bool bound_ = false;
  Phase phase_ = Phase::kIdle;
  VirtualTcpSocket* peer_ = nullptr;
  uint64_t last_arrival_ms_ = 0;  // keeps this direction's bytes in order
  const bool listening_;

 private:
  VirtualSocketServer* const server_;
  os::PlainMutex inbox_lock_;
  std::deque<std::string> inbox_ GUARDED_BY(inbox_lock_);
};

}  // namespace network::base
