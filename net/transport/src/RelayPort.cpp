/*
 * Reaches peers through a relay server. Requests and answers for an allocation use one socket; the
 * other carries the data, each datagram headed by a record with the peer's address. PrepareAddress
 * sends a request, OnAllocationPacket queues the answers, and AllocationStep takes one and signals
 * the candidate. KeepAlive then runs until too many go unanswered, when it drops the addresses and
 * allocates again.
 */
#include "net/transport/RelayPort.h"

#include <cstring>

namespace network::transport {

using network::base::SocketAddress;

// Writes the ip to bytes 0 to 3 and the port to bytes 4 and 5, low byte first, and zeroes the
// rest. Port 8080 (0x1F90) becomes 90 1F.
void PutRelayRecord(uint8_t* out, const SocketAddress& address) {
  std::memset(out, 0, kRelayRecordSize);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(address.ip() >> (8 * i));
  out[4] = static_cast<uint8_t>(address.port());
  out[5] = static_cast<uint8_t>(address.port() >> 8);
}

SocketAddress ReadRelayRecord(const uint8_t* in) {
  const uint32_t ip =
      uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
  return SocketAddress(ip, static_cast<uint16_t>(in[4] | (in[5] << 8)));
}

namespace {
// Both parts must be zero, the mark used here for an address not yet known.
bool IsZero(const SocketAddress& address) { return address.ip() == 0 && address.port() == 0; }
}  // namespace

RelayPort::RelayPort(std::unique_ptr<network::base::AsyncPacketSocket> allocation_socket,
                     std::unique_ptr<network::base::AsyncPacketSocket> data_socket,
                     const SocketAddress& relay_server, Scheduler* scheduler)
    : Port(kPortRelay, std::move(data_socket), scheduler->clock()),
      allocation_socket_(std::move(allocation_socket)),
      relay_server_(relay_server),
      scheduler_(scheduler) {
  // The base owns the data socket, so this is its local address. What peers can reach is
  // relay_candidate_, which has no address until the relay answers.
  SetCandidate({socket()->GetLocalAddress(), kProtocolUdp, kPortRelay});
  relay_candidate_.kind = kPortRelay;
  allocation_socket_->SignalReadPacket.connect(this, &RelayPort::OnAllocationPacket);
}

RelayPort::~RelayPort() {
  // Not left to the base destructor: by then the RelayPort members that OnReadPacket uses would be
  // gone.
  StopReading();
  scheduler_->ClearAll(this);
  Shutdown(network::base::kHandlerShutdownWaitMs);
  allocation_socket_->SignalReadPacket.disconnect(this);
}

SocketAddress RelayPort::relay_data_address() {
  std::lock_guard<std::mutex> hold(lock_);
  return relay_data_;
}

Candidate RelayPort::relay_candidate() {
  std::lock_guard<std::mutex> hold(lock_);
  return relay_candidate_;
}

void RelayPort::SendAllocationRequest() {
  uint8_t request[kRelayRequestSize] = {};
  allocation_socket_->SendTo(request, sizeof request, relay_server_);
}

void RelayPort::PrepareAddress() {
  Candidate known;
  {
    std::lock_guard<std::mutex> hold(lock_);
    known = relay_candidate_;
    // Starting the interval afresh lets a port whose retries had run out try again.
    if (IsZero(known.address)) retry_interval_ms_ = kRetryStepMs;
  }
  if (!IsZero(known.address)) {
    SignalCandidateReady(this, known);
    return;
  }
  SendAllocationRequest();
  scheduler_->Post(this, kMsgAllocationStep, 0);
}

void RelayPort::OnMessage(network::base::Message* msg) {
  if (msg->message_id == kMsgAllocationStep) AllocationStep();
  if (msg->message_id == kMsgKeepAlive) KeepAlive();
}

void RelayPort::AllocationStep() {
  bool allocated = false, known = false;
  int retry = 0;
  Candidate candidate;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The wait grows by one kRetryStepMs per pass (one step, then two, then three); at the limit
    // the retries end until PrepareAddress is called again.
    if (retry_interval_ms_ >= kRetryLimitMs) return;
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      // An answer whose third address is incomplete is the one for this port: data is where the
      // port sends, relayed is what peers are told.
      if (it->third.ip() == 0 || it->third.port() == 0) {
        relay_data_ = it->data;
        relay_candidate_ = {it->relayed, kProtocolUdp, kPortRelay};
        candidate = relay_candidate_;
        answers_.erase(it);
        allocated = true;
        break;
      }
    }
    known = !IsZero(relay_candidate_.address);
    retry = retry_interval_ms_;
    retry_interval_ms_ += kRetryStepMs;
  }
  if (allocated) {
    // Signalled without lock_, which a listener calling relay_candidate() would need.
    SignalCandidateReady(this, candidate);
    scheduler_->Post(this, kMsgKeepAlive, 0);
    return;
  }
  // Ends a second chain of steps, left by a repeated PrepareAddress, once the first has its
  // allocation.
  if (known) return;
  SendAllocationRequest();
  scheduler_->Post(this, kMsgAllocationStep, retry);
}

