// The socket interface and its APR implementation. Answers follow the
// socket convention: a byte count, 0 or -1.
#pragma once

#include <apr_network_io.h>
#include <apr_pools.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "net/base/SocketAddress.h"

namespace network::base {

enum SocketKind { kSocketTcp = 1, kSocketUdp = 2 };
// Raw states of a socket.
enum SocketRawState { kRawClosed = 1, kRawConnecting = 2, kRawConnected = 3 };
// Requested-event bits, kept for the socket's owner.
enum SocketEventBits : uint8_t {
  kEventRead = 1,
  kEventWrite = 2,
  kEventConnect = 4,
  kEventClose = 8,
  kEventAccept = 16,
};
// Options of SetOption and GetOption. kOptReceiveCoalescing (UDP): the
// kernel may hand runs of equal-size datagrams from one sender up as one
// buffer (UDP_GRO); only RecvCoalesced splits them again, so a socket with it
// is read with RecvCoalesced alone.
enum SocketOption {
  kOptRecvBuffer = 1,
  kOptSendBuffer = 2,
  kOptNoDelay = 3,
  kOptReceiveCoalescing = 4,
};
// The most datagrams one coalesced buffer holds (the kernel's bound on the
// segments of one offload send, which loopback hands over whole), and the
// slot it needs (the largest IP datagram).
constexpr int kMaxCoalescedSegments = 128;
constexpr size_t kCoalescedSlotSize = 65536;

// One datagram of a batch receive: its bytes (inside the caller's buffer),
// their count and the sender.
struct ReceivedDatagram {
  char* data = nullptr;
  size_t length = 0;
  SocketAddress sender;
};

// RecvBatch through one RecvFrom per datagram, for receivers without a
// batch call of their own.
template <class Receiver>
int ReceiveOneByOne(Receiver& receiver, char* buffer, size_t slot_size, ReceivedDatagram* out,
                    int count) {
  int taken = 0;
  for (; taken < count; ++taken) {
    char* slot = buffer + static_cast<size_t>(taken) * slot_size;
    const int received = receiver.RecvFrom(slot, slot_size, &out[taken].sender);
    if (received < 0) return taken > 0 ? taken : -1;
    out[taken].data = slot;
    out[taken].length = static_cast<size_t>(received);
  }
  return taken;
}

// One datagram of a batch send: its bytes, borrowed for the call.
struct OutgoingDatagram {
  const void* data = nullptr;
  size_t length = 0;
};

// SendBatchTo through one SendTo per datagram, for senders without a batch
// call of their own. A datagram the system refuses is dropped and the next
// one still goes, as when each is sent on its own.
template <class Sender>
int SendOneByOne(Sender& sender, const OutgoingDatagram* datagrams, int count,
                 const SocketAddress& to) {
  int sent = 0;
  for (int i = 0; i < count; ++i)
    if (sender.SendTo(datagrams[i].data, datagrams[i].length, to) >= 0) ++sent;
  return sent;
}

class Socket {
 public:
  virtual ~Socket() = default;
  virtual bool Create(int kind) = 0;
  virtual SocketAddress GetLocalAddress() = 0;
  virtual SocketAddress GetRemoteAddress() = 0;
  virtual int Bind(const SocketAddress& address) = 0;
  virtual int Listen(int backlog) = 0;
  virtual int Accept(SocketAddress* address) = 0;
  virtual int Connect(const SocketAddress& address) = 0;
  virtual int Send(const void* data, size_t length) = 0;
  virtual int SendTo(const void* data, size_t length, const SocketAddress& address) = 0;
  // Sends `count` datagrams to `to`, in order, each exactly as SendTo would
  // (the same bytes on the wire); answers how many the system took. The
  // default calls SendTo once per datagram.
  virtual int SendBatchTo(const OutgoingDatagram* datagrams, int count, const SocketAddress& to) {
    return SendOneByOne(*this, datagrams, count, to);
  }
  virtual int Recv(void* buffer, size_t capacity) = 0;
  virtual int RecvFrom(void* buffer, size_t capacity, SocketAddress* address) = 0;
  // Takes up to `count` datagrams that are already waiting, without waiting,
  // the i-th into the `slot_size` bytes at buffer + i * slot_size. The number
  // taken; 0 or -1 when none was (-1: the receive failed, or a receiver that
  // cannot tell). The default calls RecvFrom once per datagram.
  virtual int RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out, int count) {
    return ReceiveOneByOne(*this, buffer, slot_size, out, count);
  }
  // As RecvBatch, for a socket with kOptReceiveCoalescing: up to `slots`
  // reads, the i-th into the slot at buffer + i * slot_size, each split into
  // the datagrams the kernel coalesced into it, in order and with their own
  // lengths; at most `capacity` datagrams in `out`, the number taken. A
  // socket that coalesces nothing answers as RecvBatch of
  // min(slots, capacity). The default is that.
  virtual int RecvCoalesced(char* buffer, size_t slot_size, int slots, ReceivedDatagram* out,
                            int capacity) {
    return RecvBatch(buffer, slot_size, out, slots < capacity ? slots : capacity);
  }
  virtual int Close() = 0;
  virtual int GetError() = 0;
  virtual void SetError(int error) = 0;
  virtual int GetState() = 0;
  virtual void SetState(int state) = 0;
  virtual int GetDescriptor() = 0;
  virtual void SetRequestedEvents(uint8_t events) = 0;
  virtual uint8_t GetRequestedEvents() = 0;
  virtual int SetOption(int option, int value) = 0;
  virtual int GetOption(int option, int* value) = 0;
  virtual int EstimateMTU(uint16_t* mtu) = 0;
};

