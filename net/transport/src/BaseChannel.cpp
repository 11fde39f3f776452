/*
 * Runs one logical channel over several candidate connections and sends through the best of them.
 * Work arrives as scheduler messages: ports are adopted and told to prepare an address, remote
 * candidates are paired with ports into connections, and repeating ping and sort passes judge
 * those connections, choose best_ and raise the writable or lost signals. Outgoing data gets a
 * head with the channel id and a type, and incoming packets are filtered by that head. A reliable
 * channel puts a stream between its user and the datagrams. lock_ guards the lists, best_ and the
 * state flags; signals are raised after it is released.
 */
#include "net/transport/BaseChannel.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "LittleEndian.h"

namespace network::transport {
namespace {

bool IsLinkLocal(const network::base::SocketAddress& address) {
  return (address.ip() >> 16) == 0xA9FE;  // 169.254.0.0/16
}

}  // namespace

// A smaller write state wins outright, whatever the delays. Within one state each step of kind
// costs 20 of round trip, and the challenger must lead by more than 10, so two near-equal paths
// don't take turns. Against a best of kind 2 with rtt 50 (score 90), a kind 1 candidate with rtt
// 60 scores 80 and is refused; with rtt 59 it scores 79 and wins.
bool IsBetterConnection(const ConnectionRank& candidate, const ConnectionRank& best) {
  if (candidate.write_state != best.write_state) return candidate.write_state < best.write_state;
  const double mine =
      static_cast<double>(candidate.rtt) + 20.0 * static_cast<uint32_t>(candidate.kind);
  const double theirs = static_cast<double>(best.rtt) + 20.0 * static_cast<uint32_t>(best.kind);
  return mine < theirs - 10.0;
}

// Both flags are needed for a reliable channel; with kChannelReliable alone no stream is built and
// data goes out as plain datagrams. AttachChannel is paired with the DetachChannel that ends the
// destructor.
BaseChannel::BaseChannel(PortAllocator* allocator, Scheduler* scheduler, int flags,
                         ReliableStreamOptions stream_options)
    : allocator_(allocator),
      scheduler_(scheduler),
      flags_(flags),
      reliable_((flags & kChannelReliable) && (flags & kChannelPortsKinds1To5)) {
  if (reliable_)
    stream_ = std::make_unique<CRUDP>(static_cast<StreamChannel*>(this), scheduler_->clock(),
                                      stream_options);
  allocator_->AttachChannel();
}

void BaseChannel::Quiesce() {
  // Queued messages go first: a kMsgAdoptPorts handled later would connect to the allocator's
  // signals again after they were left.
  scheduler_->ClearAll(this);
  Shutdown(network::base::kHandlerShutdownWaitMs);
  // No message adopts ports any more. Leaving the allocator's signals waits
  // for a port announcement in progress (which may still connect this
  // channel to the port); leaving every other signal then waits for the
  // ports' and connections' emissions. From here nothing calls into this
  // channel from another thread while the destructors take it apart.
  allocator_->SignalPortReady.disconnect(this);
  allocator_->SignalPortDestroyed.disconnect(this);
  disconnect_all();
}

BaseChannel::~BaseChannel() {
  Quiesce();
  std::vector<Connection*> connections;
  std::vector<Port*> ports;
  {
    // The lists are emptied under the lock but worked through outside it, because leaving a signal
    // can wait for a handler that itself needs lock_.
    std::lock_guard<std::mutex> hold(lock_);
    ports.swap(ports_);
    connections.swap(connections_);
    best_ = nullptr;
  }
  for (Port* port : ports) port->SignalCandidateReady.disconnect(this);
  for (Connection* connection : connections) Drop(connection);
  if (stream_) stream_->Detach();
  SignalChannelEvent(this, kChannelEventDestroyed);
  // Last: from here the allocator may delete the ports this channel used.
  allocator_->DetachChannel();
}

void BaseChannel::SetSessionId(const std::string& id) {
  std::lock_guard<std::mutex> hold(lock_);
  session_id_ = id;
}

void BaseChannel::SetSessionKey(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  session_key_ = key;
}

// A second call does nothing. That matters because the ping, sort and stream messages repost
// themselves: a second set would keep running beside the first.
void BaseChannel::Connect() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_) return;
    started_ = true;
  }
  scheduler_->Post(this, kMsgAdoptPorts, 0);
  scheduler_->Post(this, kMsgTcpRelayPorts, 0);
  scheduler_->Post(this, kMsgPingPass, 0);
  scheduler_->Post(this, kMsgPeriodicSort, kPeriodicSortMs);
  if (reliable_) scheduler_->Post(this, kMsgStreamTick, 0);
}

