// A simulated network for tests: a socket server with the interface of the
// poll server (SocketServer.h) whose sockets never touch the system. Packets
// travel in simulated time: each one is delayed by a delay drawn evenly from
// [min_delay_ms, max_delay_ms] and datagrams are lost with the given
// probability, both drawn from a generator seeded by the test, so one seed
// always gives the same trace. The test moves the clock (ManualClock) and
// calls DeliverDue; nothing happens between two such calls.
//
// Datagram sockets behave like UDP: lost or reordered by the delays, never
// duplicated. Stream sockets behave like TCP: bytes arrive in order and none
// is lost (a segment the model loses arrives one retransmission time later);
// a listening socket accepts (SignalAcceptEvent), the connecting one then
// gets SignalConnectEvent, or SignalCloseEvent(ECONNREFUSED) when nothing
// listens; a Close reaches the peer as SignalCloseEvent(0). Stream sockets
// here know no connection challenge: the peers are the test's own.
//
// Addresses: a socket binds to the address it is given; port 0 takes the
// next free port from 49152, ip 0 means 127.0.0.1. Sending from an unbound
// socket binds it first.
//
// Threads: every signal of these sockets fires on a thread running the
// server's MessageQueue (posted there by DeliverDue). The test that pumps the
// queue itself (Get and Dispatch on its own thread) gets the whole run in
// one order. Sockets may be used from any thread; the server owns them and
// deletes them with itself (Close only takes them off the network).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/base/AsyncAdapters.h"
#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "net/base/SocketServer.h"
#include "os/Sync.h"

namespace network::base {

struct NetworkConditions {
  double loss = 0.0;  // probability that one datagram (stream segment) is lost, 0..1
  uint32_t min_delay_ms = 0;
  uint32_t max_delay_ms = 0;
  uint64_t seed = 1;
};

// One packet as the network saw it, in sending order.
struct PacketRecord {
  uint64_t sent_ms = 0;
  uint64_t arrival_ms = 0;  // when it arrives (or would have, when lost)
  SocketAddress from;
  SocketAddress to;
  size_t size = 0;
  bool lost = false;
  bool stream = false;
  bool operator==(const PacketRecord& other) const = default;
};

class VirtualUdpSocket;
class VirtualTcpSocket;

class VirtualSocketServer : public SocketServer {
 public:
  // The largest datagram, as over IPv4.
  static constexpr size_t kMaxDatagramSize = 65507;
  // The first port handed out for port 0.
  static constexpr uint16_t kFirstEphemeralPort = 49152;
  // What a lost stream segment costs: it arrives this much later (the
  // smallest retransmission time-out of TCP, RFC 6298).
  static constexpr uint32_t kStreamRetransmitMs = 1000;

  // `queue` runs the sockets' signals; `clock` gives the simulated time.
  // Both outlive the server.
  VirtualSocketServer(MessageQueue* queue, Clock* clock, NetworkConditions conditions = {});
  // Deletes every socket made here (after their pending signals).
  ~VirtualSocketServer() override;
  VirtualSocketServer(const VirtualSocketServer&) = delete;
  VirtualSocketServer& operator=(const VirtualSocketServer&) = delete;

  AsyncTCPAdapter* CreateTcpSocket(bool listening) override;
  AsyncUDPAdapter* CreateUdpSocket() override;

  // Applies to packets sent afterwards; restarts the generator from the seed.
  void SetConditions(const NetworkConditions& conditions);
  // Hands every packet whose arrival time has come to its socket, by arrival
  // time and, at equal times, in sending order; answers how many.
  size_t DeliverDue();
  // Arrival time of the next packet still travelling.
  std::optional<uint64_t> NextArrivalMs();
  // Every packet sent so far.
  std::vector<PacketRecord> Trace();

  MessageQueue* queue() const { return queue_; }
  Clock* clock() const { return clock_; }

 private:
  friend class VirtualUdpSocket;
  friend class VirtualTcpSocket;

  enum class Kind {
    kDatagram,
    kStreamOpen,
    kStreamAccepted,
    kStreamRefused,
    kStreamData,
    kStreamClose
  };
  struct InFlight {
    uint64_t arrival_ms;
    uint64_t sequence;
    Kind kind;
    SocketAddress from;
    SocketAddress to;                    // datagrams and stream opens: looked up on arrival
    VirtualTcpSocket* target = nullptr;  // stream: the socket it is for
    VirtualTcpSocket* other = nullptr;   // accepted: the connecting socket's new peer
    std::string bytes;
  };
  struct Later {
    bool operator()(const InFlight& a, const InFlight& b) const {
      return a.arrival_ms != b.arrival_ms ? a.arrival_ms > b.arrival_ms : a.sequence > b.sequence;
    }
  };

  int BindLocked(std::map<SocketAddress, void*>& bound, void* socket, SocketAddress* address)
      REQUIRES(lock_);
  // Binds a socket that sends or listens unbound to 127.0.0.1 and a free port.
  int BindAnyLocked(std::map<SocketAddress, void*>& bound, void* socket, SocketAddress* local,
                    bool* is_bound) REQUIRES(lock_);
  // Draws the fate of one packet and records it; answers its arrival time,
  // nothing when it is lost.
  std::optional<uint64_t> SendLocked(const SocketAddress& from, const SocketAddress& to,
                                     size_t size, bool stream, uint64_t not_before)
      REQUIRES(lock_);
  void ScheduleLocked(InFlight packet) REQUIRES(lock_);

  // For the sockets: 0 or an errno value; the sends a byte count or minus
  // an errno value.
  int BindUdp(VirtualUdpSocket* socket, SocketAddress* address);
  int SendDatagram(VirtualUdpSocket* socket, SocketAddress* local, const void* data, size_t length,
                   const SocketAddress& to);
  void CloseUdp(VirtualUdpSocket* socket);
  int BindTcp(VirtualTcpSocket* socket, SocketAddress* address);
  int Listen(VirtualTcpSocket* socket);
  int Connect(VirtualTcpSocket* socket, const SocketAddress& to);
  int SendStream(VirtualTcpSocket* socket, const void* data, size_t length);
  // False when the socket was closed already.
  bool CloseTcp(VirtualTcpSocket* socket);

  MessageQueue* const queue_;
  Clock* const clock_;

  os::PlainMutex lock_;
  NetworkConditions conditions_ GUARDED_BY(lock_);
  std::mt19937_64 random_ GUARDED_BY(lock_);
  std::vector<InFlight> in_flight_ GUARDED_BY(lock_);  // a heap by Later
  uint64_t sequence_ GUARDED_BY(lock_) = 0;
  uint16_t next_port_ GUARDED_BY(lock_) = kFirstEphemeralPort;
  std::map<SocketAddress, void*> udp_bound_ GUARDED_BY(lock_);  // VirtualUdpSocket*
  // VirtualTcpSocket*, listening or connected
  std::map<SocketAddress, void*> tcp_bound_ GUARDED_BY(lock_);
  std::vector<PacketRecord> trace_ GUARDED_BY(lock_);
  std::vector<std::unique_ptr<VirtualUdpSocket>> udp_sockets_ GUARDED_BY(lock_);
  std::vector<std::unique_ptr<VirtualTcpSocket>> tcp_sockets_ GUARDED_BY(lock_);
};

}  // namespace network::base
