/*
 * Runs one session over a single channel adapter, in one of two modes. In hall mode an address
 * answer settles the hall address and a posted message opens a TCP adapter; each connection then
 * has to be validated, and pings and delayed reconnections keep it going. In channel mode the
 * adapter is handed in from outside, reports its state through signals and is never redialled from
 * here. Sends of both modes end in SendFrame, which keeps the unsent rest of a frame. Where locks
 * nest, the order is adapter_lock_, pending_lock_, counter_lock_.
 */
#include "network/session/NonRealSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "network/session/WireRecords.h"
#include "os/Debug.h"

namespace network::session {

using network::base::SocketAddress;

namespace {

// Covers the fields read from an answer; the last is four bytes at offset 20, so 20 + 4 = 24.
constexpr int kSingleAnswerSize = 24;

// Copies the bytes rather than casting the pointer, because a field in a received record need not
// be aligned for T. There is no bounds check: callers test the record's length first.
template <class T>
T Load(const char* record, int offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// Sums in 64 bits so that large samples cannot wrap, then truncates: 10, 11, 12 and 14 give 47 / 4
// = 11.
uint32_t AverageOf(const std::vector<uint32_t>& samples) {
  uint64_t sum = 0;
  for (uint32_t sample : samples) sum += sample;
  return samples.empty() ? 0 : static_cast<uint32_t>(sum / samples.size());
}

}  // namespace

// Delay grows linearly, one step per attempt, up to the maximum. An attempt of 0 or less counts as
// the first, so the delay is never zero.
int NonRealSession::ReconnectDelayMs(int attempt) {
  return std::clamp(attempt, 1, kMaxReconnectDelayMs / kReconnectStepMs) * kReconnectStepMs;
}

NonRealSession::NonRealSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                               SocketMaker maker)
    : AddressSession(queue, clock, std::move(maker)), channel_mode_(false) {}

// Takes ownership of the adapter: DropAdapter deletes it. The mode is set before AttachAdapter,
// which reads it to decide whether to listen for candidates.
NonRealSession::NonRealSession(IChannelAdapter* adapter, network::base::MessageQueue* queue,
                               network::base::Clock* clock)
    : AddressSession(queue, clock), channel_mode_(true) {
  AttachAdapter(adapter);
}

NonRealSession::~NonRealSession() {
  // First: an address answer still arriving would reach OnHallAddress on
  // the socket thread while this session is taken apart.
  CloseAddressSocket();
  Shutdown(network::base::kHandlerShutdownWaitMs);
  DropAdapter();
  SignalReconnected.disconnect_all();
}

void NonRealSession::Stop() {
  // Set before Close, so that a ping tick returns at once and a SendAll still looping gives up
  // instead of waiting out its time.
  closed_.store(true);
  Close();
}

int NonRealSession::Close() {
  CancelMessages(network::base::kMessageIdAny);
  DropAdapter();
  // Lets a session that is used again report a first connect result; OnConnectResult emits it only
  // while this is false.
  result_reported_.store(false);
  DisconnectSignals();
  return 0;
}

void NonRealSession::DropAdapter() {
  IChannelAdapter* adapter = nullptr;
  {
    // The exclusive lock waits for senders holding the shared one, so none is still using the
    // adapter when it is deleted. Taking the pointer out here also means a second call finds null
    // and deletes nothing.
    std::unique_lock lock(adapter_lock_);
    adapter = adapter_;
    adapter_ = nullptr;
  }
  {
    std::lock_guard lock(pending_lock_);
    pending_.clear();
    pending_sent_ = 0;
  }
  if (adapter == nullptr) return;
  // Outside the adapter lock: a delivery in progress holds the adapter's own
  // locks and may be waiting for ours.
  adapter->SignalRead.disconnect(this);
  adapter->SignalClosed.disconnect(this);
  adapter->SignalConnected.disconnect(this);
  adapter->SignalWritable.disconnect(this);
  adapter->SignalCandidate.disconnect(this);
  // Deleting leaves the socket's signals holding no lock of the adapter's;
  // Close would hold its socket lock while the socket waits for a signal
  // that may be calling into this session with that lock wanted.
  delete adapter;
}

// Returns a copy, so a caller can connect without holding hall_lock_. An IP or port of 0 means no
// hall is chosen yet.
SocketAddress NonRealSession::hall_address() {
  std::lock_guard lock(hall_lock_);
  return hall_address_;
}

uint64_t NonRealSession::NowSeconds() { return NowMs() / 1000; }

// ---- hall address and connection --------------------------------------------

bool NonRealSession::OnHallAddress(const char* answer, int len, uint32_t* hall_session_id_out) {
  // Only a single-address answer carries what this session reads.
  if (answer == nullptr || len < kSingleAnswerSize ||
      Load<int32_t>(answer, 0) != NetUDP_Single_Address) {
    return false;
  }
  // Offset 20 is read as a 32-bit millisecond time. Unsigned subtraction stays right across a
  // wrap: 0xFFFFFFF0 to 0x00000010 gives 32 ms.
  const uint32_t rtt = static_cast<uint32_t>(NowMs()) - Load<uint32_t>(answer, 20);
  const SocketAddress answer_address(Load<uint32_t>(answer, 8), Load<uint16_t>(answer, 12));
  SocketAddress chosen;
  {
    std::lock_guard lock(hall_lock_);
    chosen = hall_address_;
    // Once chosen, the address stays: later answers skip the sampling and only renew the session
    // id and post another opening.
    if (chosen.ip() == 0 || chosen.port() == 0) {
      const size_t server_count = servers().size();
      if (server_count == 1) {
        chosen = answer_address;
      } else {
        samples_[answer_address].push_back(rtt);
        // A choice needs as many answering addresses as there are servers, and three samples from
        // each. With two servers, three samples from one and two from the other still wait. The
        // lowest average then wins, and a tie keeps the address that comes first in the map.
        bool enough = samples_.size() >= server_count;
        for (const auto& [address, list] : samples_) enough = enough && list.size() >= 3;
        if (enough) {
          auto best = samples_.begin();
          for (auto it = samples_.begin(); it != samples_.end(); ++it) {
            if (AverageOf(it->second) < AverageOf(best->second)) best = it;
          }
          chosen = best->first;
        }
      }
    }
    if (chosen.ip() == 0 || chosen.port() == 0) return false;
    samples_.clear();
    hall_address_ = chosen;
  }
  const uint32_t hall_session_id = Load<uint32_t>(answer, 4);
  *hall_session_id_out = hall_session_id;
  // Stored before the opening is posted, because the validation record sent on the new connection
  // carries this id.
  set_hall_session_id(hall_session_id);
  // The connect may block; not on the poll thread that delivers the answer.
  PostToSelf(kMessageOpenHall);
  return true;
}

// True means that an adapter exists, not that it is connected; the outcome arrives later through
// OnConnected or OnAdapterClosed. Login and the posted opening can both get here, so the adapter
// is built privately and published under the lock.
bool NonRealSession::CreateTcpAdapter(const SocketAddress& hall) {
  if (!maker().create_tcp) return false;
  auto* adapter = new AsyncSocketAdapter(nullptr, maker());
  IPacketFilter* filter = CreatePacketFilter();
  if (filter == nullptr) {
    delete adapter;
    return false;
  }
  adapter->SetPacketFilter(filter);
  adapter->SignalRead.connect(this, &NonRealSession::OnHallPacket);
  adapter->SignalClosed.connect(this, &NonRealSession::OnAdapterClosed);
  adapter->SignalConnected.connect(this, &NonRealSession::OnConnected);
  {
    std::unique_lock lock(adapter_lock_);
    if (adapter_ != nullptr) {  // another path made one first
      lock.unlock();
      adapter->SignalRead.disconnect(this);
      adapter->SignalClosed.disconnect(this);
      adapter->SignalConnected.disconnect(this);
      delete adapter;
      return true;
    }
    adapter_ = adapter;
  }
  // The lock was released after publishing, so the adapter may have been dropped in between and is
  // checked again. The shared lock keeps it alive during the call.
  std::shared_lock lock(adapter_lock_);
  if (adapter_ != nullptr) adapter_->Reconnect(hall);
  return true;
}

// Needs the id and address that OnHallAddress stores, and returns false without them. True says
// only that validation was attempted; the verdict comes in through OnHallPacket.
bool NonRealSession::Login() {
  const SocketAddress hall = hall_address();
  if (hall_session_id() == 0 || hall.ip() == 0 || hall.port() == 0) return false;
  set_validated(false);
  bool have_adapter;
  {
    std::shared_lock lock(adapter_lock_);
    have_adapter = adapter_ != nullptr;
  }
  if (!have_adapter) CreateTcpAdapter(hall);
  // On an adapter just created the stream may not be connected yet. A record of which nothing was
  // taken is dropped, and OnConnected sends a new one.
  SendConferValid();
  return true;
}

void NonRealSession::OnConnected() {
  set_validated(false);
  SendConferValid();
}

void NonRealSession::SendConferValid() {
  // Zeroed first, so a password shorter than the field is followed by zeros; a longer one is cut.
  _ConferValidPacket record{};
  record.netType = CONFER_VALID;
  record.length = sizeof record;
  record.sessionID = static_cast<int32_t>(hall_session_id());
  record.channel = static_cast<int16_t>(channel_id());
  const std::string secret = password();
  // The record holds 128 bytes and a terminating zero.
  std::memcpy(record.conferPass, secret.data(),
              std::min<size_t>(secret.size(), kConferPassMaxLength));
  SendControl(&record);
}

void NonRealSession::SendPing() {
  const _NetHeadPacket record{CONFER_PING, sizeof(_NetHeadPacket)};
  SendControl(&record);
}

// Drops the record silently if it cannot be encoded or there is no adapter. The shared lock is
// held across SendFrame, which uses adapter_ without locking or checking it.
void NonRealSession::SendControl(const void* record) {
  std::vector<char> frame;
  if (!EncodeRecord(record, &frame)) return;
  std::shared_lock lock(adapter_lock_);
  if (adapter_ == nullptr) return;
  SendFrame(frame.data(), static_cast<int>(frame.size()), false);
}

// ---- received records -------------------------------------------------------

void NonRealSession::OnHallPacket(IChannelAdapter*, const char* data, int len, int* handled) {
  // Anything received shows the peer is alive, even a record too short to read.
  missed_pings_.store(0);
  if (data == nullptr || len < 4) return;
  const int32_t type = Load<int32_t>(data, 0);
  // Returns before the validation check; otherwise a ping reply arriving while validation is
  // awaited would be taken for a refusal.
  if (type == CONFER_PING) return;
  // Until validated, the next record that is not a ping is the verdict: CONFER_VALID_PASS accepts,
  // any other type refuses.
  if (!validated()) {
    if (type == CONFER_VALID_PASS) {
      set_validated(true);
      OnConnectResult(this, true);
    } else {
      OnConnectResult(this, false);
    }
  } else {
    OnPacket(data, len, handled);
  }
  if (len > 0) {
    std::lock_guard lock(counter_lock_);
    received_bytes_ += len;
  }
}

void NonRealSession::OnPacket(const char* data, int len, int* handled) {
  SignalData.emit(this, const_cast<char*>(data), len, handled);
}

// A reconnect count of 0 marks the first connection, whose result is reported once through
// SignalConnectResult. After Reconnect has raised the count, a refusal is treated as another lost
// connection and retried, while success ends the outage.
void NonRealSession::OnConnectResult(SessionBase*, bool ok) {
  if (reconnect_count_.load() == 0) {
    if (result_reported_.exchange(true)) return;
    // Pings run before the handlers hear of the result.
    if (ok) StartPings();
    SignalConnectResult.emit(1, ok);
    return;
  }
  if (!ok) {
    OnChannelClosed(0);
    return;
  }
  // Resets the outage before pings resume, since OnPingTick does nothing while closed_ is set. The
  // next loss is then announced afresh and begins again with the shortest delay.
  reconnect_count_.store(0);
  first_failure_.store(0);
  closed_.store(false);
  CancelMessages(kMessageReconnect);
  StartPings();
  SignalReconnected.emit(this);
}

void NonRealSession::StartPings() {
  // Cancel and post form one step under this lock, shared with OnPingTick, so that two threads
  // cannot leave two ping chains running.
  std::lock_guard lock(ping_lock_);
  CancelMessages(kMessagePing);
  PostToSelf(kMessagePing);
}

// ---- timers -----------------------------------------------------------------

void NonRealSession::HandleMessage(network::base::Message* msg) {
  switch (msg->message_id) {
    case kMessageReconnect:
      Reconnect();
      break;
    case kMessagePing:
      OnPingTick();
      break;
    case kMessageOpenHall:
      CreateTcpAdapter(hall_address());
      break;
    default:
      break;
  }
}

// Each tick adds one to the missed count and each received packet clears it. Once the count has
// reached kMaxMissedPings with nothing heard, the next tick reconnects before it pings.
void NonRealSession::OnPingTick() {
  if (closed_.load()) return;
  const bool reconnect = missed_pings_.load() >= kMaxMissedPings;
  if (reconnect) Reconnect();
  SendPing();
  missed_pings_.fetch_add(1);
  std::lock_guard lock(ping_lock_);
  // A reconnection validated meanwhile has started its own pings.
  if (reconnect && validated()) return;
  CancelMessages(kMessagePing);
  PostToSelf(kMessagePing, kPingPeriodMs);
}

void NonRealSession::Reconnect() {
  // Raised even when no adapter is there. It makes the next validation result count as a
  // reconnection and lengthens the delay after another failure.
  reconnect_count_.fetch_add(1);
  const SocketAddress hall = hall_address();
  std::shared_lock lock(adapter_lock_);
  if (adapter_ == nullptr) return;
  CancelMessages(kMessagePing);
  missed_pings_.store(0);
  {
    // The remainder of a frame belongs to the old stream.
    std::lock_guard pending(pending_lock_);
    pending_.clear();
    pending_sent_ = 0;
  }
  // Cleared before dialling, so that the first reply on the new stream is read as a validation
  // verdict and not passed on as data.
  set_validated(false);
  adapter_->Reconnect(hall);
}

void NonRealSession::OnAdapterClosed(int error) { OnChannelClosed(error); }

void NonRealSession::OnChannelClosed(int error) {
  // At least 1, because 0 in first_failure_ means that no outage is running.
  const uint64_t now = std::max<uint64_t>(NowSeconds(), 1);
  uint64_t first = 0;
  // Only the first loss of an outage stores its time and emits SignalDisconnected. For later ones
  // the failed exchange loads the stored time into `first`: a loss at 100 s and another at 104 s
  // give an age of 4 s.
  if (first_failure_.compare_exchange_strong(first, now)) {
    first = now;
    SignalDisconnected.emit(this, error);
  }
  if (!closed_.load()) {
    // The grace period holds SignalFailed back only while the session still counts as validated.
    // Reconnect clears that, so a failed redial is reported without waiting for the period to end.
    const bool within_grace = validated() && now - first < kFailureGraceSeconds;
    if (!within_grace && !closed_.exchange(true)) SignalFailed.emit(this, error);
  }
  ScheduleReconnect();
}

void NonRealSession::ScheduleReconnect() {
  // A peer-to-peer channel cannot be dialled again from here; its owner
  // replaces it.
  if (channel_mode_) return;
  // One reconnection queued at a time: overlapping ones would tear down
  // connections still being made.
  CancelMessages(kMessageReconnect);
  // Reconnect raises the count only when it runs, hence the + 1: the first retry of an outage uses
  // attempt 1.
  PostToSelf(kMessageReconnect, ReconnectDelayMs(reconnect_count_.load() + 1));
}

// ---- sending ----------------------------------------------------------------

bool NonRealSession::FlushPending() {
  if (pending_.empty()) return true;
  const int rest = static_cast<int>(pending_.size() - pending_sent_);
  const int taken = adapter_->Send(pending_.data() + pending_sent_, rest);
  if (taken > 0) pending_sent_ += static_cast<size_t>(std::min(taken, rest));
  if (pending_sent_ < pending_.size()) return false;
  {
    std::lock_guard counter(counter_lock_);
    sent_bytes_ += static_cast<int32_t>(pending_.size());
  }
  pending_.clear();
  pending_sent_ = 0;
  return true;
}

// Returns len once the whole frame is out, otherwise -1, after which the caller may offer the same
// bytes again. The shared adapter lock must be held and adapter_ must not be null.
int NonRealSession::SendFrame(const char* data, int len, bool keep_unsent) {
  // Held from the remainder to the new frame's end, so that frames of two
  // senders (a caller and the ping tick) never interleave on the stream.
  std::lock_guard lock(pending_lock_);
  // The same frame offered again: only its remainder goes out. Another
  // frame goes out after the remainder, never in the middle of it.
  const bool same_as_pending = !pending_.empty() && pending_.size() == static_cast<size_t>(len) &&
                               std::memcmp(pending_.data(), data, static_cast<size_t>(len)) == 0;
  if (same_as_pending) return FlushPending() ? len : -1;
  if (!FlushPending()) return -1;
  const int taken = adapter_->Send(data, len);
  if (taken == len) {
    std::lock_guard counter(counter_lock_);
    sent_bytes_ += len;
    return len;
  }
  if (taken < 0) return -1;
  // Nothing of it on the stream yet: a ping or validation is not kept for
  // later (the stream may not even be connected).
  if (taken == 0 && !keep_unsent) return -1;
  // Keeps the whole frame and marks how much is out: 20 of 50 bytes taken leaves 30 to send. A
  // partly sent ping or validation is kept as well, since its start is already on the stream.
  pending_.assign(data, data + len);
  pending_sent_ = static_cast<size_t>(taken);
  return -1;
}

// Returns 0 when there is no adapter or it is not writable, -1 for bad arguments or an unfinished
// frame, and len when all of it is out. SendAll retries on -1 only.
int NonRealSession::Send(const char* data, int len) {
  NoteActivity();
  std::shared_lock lock(adapter_lock_);
  if (adapter_ == nullptr || !adapter_->IsWritable()) return 0;
  if (data == nullptr || len <= 0) return -1;
  return SendFrame(data, len, true);
}

// Blocks the caller while offering the same frame again, relying on SendFrame to recognise it and
// send just the rest. A wait of 0 or less still makes one attempt. On giving up it returns 0, and
// a remainder already kept stays ahead of the next frame.
int NonRealSession::SendAll(const char* data, int len, int wait_ms) {
  if (data == nullptr || len <= 0) return 0;
  const uint64_t give_up = NowMs() + static_cast<uint64_t>(std::max(wait_ms, 0));
  for (;;) {
    const int result = Send(data, len);
    if (result == len) return len;
    if (result == 0 || closed_.load() || NowMs() >= give_up) return 0;
    // A short pause before the next offer instead of a busy spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// ---- channel mode -----------------------------------------------------------

void NonRealSession::AttachAdapter(IChannelAdapter* adapter) {
  if (adapter == nullptr) return;
  {
    std::unique_lock lock(adapter_lock_);
    adapter_ = adapter;
  }
  adapter->SignalRead.connect(this, &NonRealSession::OnAdapterPacket);
  adapter->SignalClosed.connect(this, &NonRealSession::OnAdapterClosed);
  adapter->SignalWritable.connect(this, &NonRealSession::OnAdapterWritable);
  if (channel_mode_) adapter->SignalCandidate.connect(this, &NonRealSession::OnAdapterCandidate);
  ArmIdleWatch(50000);
}

// The lock ends with the return and the session keeps ownership, so the pointer must not be used
// after Close or destruction.
IChannelAdapter* NonRealSession::GetAdapter() {
  std::shared_lock lock(adapter_lock_);
  return adapter_;
}

void NonRealSession::StartChannel() {
  // Only the first call connects; repeated ones return here.
  if (channel_started_.exchange(true)) return;
  std::shared_lock lock(adapter_lock_);
  if (adapter_ != nullptr) adapter_->Connect();
}

bool NonRealSession::IsWritable() {
  std::shared_lock lock(adapter_lock_);
  return adapter_ != nullptr && adapter_->IsWritable();
}

void NonRealSession::AddRemoteCandidate(const network::transport::Candidate& candidate) {
  std::shared_lock lock(adapter_lock_);
  if (adapter_ != nullptr) adapter_->AddRemoteCandidate(candidate);
}

void NonRealSession::OnAdapterCandidate(const network::transport::Candidate& candidate) {
  int result = 0;
  SignalCandidate.emit(this, channel_name(), candidate, &result);
}

int NonRealSession::GetRtt() {
  std::shared_lock lock(adapter_lock_);
  return adapter_ == nullptr ? -1 : adapter_->GetRtt();
}

void NonRealSession::OnAdapterPacket(IChannelAdapter*, const char* data, int len, int* handled) {
  NoteActivity();
  OnChannelPacket(data, len, handled);
  // Counted after the handlers ran, so a total read inside one does not include the packet being
  // delivered.
  if (len > 0) {
    std::lock_guard lock(counter_lock_);
    received_bytes_ += len;
  }
}

void NonRealSession::OnChannelPacket(const char* data, int len, int* handled) {
  SignalData.emit(this, const_cast<char*>(data), len, handled);
}

void NonRealSession::OnAdapterWritable(bool writable) { OnWritableChanged(writable); }

// In channel mode becoming writable stands in for the hall's validation. Losing it reports failure
// through the same closed_ flag as OnChannelClosed, so whichever notices first emits the signal.
void NonRealSession::OnWritableChanged(bool writable) {
  if (writable) {
    set_validated(true);
    SignalWritable.emit(this, true);
    return;
  }
  if (!closed_.exchange(true)) SignalFailed.emit(this, 0);
}

// ---- counters ---------------------------------------------------------------

int32_t NonRealSession::GetRecvBytes() {
  std::lock_guard lock(counter_lock_);
  return received_bytes_;
}

// Grows by whole frames: one with 20 of 50 bytes out adds nothing yet.
int32_t NonRealSession::GetSentBytes() {
  std::lock_guard lock(counter_lock_);
  return sent_bytes_;
}

void NonRealSession::ResetRecvBytes() {
  std::lock_guard lock(counter_lock_);
  received_bytes_ = 0;
}

void NonRealSession::ResetSentBytes() {
  std::lock_guard lock(counter_lock_);
  sent_bytes_ = 0;
}

}  // namespace network::session