void BaseChannel::OnRemoteCandidate(const Candidate& candidate) {
  scheduler_->Post(this, kMsgRemoteCandidate, 0,
                   new network::base::TypedMessageData<Candidate>(candidate));
}

void BaseChannel::OnMessage(network::base::Message* msg) {
  switch (msg->message_id) {
    case kMsgPingPass:
      PingPass();
      break;
    case kMsgSort:
      Sort();
      break;
    case kMsgAdoptPorts: {
      // Connected before the list is read, so a port that appears in between is not missed. One
      // that is seen both ways is filtered out in OnPortReady.
      allocator_->SignalPortReady.connect(this, &BaseChannel::OnPortReady);
      allocator_->SignalPortDestroyed.connect(this, &BaseChannel::OnPortDestroyed);
      std::vector<Port*> ports;
      allocator_->GetPorts(&ports);
      for (Port* port : ports) OnPortReady(allocator_, port);
      break;
    }
    case kMsgRemoteCandidate:
      AddRemoteCandidate(
          static_cast<network::base::TypedMessageData<Candidate>*>(msg->data)->data());
      break;
    case kMsgTcpRelayPorts: {
      std::vector<Port*> ports;
      allocator_->GetTcpRelayPorts(&ports);
      break;
    }
    case kMsgStreamTick:
      if (stream_) {
        stream_->OnTimer();
        // The stream names the delay until its next timer call, so this tick has no fixed period.
        scheduler_->Post(this, kMsgStreamTick, static_cast<int>(stream_->TimerDelayMs()));
      }
      break;
    case kMsgPeriodicSort:
      Sort();
      scheduler_->Post(this, kMsgPeriodicSort, kPeriodicSortMs);
      break;
    case kMsgPairLatePort: {
      std::vector<Candidate> remotes;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Copied because PairWithPorts locks lock_ itself, and one thread must not lock a
        // std::mutex twice.
        remotes = remote_candidates_;
      }
      for (const Candidate& remote : remotes) PairWithPorts(remote);
      break;
    }
    default:
      break;
  }
}

// Kind 0 passes whatever the flags are, and kind 7 needs no flag of its own but is stopped by
// kChannelNoRelay. With just kChannelPortsKinds1To5 and kChannelNoRelay set, kinds 1 to 5 pass
// except kPortRelay, while 6 and 7 are refused.
bool BaseChannel::AllowsKind(int32_t kind) const {
  if (kind == 0) return true;
  if (kind >= 1 && kind <= 5) {
    if (kind == kPortRelay && (flags_ & kChannelNoRelay)) return false;
    return flags_ & kChannelPortsKinds1To5;
  }
  if (kind == 6) return flags_ & kChannelPortsKind6;
  if (kind == 7) return !(flags_ & kChannelNoRelay);
  return false;
}

void BaseChannel::OnPortReady(PortAllocator*, Port* port) {
  if (!AllowsKind(port->kind())) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(ports_.begin(), ports_.end(), port) != ports_.end()) return;
    ports_.push_back(port);
  }
  // The stream's bulk comes in runs of equal datagrams (its peer sends them
  // with segmentation offload): one read each, no cutting on the way in.
  // Media channels' ports keep reading datagram by datagram.
  if (reliable_) port->CoalesceReceives();
  // Connected before PrepareAddress, since the candidate may be announced from another thread as
  // soon as that call has started the work.
  port->SignalCandidateReady.connect(this, &BaseChannel::OnCandidateReady);
  port->PrepareAddress();
}

