// Sockets with signals: AsyncTCPAdapter (a stream socket) and
// AsyncUDPAdapter (a datagram socket), each owning one APRSocket and
// forwarding every operation to it. The dispatchers of SocketServer.h derive
// from them and emit the signals on the socket server's poll thread.
#pragma once

#include <mutex>

#include "net/base/Sigslot.h"
#include "net/base/Socket.h"

namespace network::base {

class AsyncTCPAdapter {
 public:
  AsyncTCPAdapter() = default;
  // Closes the socket again under both locks before the signals go.
  virtual ~AsyncTCPAdapter();
  AsyncTCPAdapter(const AsyncTCPAdapter&) = delete;
  AsyncTCPAdapter& operator=(const AsyncTCPAdapter&) = delete;

  virtual bool Create() { return socket_.Create(kSocketTcp); }
  virtual SocketAddress GetLocalAddress() { return socket_.GetLocalAddress(); }
  virtual SocketAddress GetRemoteAddress() { return socket_.GetRemoteAddress(); }
  virtual int Bind(const SocketAddress& address) { return socket_.Bind(address); }
  virtual int Connect(const SocketAddress& address) { return socket_.Connect(address); }
  virtual int Send(const void* data, size_t length) { return socket_.Send(data, length); }
  virtual int SendTo(const void* data, size_t length, const SocketAddress& address) {
    return socket_.SendTo(data, length, address);
  }
  virtual int Recv(void* buffer, size_t capacity) { return socket_.Recv(buffer, capacity); }
  virtual int RecvFrom(void* buffer, size_t capacity, SocketAddress* address) {
    return socket_.RecvFrom(buffer, capacity, address);
  }
  virtual int Listen(int backlog) { return socket_.Listen(backlog); }
  virtual int Accept(SocketAddress* address) { return socket_.Accept(address); }
  virtual int Close() { return socket_.Close(); }
  virtual int GetError() { return socket_.GetError(); }
  virtual void SetError(int error) { socket_.SetError(error); }
  virtual int GetState() { return socket_.GetState(); }
  virtual void SetState(int state) { socket_.SetState(state); }
  virtual int GetDescriptor() { return socket_.GetDescriptor(); }
  virtual void SetRequestedEvents(uint8_t events) { socket_.SetRequestedEvents(events); }
  virtual uint8_t GetRequestedEvents() { return socket_.GetRequestedEvents(); }
  virtual int EstimateMTU(uint16_t* mtu) { return socket_.EstimateMTU(mtu); }
  virtual int GetOption(int option, int* value) { return socket_.GetOption(option, value); }
  virtual int SetOption(int option, int value) { return socket_.SetOption(option, value); }

  // Held while the close event is emitted; a packet socket takes it to close.
  std::recursive_mutex& adapter_lock() { return adapter_lock_; }

  // Not emitted by this layer.
  qvsigslot::signal2<const char*, int> SignalRawData;
  // Not emitted by this layer: true when writing would block, false when it
  // can write again.
  qvsigslot::signal1<bool> SignalWriteBlocked;
  // Poll thread: the server's challenge has been answered.
  qvsigslot::signal0<> SignalConnectEvent;
  // Not emitted by this layer (no listening sockets).
  qvsigslot::signal2<AsyncTCPAdapter*, bool*> SignalAcceptEvent;
  // Poll thread: stream data after the challenge (bytes, length, in: the
  // length, out: the bytes the slots consumed).
  qvsigslot::signal3<const char*, int, int*> SignalReadEvent;
  // Poll thread (peer closed, failed answer) or a message thread (failed
  // connect), under the adapter lock.
  qvsigslot::signal1<int> SignalCloseEvent;

 protected:
  APRSocket socket_;
  std::recursive_mutex adapter_lock_;
  std::recursive_mutex destroy_lock_;
};

class AsyncUDPAdapter : public qvsigslot::has_slots<> {
 public:
  AsyncUDPAdapter() = default;
  ~AsyncUDPAdapter() override = default;

  virtual bool Create() { return socket_.Create(kSocketUdp); }
  virtual SocketAddress GetLocalAddress() { return socket_.GetLocalAddress(); }
  virtual SocketAddress GetRemoteAddress() { return socket_.GetRemoteAddress(); }
  virtual int Bind(const SocketAddress& address) { return socket_.Bind(address); }
  virtual int Send(const void* data, size_t length) { return socket_.Send(data, length); }
  virtual int SendTo(const void* data, size_t length, const SocketAddress& address) {
    return socket_.SendTo(data, length, address);
  }
  // Socket::SendBatchTo's contract; this one goes through SendTo, so an
  // adapter that overrides only SendTo stays correct.
  virtual int SendBatchTo(const OutgoingDatagram* datagrams, int count, const SocketAddress& to) {
    return SendOneByOne(*this, datagrams, count, to);
  }
  virtual int Recv(void* buffer, size_t capacity) { return socket_.Recv(buffer, capacity); }
  virtual int RecvFrom(void* buffer, size_t capacity, SocketAddress* address) {
    return socket_.RecvFrom(buffer, capacity, address);
  }
  // Socket::RecvBatch's contract; this one goes through RecvFrom, so an
  // adapter that overrides only RecvFrom stays correct.
  virtual int RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out, int count) {
    return ReceiveOneByOne(*this, buffer, slot_size, out, count);
  }
  // Socket::RecvCoalesced's contract; this one is RecvBatch (an adapter
  // whose socket cannot coalesce refuses kOptReceiveCoalescing).
  virtual int RecvCoalesced(char* buffer, size_t slot_size, int slots, ReceivedDatagram* out,
                            int capacity) {
    return RecvBatch(buffer, slot_size, out, slots < capacity ? slots : capacity);
  }
  virtual int Close() { return socket_.Close(); }
  virtual int GetError() { return socket_.GetError(); }
  virtual void SetError(int error) { socket_.SetError(error); }
  virtual int GetState() { return socket_.GetState(); }
  virtual void SetState(int state) { socket_.SetState(state); }
  virtual int GetDescriptor() { return socket_.GetDescriptor(); }
  virtual void SetRequestedEvents(uint8_t events) { socket_.SetRequestedEvents(events); }
  virtual uint8_t GetRequestedEvents() { return socket_.GetRequestedEvents(); }
  virtual int EstimateMTU(uint16_t* mtu) { return socket_.EstimateMTU(mtu); }
  virtual int GetOption(int option, int* value) { return socket_.GetOption(option, value); }
  virtual int SetOption(int option, int value) { return socket_.SetOption(option, value); }

  // Poll thread: a datagram is waiting.
  qvsigslot::signal0<> SignalReadEvent;
  // Not emitted by this layer.
  qvsigslot::signal2<AsyncUDPAdapter*, int> SignalCloseEvent;

 protected:
  APRSocket socket_;
};

}  // namespace network::base