void RelayPort::KeepAlive() {
  SocketAddress relay_data;
  bool reallocate = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The counter grows with each send and OnReadPacket zeroes it on an answer. With a limit of 3,
    // sends happen at counts 0 to 3, so four go unanswered before the next call allocates again.
    if (missed_keep_alives_ <= kMaxMissedKeepAlives) {
      ++missed_keep_alives_;
      relay_data = relay_data_;
    } else {
      missed_keep_alives_ = 0;
      // While this is zero, Serves refuses new remotes, OnReadPacket drops what comes in, and
      // OnAllocationPacket accepts a fresh answer.
      relay_data_ = SocketAddress();
      relay_candidate_.address = SocketAddress();
      retry_interval_ms_ = kRetryStepMs;
      reallocate = true;
    }
  }
  if (reallocate) {
    SendAllocationRequest();
    scheduler_->Post(this, kMsgAllocationStep, 0);
    return;
  }
  uint8_t keep_alive[kRelayRecordSize] = {};
  socket()->SendTo(keep_alive, sizeof keep_alive, relay_data);
  scheduler_->Post(this, kMsgKeepAlive, kKeepAliveMs);
}

void RelayPort::OnAllocationPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                                   const SocketAddress& from, int*) {
  if (from != relay_server_ || size < kRelayAnswerMinimum || data[0] != 1) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  // The third record may be cut after its port in a 55-byte answer.
  uint8_t third[kRelayRecordSize] = {};
  // The records start at bytes 1, 25 and 49. Bytes cut from the third stay zero, and the size
  // check above keeps size - 49 from wrapping.
  std::memcpy(third, bytes + 49, std::min(size - 49, kRelayRecordSize));
  const Answer answer{ReadRelayRecord(bytes + 1), ReadRelayRecord(bytes + 25),
                      ReadRelayRecord(third)};
  // Called before lock_ is taken, as it takes that lock itself.
  if (HasConnectionTo(answer.data)) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (!IsZero(relay_data_) && IsZero(answer.third)) return;  // a late or repeated answer
  // Requests are repeated, so answers may be too; one per third address is queued.
  for (const Answer& queued : answers_)
    if (queued.third == answer.third) return;
  answers_.push_back(answer);
}

void RelayPort::OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                             const SocketAddress& from, int* pointer) {
  // Only the relay speaks on the data socket: anyone else could otherwise
  // pose as any peer by writing its address into the head.
  if (size < kRelayRecordSize || IsZero(from) || from != relay_data_address()) return;
  const SocketAddress peer = ReadRelayRecord(reinterpret_cast<const uint8_t*>(data));
  // A record with no peer is the relay's reply to a keep-alive, not data.
  if (IsZero(peer)) {
    std::lock_guard<std::mutex> hold(lock_);
    missed_keep_alives_ = 0;
    return;
  }
  // Dispatched under the peer's address instead of the relay's, so connections are listed by peer
  // just as on a direct port.
  Port::Dispatch(data + kRelayRecordSize, size - kRelayRecordSize, peer, pointer);
}

// Refuses every remote until the relay has given a data address, and refuses kPortUdp remotes even
// then.
bool RelayPort::Serves(const Candidate& remote) const {
  std::lock_guard<std::mutex> hold(lock_);
  return remote.protocol == kProtocolUdp && !IsZero(relay_data_) &&
         (remote.kind == kPortStun || remote.kind == kPortUpnp || remote.kind == kPortRelay);
}

Connection* RelayPort::MakeConnection(const Candidate& remote) {
  return new RelayUDPConnection(this, remote, clock());
}

int RelayPort::SendRelayed(const void* data, size_t length, const SocketAddress& to) {
  return SendFromSocket(data, length, to);
}

RelayUDPConnection::RelayUDPConnection(RelayPort* port, const Candidate& remote,
                                       network::base::Clock* clock)
    : UDPConnection(port, remote, clock), relay_data_(port->relay_data_address()) {}

// The peer's address goes into the record ahead of the payload, while the datagram itself is sent
// to the relay. Returns -1 once the port is gone.
int RelayUDPConnection::SendTo(const void* data, size_t length, const SocketAddress& to) {
  auto* relay = static_cast<RelayPort*>(port());
  if (!relay) return -1;
  std::vector<uint8_t> datagram(kRelayRecordSize + length);
  PutRelayRecord(datagram.data(), to);
  if (length) std::memcpy(datagram.data() + kRelayRecordSize, data, length);
  return relay->SendRelayed(datagram.data(), datagram.size(), relay_data_);
}

}  // namespace network::transport
