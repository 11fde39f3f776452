// Packet sockets: what the rest of the system uses to send and receive.
// Made and destroyed by the PhysicalPacketSocketFactory (PacketSocketFactory.h).
//
// Threads: the signals fire on the socket server's poll thread (data,
// connect, close after the peer closed), on a message thread (close after a
// failed connect) or on the caller's thread (SignalClose from Close). Send and
// Close may be called from any thread. Data is emitted in place: a slot that
// keeps bytes copies them before it returns.
//
// Owners: a receiver whose slots run on these threads calls disconnect_all()
// at the start of its own destructor. Sockets are destroyed (DestroySocket)
// before the factory; DestroySocket may be called from inside the socket's
// own signals. Do not destroy a socket while holding a lock its slots take.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "net/base/AsyncAdapters.h"
#include "net/base/Event.h"
#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"
#include "os/Sync.h"

namespace network::base {

// States answered by GetState.
enum PacketSocketState {
  kPacketClosed = 0,
  kPacketBound = 2,
  kPacketConnecting = 3,
  kPacketConnected = 4,
};

// True on a poll thread while it emits the datagrams of one receive batch
// of a UDP socket: that socket's SignalReadBatchEnd follows them on this
// thread.
bool InReceiveBatch();

class AsyncPacketSocket {
 public:
  AsyncPacketSocket() = default;
  virtual ~AsyncPacketSocket() = default;
  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;

  virtual SocketAddress GetLocalAddress() = 0;
  virtual SocketAddress GetRemoteAddress() = 0;
  // TCP: starts the connection (blocks for at most 5 s); UDP: nothing.
  virtual void Connect(const SocketAddress& address) = 0;
  // TCP: as Send; UDP: -1.
  virtual int SendDirect(const void* data, size_t length) = 0;
  // Bytes taken, 0 when writing is blocked (retry later), -1 when not possible.
  virtual int Send(const void* data, size_t length) = 0;
  // TCP: as Send (the address is ignored); UDP: one datagram to `address`.
  virtual int SendTo(const void* data, size_t length, const SocketAddress& address) = 0;
  // UDP: `count` datagrams to `address`, in order, the same bytes on the wire
  // as one SendTo each, in as few system calls as the socket can; answers
  // how many were taken. The default sends them one by one.
  virtual int SendBatchTo(const OutgoingDatagram* datagrams, int count,
                          const SocketAddress& address) {
    return SendOneByOne(*this, datagrams, count, address);
  }
  virtual int Close() = 0;
  virtual int GetError() = 0;
  virtual int GetState() = 0;
  virtual int SetOption(int option, int value) = 0;
  virtual int GetOption(int option, int* value) = 0;

  // UDP: every datagram (the int holds its length); TCP: every chunk of
  // stream data after the server proof (the int is the byte count a slot may
  // lower to what it consumed). Poll thread.
  qvsigslot::signal5<AsyncPacketSocket*, const char*, size_t, const SocketAddress&, int*>
      SignalReadPacket;
  // Not emitted by these sockets.
  qvsigslot::signal2<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
  // TCP, poll thread: the server proof is done; Send works from now on.
  qvsigslot::signal1<AsyncPacketSocket*> SignalConnect;
  // TCP: the connection ended or failed (poll or message thread, once), or
  // Close was called (caller's thread, error 0).
  qvsigslot::signal2<AsyncPacketSocket*, int> SignalClose;
  // Not emitted (no listening sockets).
  qvsigslot::signal3<AsyncPacketSocket*, AsyncPacketSocket*, bool*> SignalNewConnection;
  // Not emitted by these sockets.
  qvsigslot::signal2<AsyncPacketSocket*, bool> SignalReadyToSend;
  // TCP: relays the stream socket's raw data (which the socket layer does
  // not emit).
  qvsigslot::signal2<const char*, int> SignalRawData;

  // UDP, poll thread: the datagrams of one receive call have all been
  // emitted (SignalReadPacket); a receiver may answer them together now.
  // Not emitted when a slot closed the socket during the batch.
  qvsigslot::signal1<AsyncPacketSocket*> SignalReadBatchEnd;

  // True while this thread is inside one of this socket's signals; the
  // factory then defers the deletion of the socket.
  bool IsEmittingOnThisThread() const;

 protected:
  // Marks the current thread as emitting for this socket for one scope.
  class EmitScope {
   public:
    explicit EmitScope(const AsyncPacketSocket* socket);
    ~EmitScope();
    EmitScope(const EmitScope&) = delete;
    EmitScope& operator=(const EmitScope&) = delete;

