/*
 * Keeps the state of one path from a local port to a remote address and frames what is sent over
 * it. Pings carry a tick that the peer echoes: answers give the round trip and make the path
 * writable, while unanswered pings let UpdateState lower it to unreliable and then timed out.
 * Payload that would look like a ping is escaped on sending and restored in OnReadPacket. lock_
 * guards the changing state and is released before a send or a signal, because listeners read that
 * state back through locking getters.
 */
#include "net/transport/Connection.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "net/transport/Port.h"

namespace network::transport {
namespace {

// Probes kept per connection: a peer spraying pings from many addresses
// cannot make it remember more.
constexpr size_t kMaxProbes = 4;

}  // namespace

// The starting round trip grows with the port kind, so an unmeasured path of a higher kind ranks
// as slower: kind 0 starts at 1000, kind 2 at 3000.
Connection::Connection(Port* port, const Candidate& remote, network::base::Clock* clock)
    : clock_(clock),
      port_(port),
      port_kind_(port ? port->kind() : kPortNone),
      remote_(remote),
      rtt_(1000u * static_cast<uint32_t>(port_kind_) + 1000u) {}

Connection::~Connection() = default;

// Bytes 2 to 5 hold the tick, 6 to 9 the channel id, both little-endian, and 10 the port kind,
// which is 0 after DetachPort. Type 0 asks and 1 answers. Callers must have released lock_, as it
// is taken here.
std::vector<uint8_t> Connection::MakePing(uint8_t type, uint32_t tick) const {
  std::vector<uint8_t> ping(kPingSize);
  ping[0] = kPingMark;
  ping[1] = type;
  PutLe32(ping.data() + 2, tick);
  std::lock_guard<std::mutex> hold(lock_);
  PutLe32(ping.data() + 6, static_cast<uint32_t>(channel_id_));
  ping[10] = static_cast<uint8_t>(port_ ? port_kind_ : 0);
  return ping;
}

void Connection::Ping() {
  const uint32_t tick = Tick();
  network::base::SocketAddress to;
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_ping_sent_ = tick;
    // Recorded before the send: an answer clears the list, and an entry added after a quick answer
    // would wrongly count as unanswered.
    unanswered_.push_back(tick);
    to = remote_.address;
  }
  const auto ping = MakePing(0, tick);
  SendTo(ping.data(), ping.size(), to);
}

// Leaves unanswered_ alone, so a probe that gets no answer cannot lower the write state. When the
// list is full the oldest probe is forgotten, and a late answer to it no longer matches.
void Connection::ProbeAddress(const network::base::SocketAddress& address) {
  const uint32_t tick = Tick();
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Probe& probe : probes_)
      if (probe.address == address && tick - probe.tick < 1000) return;  // one a second
    if (probes_.size() >= kMaxProbes) probes_.pop_front();
    probes_.push_back({tick, address});
  }
  const auto ping = MakePing(0, tick);
  SendTo(ping.data(), ping.size(), address);
}

// Tick and address must both match, and the entry is erased, so one probe accepts one answer.
bool Connection::TakeProbeAnswer(uint32_t tick, const network::base::SocketAddress& address) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = probes_.begin(); it != probes_.end(); ++it) {
    if (it->tick == tick && it->address == address) {
      probes_.erase(it);
      return true;
    }
  }
  return false;
}

// A first byte of kEscapeMark needs the escape too, or the receiver would strip a real byte. A
// 20-byte payload starting with either mark leaves as 21 bytes. The packet is sent in every write
// state, but the socket's result is returned only when writable, and -1 otherwise.
int Connection::Send(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  network::base::SocketAddress to;
  bool writable;
  {
    std::lock_guard<std::mutex> hold(lock_);
    to = remote_.address;
    writable = write_state_ == kWritable;
  }
  int sent;
  if (length > 0 && (bytes[0] == kPingMark || bytes[0] == kEscapeMark)) {
    std::vector<uint8_t> escaped(length + 1);
    escaped[0] = kEscapeMark;
    std::memcpy(escaped.data() + 1, bytes, length);
    sent = SendTo(escaped.data(), escaped.size(), to);
  } else {
    sent = SendTo(data, length, to);
  }
  return writable ? sent : -1;
}

int Connection::SendBatch(const network::base::OutgoingDatagram* datagrams, int count) {
  network::base::SocketAddress to;
  bool writable;
  {
    std::lock_guard<std::mutex> hold(lock_);
    to = remote_.address;
    writable = write_state_ == kWritable;
  }
  auto needs_escape = [](const network::base::OutgoingDatagram& d) {
    const auto* bytes = static_cast<const uint8_t*>(d.data);
    return d.length > 0 && (bytes[0] == kPingMark || bytes[0] == kEscapeMark);
  };
  int sent;
  // Without a marked first byte the run goes out uncopied. Otherwise only the datagrams that need
  // it are copied, and escaped must outlive SendBatchTo because batch merely points into it.
  if (std::none_of(datagrams, datagrams + count, needs_escape)) {
    sent = SendBatchTo(datagrams, count, to);
  } else {
    std::vector<std::vector<uint8_t>> escaped(static_cast<size_t>(count));
    std::vector<network::base::OutgoingDatagram> batch(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      batch[i] = datagrams[i];
      if (!needs_escape(datagrams[i])) continue;
      auto& copy = escaped[i];
      copy.resize(datagrams[i].length + 1);
      copy[0] = kEscapeMark;
      std::memcpy(copy.data() + 1, datagrams[i].data, datagrams[i].length);
      batch[i] = {copy.data(), copy.size()};
    }
    sent = SendBatchTo(batch.data(), count, to);
  }
  return writable ? sent : -1;
}

