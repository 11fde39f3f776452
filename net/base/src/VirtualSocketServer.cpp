/*
 * Simulates a network in memory: packets wait in a heap ordered by arrival time, with loss and
 * delay drawn from a seeded generator. Sending records a packet in the trace and schedules it, and
 * nothing reaches the receiver until DeliverDue runs with the clock at or past the arrival time.
 * DeliverDue then moves connections on and has the sockets post messages to the queue. One lock
 * guards the heap, the trace, the address maps and the sockets' addresses and phases; methods
 * ending in Locked expect it to be held. The server owns its sockets, accepted ones included.
 */
#include "net/base/VirtualSocketServer.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "VirtualSockets.h"

namespace network::base {

namespace {

constexpr uint32_t kLoopbackIp = 0x7F000001;  // 127.0.0.1, for ip 0

// Both draws are made for every packet, lost or not, so one packet's fate
// never shifts the draws of the next.
bool DrawLost(std::mt19937_64& random, double loss) {
  // The top 53 bits fill a double's precision exactly, so the product stays below 1. A loss of 0
  // therefore loses nothing, and a loss of 1 loses every datagram.
  const double unit = static_cast<double>(random() >> 11) * 0x1.0p-53;  // [0, 1)
  return unit < loss;
}

// Picks a delay from min_ms to max_ms, both included: with 10 and 12 the remainder is taken by 3,
// giving 10, 11 or 12. An empty or reversed range yields min_ms.
uint32_t DrawDelay(std::mt19937_64& random, uint32_t min_ms, uint32_t max_ms) {
  // Drawn before the range check, so a fixed delay uses up as many random numbers as a variable
  // one.
  const uint64_t value = random();
  if (max_ms <= min_ms) return min_ms;
  // The span is computed in 64 bits because the full 32-bit range plus one would wrap to 0 and
  // divide by zero.
  return min_ms + static_cast<uint32_t>(value % (uint64_t{max_ms} - min_ms + 1));
}

}  // namespace

VirtualSocketServer::VirtualSocketServer(MessageQueue* queue, Clock* clock,
                                         NetworkConditions conditions)
    : queue_(queue), clock_(clock), conditions_(conditions), random_(conditions.seed) {}

VirtualSocketServer::~VirtualSocketServer() {
  // No socket's signal may still be due when any of them goes: an accept
  // carries the accepted socket.
  for (auto& socket : udp_sockets_) socket->Shutdown(kHandlerShutdownWaitMs);
  for (auto& socket : tcp_sockets_) socket->Shutdown(kHandlerShutdownWaitMs);
  udp_sockets_.clear();
  tcp_sockets_.clear();
}

AsyncTCPAdapter* VirtualSocketServer::CreateTcpSocket(bool listening) {
  auto socket = std::make_unique<VirtualTcpSocket>(this, listening);
  VirtualTcpSocket* raw = socket.get();
  // Taken only once the socket exists; the lock is needed for the list, which DeliverDue also
  // extends when it accepts a connection.
  os::PlainMutexLock lock(lock_);
  tcp_sockets_.push_back(std::move(socket));
  return raw;
}

AsyncUDPAdapter* VirtualSocketServer::CreateUdpSocket() {
  auto socket = std::make_unique<VirtualUdpSocket>(this);
  VirtualUdpSocket* raw = socket.get();
  os::PlainMutexLock lock(lock_);
  udp_sockets_.push_back(std::move(socket));
  return raw;
}

void VirtualSocketServer::SetConditions(const NetworkConditions& conditions) {
  os::PlainMutexLock lock(lock_);
  conditions_ = conditions;
  // Reseeding restarts the random sequence, so equal conditions followed by equal sends give equal
  // draws. Packets already in flight keep the arrival times they were given.
  random_.seed(conditions.seed);
}

std::optional<uint64_t> VirtualSocketServer::NextArrivalMs() {
  os::PlainMutexLock lock(lock_);
  if (in_flight_.empty()) return std::nullopt;
  // The heap's front is the packet due next, so a caller can move its clock straight to this time
  // and then call DeliverDue.
  return in_flight_.front().arrival_ms;
}

std::vector<PacketRecord> VirtualSocketServer::Trace() {
  os::PlainMutexLock lock(lock_);
  return trace_;
}

// --- Under the lock -------------------------------------------------------------

int VirtualSocketServer::BindLocked(std::map<SocketAddress, void*>& bound, void* socket,
                                    SocketAddress* address) {
  // The chosen ip and port are written back through address, because callers store the result as
  // the socket's local address.
  if (address->ip() == 0) address->SetIP(kLoopbackIp);
  if (address->port() == 0) {
    const uint32_t span = 65536u - kFirstEphemeralPort;
    // Tries each ephemeral port at most once. next_port_ carries on from the previous search and
    // wraps after 65535, so a port just given up is not handed out again at once while others are
    // free. EADDRINUSE here means that the whole range is taken for this ip.
    for (uint32_t tried = 0; tried < span; ++tried) {
      SocketAddress candidate(address->ip(), next_port_);
      next_port_ = next_port_ == 65535 ? kFirstEphemeralPort : next_port_ + 1;
      if (!bound.count(candidate)) {
        *address = candidate;
        bound[candidate] = socket;
        return 0;
      }
    }
    return EADDRINUSE;
  }
  // A port asked for by number is not replaced by another: a clash is the caller's error, and the
  // map keeps its first owner.
  if (bound.count(*address)) return EADDRINUSE;
  bound[*address] = socket;
  return 0;
}

int VirtualSocketServer::BindAnyLocked(std::map<SocketAddress, void*>& bound, void* socket,
                                       SocketAddress* local, bool* is_bound) {
  // An address from an earlier Bind stays. Otherwise the socket gets one now, since a packet needs
  // a sender address that answers can go to.
  if (*is_bound) return 0;
  SocketAddress any;
  // local and is_bound change only after success, so a failed attempt leaves the socket unbound
  // and free to try again.
  if (const int error = BindLocked(bound, socket, &any); error != 0) return error;
  *local = any;
  *is_bound = true;
  return 0;
}

// Decides one packet's fate and records it, lost or not; the caller does the scheduling. Only a
// lost datagram gives nullopt, which is why the stream callers dereference the result unchecked.
// For a stream, loss costs time instead: sent at 1000 with a delay of 30, a lost segment arrives
// at 1030 plus kStreamRetransmitMs.
std::optional<uint64_t> VirtualSocketServer::SendLocked(const SocketAddress& from,
                                                        const SocketAddress& to, size_t size,
                                                        bool stream, uint64_t not_before) {
  PacketRecord record;
  record.sent_ms = clock_->NowMs();
  record.from = from;
  record.to = to;
  record.size = size;
  record.stream = stream;
  record.lost = DrawLost(random_, conditions_.loss);
  record.arrival_ms =
      record.sent_ms + DrawDelay(random_, conditions_.min_delay_ms, conditions_.max_delay_ms);
  // A stream loses nothing: the lost segment is sent again.
  if (stream && record.lost) record.arrival_ms += kStreamRetransmitMs;
  // Holds a segment back until the one before it has arrived. If the previous arrival is 1080 and
  // this draw gives 1040, the result is 1080, so a quick segment cannot overtake a slow one.
  if (stream) record.arrival_ms = std::max(record.arrival_ms, not_before);
  // Recorded after the adjustments, so a stream's trace shows the real arrival time. A lost
  // datagram is recorded as well, with the time it would have arrived.
  trace_.push_back(record);
  if (record.lost && !stream) return std::nullopt;
  return record.arrival_ms;
}

void VirtualSocketServer::ScheduleLocked(InFlight packet) {
  // Segments held back by SendLocked can share an arrival time, and a heap alone keeps no order
  // among equals. The number records the order of scheduling.
  packet.sequence = sequence_++;
  in_flight_.push_back(std::move(packet));
  std::push_heap(in_flight_.begin(), in_flight_.end(), Later());
}

// --- Datagram sockets -------------------------------------------------------------

int VirtualSocketServer::BindUdp(VirtualUdpSocket* socket, SocketAddress* address) {
  os::PlainMutexLock lock(lock_);
  // Also reached after a first send has bound the socket on its own: binding must come before
  // sending.
  if (socket->bound_) return EINVAL;
  const int error = BindLocked(udp_bound_, socket, address);
  if (error != 0) return error;
  socket->local_ = *address;
  socket->bound_ = true;
  return 0;
}

int VirtualSocketServer::SendDatagram(VirtualUdpSocket* socket, SocketAddress* local,
                                      const void* data, size_t length, const SocketAddress& to) {
  // Refused before anything is drawn, bound or traced, so an oversized datagram does not change
  // the fate of later packets.
  if (length > kMaxDatagramSize) return -EMSGSIZE;
  os::PlainMutexLock lock(lock_);
  if (const int error = BindAnyLocked(udp_bound_, socket, &socket->local_, &socket->bound_);
      error != 0) {
    return -error;
  }
  *local = socket->local_;
  const auto arrival = SendLocked(*local, to, length, false, 0);
  if (arrival) {
    InFlight packet;
    packet.arrival_ms = *arrival;
    packet.kind = Kind::kDatagram;
    packet.from = *local;
    packet.to = to;
    packet.bytes.assign(static_cast<const char*>(data), length);
    ScheduleLocked(std::move(packet));
  }
  // A lost datagram also reports its full length: as with UDP, the sender is not told.
  return static_cast<int>(length);
}

void VirtualSocketServer::CloseUdp(VirtualUdpSocket* socket) {
  os::PlainMutexLock lock(lock_);
  if (!socket->bound_) return;
  // Datagrams still in flight to this address are looked up on arrival, so they are dropped unless
  // another socket has bound the address by then.
  udp_bound_.erase(socket->local_);
  socket->bound_ = false;
}

// --- Stream sockets ---------------------------------------------------------------

namespace {

// Needs the server's lock. An accepted socket shares its listener's local address but has bound_
// false, so closing it must not remove the listener's entry; the bound_ test and the owner
// comparison both prevent that.
void UnbindStream(std::map<SocketAddress, void*>& bound, VirtualTcpSocket* socket) {
  if (!socket->bound_) return;
  auto it = bound.find(socket->local_);
  if (it != bound.end() && it->second == socket) bound.erase(it);
  socket->bound_ = false;
}

}  // namespace

int VirtualSocketServer::BindTcp(VirtualTcpSocket* socket, SocketAddress* address) {
  os::PlainMutexLock lock(lock_);
  // The phase is checked too, because a socket that was closed has bound_ false again but must not
  // be reused.
  if (socket->bound_ || socket->phase_ != VirtualTcpSocket::Phase::kIdle) return EINVAL;
  const int error = BindLocked(tcp_bound_, socket, address);
  if (error != 0) return error;
  socket->local_ = *address;
  socket->bound_ = true;
  return 0;
}

int VirtualSocketServer::Listen(VirtualTcpSocket* socket) {
  os::PlainMutexLock lock(lock_);
  if (socket->phase_ != VirtualTcpSocket::Phase::kIdle) return EINVAL;
  // Listening without a Bind gets a free loopback port, which GetLocalAddress then reports.
  if (const int error = BindAnyLocked(tcp_bound_, socket, &socket->local_, &socket->bound_);
      error != 0) {
    return error;
  }
  socket->phase_ = VirtualTcpSocket::Phase::kListening;
  return 0;
}

int VirtualSocketServer::Connect(VirtualTcpSocket* socket, const SocketAddress& to) {
  os::PlainMutexLock lock(lock_);
  if (socket->listening_) return EOPNOTSUPP;
  if (socket->phase_ != VirtualTcpSocket::Phase::kIdle) return EISCONN;
  if (const int error = BindAnyLocked(tcp_bound_, socket, &socket->local_, &socket->bound_);
      error != 0) {
    return error;
  }
  socket->remote_ = to;
  // Set before the open packet is scheduled: DeliverDue accepts an answer only while the client is
  // still connecting.
  socket->phase_ = VirtualTcpSocket::Phase::kConnecting;
  InFlight open;
  open.arrival_ms = *SendLocked(socket->local_, to, 0, true, 0);
  open.kind = Kind::kStreamOpen;
  open.from = socket->local_;
  open.to = to;
  // The answer travels back to this socket by pointer, while the listener is looked up by address
  // on arrival, so it may start listening after Connect was called.
  open.target = socket;
  ScheduleLocked(std::move(open));
  return 0;
}

// Returns the length, or a negated error code that the socket turns into -1 and its stored error.
int VirtualSocketServer::SendStream(VirtualTcpSocket* socket, const void* data, size_t length) {
  os::PlainMutexLock lock(lock_);
  if (socket->phase_ != VirtualTcpSocket::Phase::kConnected || socket->peer_ == nullptr) {
    return -ENOTCONN;
  }
  // An empty send makes no packet, no trace record and no draws.
  if (length == 0) return 0;
  InFlight segment;
  segment.arrival_ms =
      *SendLocked(socket->local_, socket->remote_, length, true, socket->last_arrival_ms_);
  // The next segment, or the close, may not arrive before this one.
  socket->last_arrival_ms_ = segment.arrival_ms;
  segment.kind = Kind::kStreamData;
  segment.target = socket->peer_;
  segment.bytes.assign(static_cast<const char*>(data), length);
  ScheduleLocked(std::move(segment));
  return static_cast<int>(length);
}

// True only for the call that closes the socket; false if it was closed already, also when the
// other end or a refusal did it.
bool VirtualSocketServer::CloseTcp(VirtualTcpSocket* socket) {
  os::PlainMutexLock lock(lock_);
  if (socket->phase_ == VirtualTcpSocket::Phase::kClosed) return false;
  // The close travels like a segment, behind the data already sent, so the peer gets those bytes
  // first. A socket still connecting has no peer to tell; DeliverDue settles that case when the
  // acceptance arrives.
  if (socket->phase_ == VirtualTcpSocket::Phase::kConnected && socket->peer_ != nullptr) {
    InFlight close;
    close.arrival_ms =
        *SendLocked(socket->local_, socket->remote_, 0, true, socket->last_arrival_ms_);
    close.kind = Kind::kStreamClose;
    close.target = socket->peer_;
    ScheduleLocked(std::move(close));
  }
  UnbindStream(tcp_bound_, socket);
  socket->phase_ = VirtualTcpSocket::Phase::kClosed;
  socket->peer_ = nullptr;
  return true;
}

// --- Delivery ---------------------------------------------------------------------

size_t VirtualSocketServer::DeliverDue() {
  using Phase = VirtualTcpSocket::Phase;
  // What the sockets are told runs after the lock is released: their
  // messages go to the queue, another component.
  std::vector<std::function<void()>> arrivals;
  size_t delivered = 0;
  {
    os::PlainMutexLock lock(lock_);
    // Read once for the whole pass. Answers scheduled inside the loop go through the same heap, so
    // with a delay of 0 an open and its acceptance are both handled in one call.
    const uint64_t now = clock_->NowMs();
    while (!in_flight_.empty() && in_flight_.front().arrival_ms <= now) {
      // pop_heap moves the earliest packet to the back, from where it can be moved out and
      // removed.
      std::pop_heap(in_flight_.begin(), in_flight_.end(), Later());
      InFlight packet = std::move(in_flight_.back());
      in_flight_.pop_back();
      // Counts packets taken out of flight, including those that find no receiver.
      ++delivered;
      switch (packet.kind) {
        case Kind::kDatagram: {
          auto it = udp_bound_.find(packet.to);
          if (it == udp_bound_.end()) break;  // nobody listens there: gone
          auto* socket = static_cast<VirtualUdpSocket*>(it->second);
          arrivals.push_back([socket, from = packet.from, bytes = std::move(packet.bytes)] {
            socket->Arrive(from, bytes);
          });
          break;
        }
        case Kind::kStreamOpen: {
          VirtualTcpSocket* client = packet.target;
          auto it = tcp_bound_.find(packet.to);
          auto* listener =
              it == tcp_bound_.end() ? nullptr : static_cast<VirtualTcpSocket*>(it->second);
          InFlight answer;
          answer.target = client;
          // Drawn before the listener is checked, so acceptance and refusal use the same draws and
          // take equally long.
          answer.arrival_ms = *SendLocked(packet.to, packet.from, 0, true, packet.arrival_ms);
          if (listener == nullptr || listener->phase_ != Phase::kListening) {
            answer.kind = Kind::kStreamRefused;
            ScheduleLocked(std::move(answer));
            break;
          }
          // Built here because CreateTcpSocket would take the lock that is already held. bound_
          // stays false, since the address entry belongs to the listener. The accepted end is
          // connected at once and may send before the client has heard.
          auto accepted = std::make_unique<VirtualTcpSocket>(this, false);
          accepted->SetState(kRawConnected);
          accepted->local_ = packet.to;
          accepted->remote_ = packet.from;
          accepted->phase_ = Phase::kConnected;
          accepted->peer_ = client;
          // Its bytes never overtake the news that the connection is open.
          accepted->last_arrival_ms_ = answer.arrival_ms;
          answer.kind = Kind::kStreamAccepted;
          answer.other = accepted.get();
          ScheduleLocked(std::move(answer));
          VirtualTcpSocket* raw = accepted.get();
          tcp_sockets_.push_back(std::move(accepted));
          arrivals.push_back([this, listener, raw] {
            auto* data = new TypedMessageData<VirtualTcpSocket*>(raw);
            // The payload belongs to the message once Post succeeds; if it fails, it has to be
            // freed here.
            if (!listener->Post(queue_, 0, kMsgVirtualAccept, data)) delete data;
          });
          break;
        }
        case Kind::kStreamAccepted: {
          VirtualTcpSocket* client = packet.target;
          // Any other phase means the client gave up before the news came. The accepted end
          // already counts as connected, so it is sent a close, unless it has closed too.
          if (client->phase_ != Phase::kConnecting) {
            // Closed while connecting: the accepted end learns it.
            if (packet.other->phase_ == Phase::kConnected) {
              InFlight close;
              close.arrival_ms = *SendLocked(client->local_, client->remote_, 0, true, now);
              close.kind = Kind::kStreamClose;
              close.target = packet.other;
              ScheduleLocked(std::move(close));
            }
            break;
          }
          client->phase_ = Phase::kConnected;
          client->peer_ = packet.other;
          client->last_arrival_ms_ = packet.arrival_ms;
          arrivals.push_back([this, client] { client->Post(queue_, 0, kMsgVirtualConnect); });
          break;
        }
        case Kind::kStreamRefused:
        case Kind::kStreamClose: {
          VirtualTcpSocket* socket = packet.target;
          const Phase expected =
              packet.kind == Kind::kStreamRefused ? Phase::kConnecting : Phase::kConnected;
          // A refusal counts only while connecting and a close only while connected. Anything else
          // is out of date, for instance when both ends closed at the same time, and is dropped so
          // the socket is not told twice.
          if (socket->phase_ != expected) break;
          // The phase changes now, before the queue handles the message, so a send in between
          // already fails with ENOTCONN.
          socket->phase_ = Phase::kClosed;
          socket->peer_ = nullptr;
          UnbindStream(tcp_bound_, socket);
          // Error 0 tells the handler that the other end closed in the ordinary way.
          const int error = packet.kind == Kind::kStreamRefused ? ECONNREFUSED : 0;
          arrivals.push_back([this, socket, error] {
            auto* data = new TypedMessageData<int>(error);
            if (!socket->Post(queue_, 0, kMsgVirtualClose, data)) delete data;
          });
          break;
        }
        case Kind::kStreamData: {
          VirtualTcpSocket* socket = packet.target;
          if (socket->phase_ != Phase::kConnected) break;  // closed meanwhile
          arrivals.push_back([socket, bytes = std::move(packet.bytes)]() mutable {
            socket->Arrive(std::move(bytes));
          });
          break;
        }
      }
    }
  }
  // Runs in arrival order, which keeps a stream's bytes in sequence and its close behind them.
  for (auto& arrive : arrivals) arrive();
  return delivered;
}

}  // namespace network::base