// connections_ is left alone here: a connection leaves it through Sort or through its own
// SignalDestroyed.
void BaseChannel::OnPortDestroyed(PortAllocator*, Port* port) {
  std::lock_guard<std::mutex> hold(lock_);
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void BaseChannel::OnCandidateReady(Port* port, const Candidate& candidate) {
  port->SignalCandidateReady.disconnect(this);  // one candidate per port
  // Remote candidates that came before this port could serve them (on the
  // channel's thread: the port may hold its own lock here).
  scheduler_->Post(this, kMsgPairLatePort, 0);
  // A link-local port still takes part in the pairing just posted; only its address is not
  // announced.
  if (IsLinkLocal(candidate.address)) return;
  SignalCandidateReady(this, candidate);
}

// While the allocator has no port the candidate is not stored but travels as a delayed message
// that comes back here. Once there is a port it is remembered, without duplicates, for ports that
// come later, and it is paired at once even if it was known before.
void BaseChannel::AddRemoteCandidate(const Candidate& candidate) {
  std::vector<Port*> ports;
  allocator_->GetPorts(&ports);
  if (ports.empty()) {
    scheduler_->Post(this, kMsgRemoteCandidate, kRemoteCandidateRetryMs,
                     new network::base::TypedMessageData<Candidate>(candidate));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(remote_candidates_.begin(), remote_candidates_.end(), candidate) ==
        remote_candidates_.end()) {
      remote_candidates_.push_back(candidate);
    }
  }
  PairWithPorts(candidate);
}

// CreateConnection may return null, and that port is skipped, or a connection this channel already
// holds. The latter comes with one more reference, which has to be given back or the count would
// never reach zero. Pairing a known candidate again therefore adds neither a list entry nor a
// second set of signal handlers.
void BaseChannel::PairWithPorts(const Candidate& candidate) {
  std::vector<Port*> ports;
  allocator_->GetPorts(&ports);
  for (Port* port : ports) {
    Connection* connection = port->CreateConnection(candidate, channel_id_);
    if (!connection) continue;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (std::find(connections_.begin(), connections_.end(), connection) != connections_.end()) {
        connection->Release();  // the port's extra reference; ours stays
        continue;
      }
      connection->set_channel_id(channel_id_);
      connections_.push_back(connection);
      // The first connection becomes best_ at once, so packets have a path before the first Sort,
      // which may then replace it.
      if (!best_) best_ = connection;
    }
    connection->SignalReadPacket.connect(this, &BaseChannel::OnPacketRead);
    connection->SignalReadBatchEnd.connect(this, &BaseChannel::OnReadBatchEnd);
    connection->SignalStateChange.connect(this, &BaseChannel::OnConnectionStateChange);
    connection->SignalDestroyed.connect(this, &BaseChannel::OnConnectionDestroyed);
  }
}

// States are updated before new pings go out, so the judgement rests on pings that have already
// had time to be answered. The pass reposts itself, at a pace that depends on whether the channel
// is writable.
void BaseChannel::PingPass() {
  const std::vector<Connection*> connections = Connections();
  const auto now = static_cast<uint32_t>(scheduler_->clock()->NowMs());
  // Connections leave the list only on this message thread, so the copy
  // stays valid through the pass.
  for (Connection* connection : connections) connection->UpdateState(now);
  for (Connection* connection : connections) connection->Ping();
  scheduler_->Post(this, kMsgPingPass, writable() ? kWritablePingIntervalMs : kPingIntervalMs);
}

// Folds a burst of state changes into one queued sort. The connection's signal may arrive in the
// middle of a ping or sort pass, so the ranking is posted rather than done here.
void BaseChannel::OnConnectionStateChange(Connection*) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (sort_pending_) return;
    sort_pending_ = true;
  }
  scheduler_->Post(this, kMsgSort, 0);
}

void BaseChannel::OnConnectionDestroyed(Connection* connection) {
  std::lock_guard<std::mutex> hold(lock_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                     connections_.end());
  // Until Sort or a new pairing fills best_ again, sends return -1.
  if (best_ == connection) best_ = nullptr;
}

// Call without lock_ held, as disconnecting can wait for a handler that wants it. The signals are
// left before the reference is given up, so no handler of this channel is still at work on a
// connection that may then be deleted.
void BaseChannel::Drop(Connection* connection) {
  connection->SignalReadPacket.disconnect(this);
  connection->SignalReadBatchEnd.disconnect(this);
  connection->SignalStateChange.disconnect(this);
  connection->SignalDestroyed.disconnect(this);
  ReleaseConnection(connection);
}