   private:
    const AsyncPacketSocket* previous_;
  };
};

// A TCP packet socket over a stream socket of the socket server. It does not
// own the stream socket: that one disposes of itself after its close.
class AsyncTCPSocket : public AsyncPacketSocket, public qvsigslot::has_slots<> {
 public:
  explicit AsyncTCPSocket(AsyncTCPAdapter* socket);
  ~AsyncTCPSocket() override;

  SocketAddress GetLocalAddress() override;
  SocketAddress GetRemoteAddress() override;
  void Connect(const SocketAddress& address) override;
  int SendDirect(const void* data, size_t length) override;
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const SocketAddress& address) override;
  // Once: closes the stream socket and emits SignalClose(0); later calls
  // answer 0 and emit nothing.
  int Close() override;
  int GetError() override;
  int GetState() override;
  int SetOption(int option, int value) override;
  int GetOption(int option, int* value) override;

  // Hands this socket's stream socket over to `target` (which is closed
  // first); this socket then counts as closed.
  void ReleaseSocket(AsyncTCPSocket* target);

 private:
  void ConnectHandlers(AsyncTCPAdapter* socket);
  void DisconnectHandlers(AsyncTCPAdapter* socket);
  AsyncTCPAdapter* CurrentSocket();
  // Marks this socket closed once for `socket`; false when it already was.
  bool MarkClosed(AsyncTCPAdapter* socket);
  void OnConnectEvent();
  void OnReadEvent(const char* data, int length, int* consumed);
  void OnRawData(const char* data, int length);
  void OnWriteBlocked(bool blocked);
  void OnCloseEvent(int error);
  void OnAcceptEvent(AsyncTCPAdapter* socket, bool* accepted);

  std::atomic<AsyncTCPAdapter*> socket_;
  std::atomic<bool> closed_{false};
  Event write_gate_{true, true};
  std::recursive_mutex send_lock_;
  std::recursive_mutex close_lock_;
  // Close events running on other threads; the destructor waits for them.
  os::PlainMutex in_close_event_lock_;
  std::condition_variable in_close_event_idle_;
  int in_close_event_ GUARDED_BY(in_close_event_lock_) = 0;
};

// A UDP packet socket: whole datagrams with their sender.
class AsyncUDPSocket : public AsyncPacketSocket, public qvsigslot::has_slots<> {
 public:
  static constexpr size_t kReceiveBufferSize = 65536;
  // Reads per readable event of the poll thread: as many datagrams, or
  // coalesced buffers of up to kMaxCoalescedSegments datagrams each.
  static constexpr int kMaxDatagramsPerEvent = 32;

  explicit AsyncUDPSocket(AsyncUDPAdapter* socket);
  ~AsyncUDPSocket() override;

  bool valid() const { return valid_; }

  SocketAddress GetLocalAddress() override;
  SocketAddress GetRemoteAddress() override;
  void Connect(const SocketAddress&) override {}
  int SendDirect(const void*, size_t) override { return -1; }
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const SocketAddress& address) override;
  int SendBatchTo(const OutgoingDatagram* datagrams, int count,
                  const SocketAddress& address) override;
  // Leaves the poll set; the socket is then forgotten (later calls answer -1).
  int Close() override;
  int GetError() override;
  int GetState() override { return kPacketBound; }
  // kOptReceiveCoalescing: from then on reads split what the kernel
  // coalesced, and a receive batch brings every datagram of its buffers
  // (SignalReadBatchEnd after them all); a socket that cannot coalesce
  // answers -1 and is read as before.
  int SetOption(int option, int value) override;
  int GetOption(int option, int* value) override;

  // Poll thread.
  virtual void OnReadEvent();
  virtual void OnCloseEvent(AsyncUDPAdapter* socket, int error);

 private:
  AsyncUDPAdapter* TakeSocket();
  AsyncUDPAdapter* CurrentSocket();

  // Read once per datagram on the poll thread (a slot may close the socket
  // halfway through a batch), so an atomic rather than a lock round.
  std::atomic<AsyncUDPAdapter*> socket_;
  // Set before the kernel coalesces anything, never cleared: a coalesced
  // buffer read as one datagram would lose its boundaries.
  std::atomic<bool> coalescing_{false};
  bool valid_ = false;
  std::unique_ptr<char[]> buffer_;  // one datagram, when the batch buffer is busy
};

}  // namespace network::base
