// A connection links one local port to one remote candidate: it carries the
// channel's datagrams to the remote address, checks the path with an 11-byte
// ping and pong, estimates the round-trip time and tracks whether the path
// is readable and writable.
//
// Ping and pong (little-endian): 0xAB, type (0 ping, 1 pong), uint32 tick
// (the pinger's; copied into the pong), int32 channel id, port kind of the
// sender. Data datagrams starting with 0xAB or 0xCD travel behind an extra
// 0xCD, which the receiver removes.
//
// Threads: OnReadPacket runs on the port's read thread; Ping, UpdateState,
// Send and the getters on the channel's threads. SignalReadPacket fires on
// the read thread, SignalStateChange on whichever thread changed a state;
// neither is emitted with a lock of the connection held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "net/base/Clock.h"
#include "net/base/Sigslot.h"
#include "net/base/Socket.h"
#include "net/base/SocketAddress.h"
#include "net/transport/Candidate.h"

namespace network::transport {

class Port;

constexpr uint8_t kPingMark = 0xAB;
constexpr uint8_t kEscapeMark = 0xCD;
constexpr size_t kPingSize = 11;

enum ReadState : int32_t { kReadable = 0, kUnreadable = 1 };
enum WriteState : int32_t { kWritable = 0, kWriteUnreliable = 1, kWriteTimedOut = 2 };

class Connection {
 public:
  static constexpr int kPingsBeforeUnreliable = 6;
  static constexpr uint32_t kUnreliableAfterMs = 6000;
  static constexpr uint32_t kTimedOutAfterMs = 12000;
  static constexpr uint32_t kUnreadableAfterMs = 30000;

  Connection(Port* port, const Candidate& remote, network::base::Clock* clock);
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a ping with the current tick to the remote address.
  virtual void Ping();
  // The raw send of one datagram; negative on failure, -1 without a port.
  virtual int SendTo(const void* data, size_t length, const network::base::SocketAddress& to) = 0;
  // The raw send of several datagrams, in order; how many went. The default
  // calls SendTo once for each.
  virtual int SendBatchTo(const network::base::OutgoingDatagram* datagrams, int count,
                          const network::base::SocketAddress& to) {
    return network::base::SendOneByOne(*this, datagrams, count, to);
  }
  // Called before every write-state signal.
  virtual void OnWriteStateChanged(int32_t /*state*/) {}

  // Sends a channel datagram (escaped when it starts like a ping or an
  // escape): the socket's result, or -1 when the connection is not writable
  // (the datagram went all the same).
  int Send(const void* data, size_t length);
  // Send for several channel datagrams at once, in order, each escaped as
  // Send would: how many went, or -1 when the connection is not writable.
  int SendBatch(const network::base::OutgoingDatagram* datagrams, int count);
  // Applies the time-outs of the read and write states at `now` (a tick).
  void UpdateState(uint32_t now);
  // A datagram from the remote address.
  void OnReadPacket(const char* data, size_t length, int* pointer);
  // The port's socket has handed up all datagrams of one receive batch
  // (SignalReadBatchEnd, same thread).
  void OnReadBatchEnd() { SignalReadBatchEnd(this); }

  uint32_t GetRtt() const;
  int32_t GetReadState() const;
  int32_t GetWriteState() const;
  bool AddRef();
  // True when this was the last reference: the caller then removes the
  // connection from its port and deletes it.
  bool Release();

  // Sends a ping to `address` without moving there: a pong to it from that
  // address proves the peer really is there (see Port's unknown addresses).
  void ProbeAddress(const network::base::SocketAddress& address);
  // True when `tick` is a probe to `address` not yet answered; forgets it.
  bool TakeProbeAnswer(uint32_t tick, const network::base::SocketAddress& address);

  Port* port() const;
  void DetachPort();
  int32_t port_kind() const;
  Candidate remote() const;
  void SetRemoteAddress(const network::base::SocketAddress& address);
  int32_t channel_id() const;
  void set_channel_id(int32_t id);
  std::vector<uint32_t> UnansweredPings() const;

  qvsigslot::signal4<Connection*, const uint8_t*, uint32_t, int*> SignalReadPacket;
  // The socket's thread, after the datagrams of one receive batch.
  qvsigslot::signal1<Connection*> SignalReadBatchEnd;
  qvsigslot::signal1<Connection*> SignalStateChange;
  qvsigslot::signal1<Connection*> SignalDestroyed;

 protected:
  uint32_t Tick() const { return static_cast<uint32_t>(clock_->NowMs()); }
  std::vector<uint8_t> MakePing(uint8_t type, uint32_t tick) const;

 private:
  void SetWriteState(int32_t state);

  network::base::Clock* const clock_;
  mutable std::mutex lock_;  // everything below
  Port* port_;
  int32_t port_kind_;
  Candidate remote_;
  int32_t channel_id_ = 0;
  uint32_t rtt_;
  int32_t read_state_ = kUnreadable;
  int32_t write_state_ = kWriteUnreliable;
  uint32_t last_ping_sent_ = 0;
  uint32_t last_ping_received_ = 0;
  std::deque<uint32_t> unanswered_;
  int32_t references_ = 1;
  struct Probe {
    uint32_t tick;
    network::base::SocketAddress address;
  };
  std::deque<Probe> probes_;
};

// Sends through the port's own socket to the remote address.
class UDPConnection : public Connection {
 public:
  using Connection::Connection;
  int SendTo(const void* data, size_t length, const network::base::SocketAddress& to) override;
  int SendBatchTo(const network::base::OutgoingDatagram* datagrams, int count,
                  const network::base::SocketAddress& to) override;
};

}  // namespace network::transport