void BaseChannel::Sort() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Cleared before the states are read, so a change that comes during the pass queues another
    // sort instead of being lost.
    sort_pending_ = false;
  }
  std::vector<Connection*> connections = Connections();
  const auto now = static_cast<uint32_t>(scheduler_->clock()->NowMs());
  for (Connection* connection : connections) connection->UpdateState(now);

  struct Entry {
    Connection* connection;
    ConnectionRank rank;
  };
  std::vector<Entry> entries;
  for (Connection* connection : connections)
    entries.push_back(
        {connection, {connection->GetWriteState(), connection->port_kind(), connection->GetRtt()}});
  // Orders by write state, then kind, then rtt, and only the front entry challenges best_. This
  // order differs from the score in IsBetterConnection: in equal states kind 1 with rtt 300 sorts
  // ahead of kind 2 with rtt 40, but its 320 does not beat 80, so a best_ of kind 2 stays.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const auto key = [](const ConnectionRank& r) {
      return std::tuple(static_cast<uint32_t>(r.write_state), static_cast<uint32_t>(r.kind), r.rtt);
    };
    return key(a.rank) < key(b.rank);
  });

  std::vector<Connection*> removed;
  size_t writable_count = 0, unreliable_count = 0;
  bool became_writable = false, lost = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!entries.empty() && entries.front().connection != best_) {
      const Entry& candidate = entries.front();
      bool replace = best_ == nullptr;
      if (!replace) {
        // These getters take the connection's lock while lock_ is held. The order must stay so: a
        // connection may not call into the channel while holding its own lock.
        const ConnectionRank best_rank{best_->GetWriteState(), best_->port_kind(), best_->GetRtt()};
        replace = IsBetterConnection(candidate.rank, best_rank);
      }
      if (replace) best_ = candidate.connection;
    }
    for (const Entry& entry : entries) {
      if (entry.rank.write_state == kWritable) ++writable_count;
      if (entry.rank.write_state == kWriteUnreliable) ++unreliable_count;
      if (entry.rank.write_state == kWriteTimedOut) {
        removed.push_back(entry.connection);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), entry.connection),
                           connections_.end());
        // Our reference goes below: never keep sending through it.
        if (best_ == entry.connection) best_ = nullptr;
      }
    }
    // One writable connection makes the channel writable, but it is lost only when this pass
    // removed a connection and no writable or unreliable one remains. With one unreliable and one
    // timed out it stays as it was, and an empty list changes nothing.
    if (writable_count > 0 && !writable_) {
      writable_ = true;
      became_writable = true;
    } else if (writable_count == 0 && unreliable_count == 0 && !removed.empty()) {
      lost = writable_;
      writable_ = false;
    }
  }
  for (Connection* connection : removed) Drop(connection);
  if (became_writable) SignalWritableState(this, true);
  // The lost event goes out even if the channel was not writable before; the writable signal needs
  // a real change.
  if (writable_count == 0 && unreliable_count == 0 && !removed.empty()) {
    if (lost) SignalWritableState(this, false);
    SignalChannelEvent(this, kChannelEventLost);
  }
}

// AddRef fails once the count has reached zero, so a connection being torn down counts as none.
// The reference keeps the connection alive during a send made without lock_, and the caller must
// hand it back with ReleaseConnection.
Connection* BaseChannel::TakeBest() {
  std::lock_guard<std::mutex> hold(lock_);
  if (best_ && best_->AddRef()) return best_;
  return nullptr;
}

// The head starts with the channel id as four little-endian bytes, then the type: id 7 gives 07 00
// 00 00 and the type. An empty payload sends the head alone, as the keep-alive answer does. The
// result is -1 without a best connection, and also when that connection is not writable, although
// the packet is still passed on to it.
int BaseChannel::SendWithHead(uint8_t type, const void* payload, size_t length) {
  Connection* best = TakeBest();
  if (!best) return -1;
  std::vector<uint8_t> packet(kChannelHeadSize + length);
  PutLe32(packet.data(), static_cast<uint32_t>(channel_id_));
  packet[4] = type;
  if (length) std::memcpy(packet.data() + kChannelHeadSize, payload, length);
  const int result = best->Send(packet.data(), packet.size());
  ReleaseConnection(best);
  return result;
}

// On a reliable channel the data enters the stream, which was given this object as its way out.
// SendDatagram has to bypass the stream, or the stream's own packets would be fed back into it.
int BaseChannel::SendPacket(const void* data, size_t length) {
  if (reliable_) return stream_ ? stream_->Send(data, length) : -1;
  return SendWithHead(kChannelData, data, length);
}

int BaseChannel::SendDatagram(const void* data, size_t length) {
  return SendWithHead(kChannelData, data, length);
}