// One APR socket. TCP sockets block for at most 5 s in connect, send and
// receive; UDP sockets never block. Any thread may use it; Close waits for
// an operation that is using the descriptor on another thread.
class APRSocket : public Socket {
 public:
  APRSocket() = default;
  ~APRSocket() override;

  bool Create(int kind) override;
  SocketAddress GetLocalAddress() override;
  SocketAddress GetRemoteAddress() override;
  int Bind(const SocketAddress& address) override;
  int Listen(int backlog) override;
  int Accept(SocketAddress* address) override;
  int Connect(const SocketAddress& address) override;
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const SocketAddress& address) override;
  // UDP: runs of equally sized datagrams go as one segmentation-offload send
  // (UDP_SEGMENT: the kernel cuts the run into the same datagrams), the rest
  // in one sendmmsg call; a socket whose path refuses the offload falls back
  // to sendmmsg for good.
  int SendBatchTo(const OutgoingDatagram* datagrams, int count, const SocketAddress& to) override;
  // TCP: 0 when the peer closed the stream.
  int Recv(void* buffer, size_t capacity) override;
  int RecvFrom(void* buffer, size_t capacity, SocketAddress* address) override;
  // UDP: one recvmmsg call under one hold of the descriptor lock.
  int RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out, int count) override;
  // UDP: one recvmmsg call that also takes each read's coalescing size.
  // Reads as many slots as `capacity` holds whole coalesced buffers
  // (kMaxCoalescedSegments each); -1 when that is none, or the slots are
  // smaller than kCoalescedSlotSize (a buffer cut short would lose
  // datagrams), the socket's data untouched.
  int RecvCoalesced(char* buffer, size_t slot_size, int slots, ReceivedDatagram* out,
                    int capacity) override;
  int Close() override;
  int GetError() override { return error_; }
  void SetError(int error) override { error_ = error; }
  int GetState() override { return state_; }
  void SetState(int state) override { state_ = state; }
  int GetDescriptor() override { return -1; }
  void SetRequestedEvents(uint8_t events) override { requested_ = events; }
  uint8_t GetRequestedEvents() override { return requested_; }
  int SetOption(int option, int value) override;
  int GetOption(int option, int* value) override;
  int EstimateMTU(uint16_t*) override { return -1; }

  bool AcceptApr(apr_socket_t** accepted, apr_pool_t* pool);
  // The APR socket, for the poll set; none before Create or after Close.
  apr_socket_t* apr_socket() const { return socket_; }
  int kind() const { return kind_; }

 private:
  void CloseLocked();

  std::shared_mutex descriptor_lock_;  // shared: operations; exclusive: create and close
  apr_socket_t* socket_ = nullptr;
  apr_pool_t* pool_ = nullptr;
  int kind_ = 0;
  std::atomic<int> error_{0};
  std::atomic<int> state_{kRawClosed};
  std::atomic<uint8_t> requested_{0};
  std::atomic<bool> segmentation_offload_{true};
};

}  // namespace network::base