// An unchanged state raises nothing, so repeated answers on a writable path cause no new sorts.
void Connection::SetWriteState(int32_t state) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (write_state_ == state) return;
    write_state_ = state;
  }
  OnWriteStateChanged(state);
  SignalStateChange(this);
}

void Connection::OnReadPacket(const char* data, size_t length, int* pointer) {
  if (length == 0) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (bytes[0] != kPingMark) {
    if (bytes[0] == kEscapeMark) {
      ++bytes;
      --length;
    }
    SignalReadPacket(this, bytes, static_cast<uint32_t>(length), pointer);
    return;
  }
  if (length < 2) return;
  const uint8_t type = bytes[1];
  if (type == 0) {
    if (length < kPingSize) return;
    bool became_readable;
    network::base::SocketAddress to;
    {
      std::lock_guard<std::mutex> hold(lock_);
      last_ping_received_ = Tick();
      became_readable = read_state_ == kUnreadable;
      read_state_ = kReadable;
      to = remote_.address;
    }
    // The peer's tick goes back unchanged, so the peer measures with its own clock and the two
    // clocks need not agree.
    const auto pong = MakePing(1, ReadLe32(bytes + 2));
    SendTo(pong.data(), pong.size(), to);
    if (became_readable) SignalStateChange(this);
  } else if (type == 1) {
    if (length < kPingSize) return;
    const uint32_t sample = Tick() - ReadLe32(bytes + 2);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Three parts old value to one part new: 1000 with samples of 40 becomes 760, then 580. One
      // answer clears the whole list, older pings included.
      rtt_ = (3 * rtt_ + sample) / 4;
      unanswered_.clear();
    }
    SetWriteState(kWritable);
  } else {
    {
      // Other types prove the path works, but no tick is read from them, so the round trip stays
      // as it is.
      std::lock_guard<std::mutex> hold(lock_);
      unanswered_.clear();
    }
    SetWriteState(kWritable);
  }
}

// The interval is twice the round trip, held between 100 and 3000: 40 gives 100, 2000 gives 3000.
// Leaving writable takes enough open pings, the kPingsBeforeUnreliable-th of them older than the
// interval, and the oldest older than kUnreliableAfterMs. The timed-out test looks at the state
// just computed, so one call can take both steps.
void Connection::UpdateState(uint32_t now) {
  bool became_unreadable = false;
  int32_t new_state = -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t interval = 2 * rtt_;
    if (interval <= 100) interval = 100;
    if (interval >= 3000) interval = 3000;
    if (read_state_ == kReadable && now - last_ping_received_ >= kUnreadableAfterMs) {
      read_state_ = kUnreadable;
      became_unreadable = true;
    }
    int32_t state = write_state_;
    if (state == kWritable && unanswered_.size() >= kPingsBeforeUnreliable &&
        now - unanswered_[kPingsBeforeUnreliable - 1] > interval &&
        now - unanswered_.front() > kUnreliableAfterMs) {
      state = kWriteUnreliable;
    }
    if (state == kWriteUnreliable && !unanswered_.empty() &&
        now - unanswered_.front() > kTimedOutAfterMs) {
      state = kWriteTimedOut;
    }
    if (state != write_state_) new_state = state;
  }
  if (became_unreadable) SignalStateChange(this);
  if (new_state == kWriteTimedOut && GetWriteState() == kWritable) {
    // Writable went straight through unreliable: signal both steps.
    SetWriteState(kWriteUnreliable);
  }
  if (new_state >= 0) SetWriteState(new_state);
}

uint32_t Connection::GetRtt() const {
  std::lock_guard<std::mutex> hold(lock_);
  return rtt_;
}
int32_t Connection::GetReadState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return read_state_;
}
int32_t Connection::GetWriteState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return write_state_;
}
// A count that has reached zero stays there, so a connection on its way out cannot be taken again.
bool Connection::AddRef() {
  std::lock_guard<std::mutex> hold(lock_);
  if (references_ <= 0) return false;
  ++references_;
  return true;
}
// True goes to the caller that gave up the last reference.
bool Connection::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  return --references_ == 0;
}
Port* Connection::port() const {
  std::lock_guard<std::mutex> hold(lock_);
  return port_;
}
// After this, sends through the port return -1, while port_kind_, stored separately, still serves
// the ranking.
void Connection::DetachPort() {
  std::lock_guard<std::mutex> hold(lock_);
  port_ = nullptr;
}
int32_t Connection::port_kind() const { return port_kind_; }
Candidate Connection::remote() const {
  std::lock_guard<std::mutex> hold(lock_);
  return remote_;
}
void Connection::SetRemoteAddress(const network::base::SocketAddress& address) {
  std::lock_guard<std::mutex> hold(lock_);
  remote_.address = address;
}
int32_t Connection::channel_id() const {
  std::lock_guard<std::mutex> hold(lock_);
  return channel_id_;
}
void Connection::set_channel_id(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  channel_id_ = id;
}
std::vector<uint32_t> Connection::UnansweredPings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {unanswered_.begin(), unanswered_.end()};
}

// The port is fetched under the lock but used after its release, so lock_ is not held during the
// socket call.
int UDPConnection::SendTo(const void* data, size_t length, const network::base::SocketAddress& to) {
  Port* owner = port();
  if (!owner) return -1;
  return owner->SendFromSocket(data, length, to);
}

int UDPConnection::SendBatchTo(const network::base::OutgoingDatagram* datagrams, int count,
                               const network::base::SocketAddress& to) {
  Port* owner = port();
  if (!owner) return -1;
  return owner->SendBatchFromSocket(datagrams, count, to);
}

}  // namespace network::transport