// Overwrites the kChannelHeadSize bytes in front of each datagram, which is why the head room is
// asserted. One reference serves the whole run, so it stays on one connection even if best_
// changes meanwhile. 150 datagrams go as 64, 64 and 22; of 129 the last one goes alone through
// Send.
void BaseChannel::SendDatagrams(const StreamPacket* datagrams, size_t count) {
  static_assert(kStreamHeadRoom >= kChannelHeadSize);
  if (count == 0) return;
  Connection* best = TakeBest();
  if (!best) return;
  // The heads go into the room the stream left before each datagram: the
  // socket sends them from where they lie. As many as one offload send
  // takes at a time, from the stack.
  constexpr size_t kChunk = 64;
  network::base::OutgoingDatagram batch[kChunk];
  for (size_t first = 0; first < count; first += kChunk) {
    const size_t n = std::min(kChunk, count - first);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* head = datagrams[first + i].data() - kChannelHeadSize;
      PutLe32(head, static_cast<uint32_t>(channel_id_));
      head[4] = kChannelData;
      batch[i] = {head, kChannelHeadSize + datagrams[first + i].length()};
    }
    if (n == 1)
      best->Send(batch[0].data, batch[0].length);
    else
      best->SendBatch(batch, static_cast<int>(n));
  }
  ReleaseConnection(best);
}

// Packets that are too short or carry another channel's id are dropped without an answer. Control
// types end here, and a type not listed counts as data. On a reliable channel the payload goes to
// SignalDatagram and then into the stream, whose output returns through OnStreamRead; otherwise it
// goes straight to SignalReadPacket.
void BaseChannel::OnPacketRead(Connection*, const uint8_t* data, uint32_t length, int* pointer) {
  if (length < kChannelHeadSize || static_cast<int32_t>(ReadLe32(data)) != channel_id_) return;
  switch (data[4]) {
    case kChannelKeepAlive:
      SendWithHead(kChannelKeepAliveAnswer, nullptr, 0);
      return;
    case kChannelKeepAliveAnswer:
    case kChannelCloseAnswer:
    case kChannelReserved:
      return;
    case kChannelClose: {
      SendWithHead(kChannelCloseAnswer, nullptr, 0);
      bool was_writable;
      {
        std::lock_guard<std::mutex> hold(lock_);
        was_writable = writable_;
        writable_ = false;
      }
      if (was_writable) SignalWritableState(this, false);
      SignalChannelEvent(this, kChannelEventLost);
      return;
    }
    default:
      break;
  }
  if (length == kChannelHeadSize) return;
  if (reliable_) {
    SignalDatagram(this, data + kChannelHeadSize, length - kChannelHeadSize);
    if (stream_)
      stream_->OnDatagram(data + kChannelHeadSize, length - kChannelHeadSize,
                          network::base::InReceiveBatch());
  } else {
    SignalReadPacket(this, data + kChannelHeadSize, length - kChannelHeadSize, pointer);
  }
}

void BaseChannel::OnReadBatchEnd(Connection*) {
  if (stream_) stream_->OnReceiveBatchEnd();
}

// Stream data reaches the user through the same signal as plain packets. n lives only for this
// call, so a handler must not keep its address.
void BaseChannel::OnStreamRead(const char* data, size_t length) {
  int n = static_cast<int>(length);
  SignalReadPacket(this, reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(length), &n);
}

int BaseChannel::GetRtt() {
  Connection* best = TakeBest();
  if (!best) return -1;
  const auto rtt = static_cast<int>(best->GetRtt());
  ReleaseConnection(best);
  return rtt;
}

bool BaseChannel::writable() {
  std::lock_guard<std::mutex> hold(lock_);
  return writable_;
}

// Without a stream there is nothing to wait for: this returns 0 at once, and WaitSendRoom returns
// true.
uint32_t BaseChannel::WaitAllAcked(uint32_t ms) { return stream_ ? stream_->WaitAllAcked(ms) : 0; }

bool BaseChannel::WaitSendRoom(uint32_t ms) { return stream_ ? stream_->WaitSendRoom(ms) : true; }

// Returns a copy, so that callers can call into the connections without holding lock_. It adds no
// references.
std::vector<Connection*> BaseChannel::Connections() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

Connection* BaseChannel::best_connection() {
  std::lock_guard<std::mutex> hold(lock_);
  return best_;
}

}  // namespace network::transport
