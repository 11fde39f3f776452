#include "net/transport/ReliableStream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/transport/StreamDatagram.h"

namespace network::transport {

CRUDP::CRUDP(StreamChannel* channel, network::base::Clock* clock)
    : channel_(channel),
      clock_(clock),
      last_ack_ms_(clock->NowMs()),
      last_receive_ms_(clock->NowMs()) {}

int CRUDP::Send(const void* data, size_t length) {
  Outbox out;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!attached_) {
      last_error_ = kStreamErrorNotConnected;
      return -1;
    }
    if (send_queue_.size() > kMaxQueuedSegments) {
      last_error_ = kStreamErrorNoBuffers;
      return 0;
    }
    const auto* bytes = static_cast<const char*>(data);
    size_t left = length;
    while (left > 0) {
      Segment* target = nullptr;
      if (!send_queue_.empty()) {
        Segment& last = send_queue_.rbegin()->second;
        if (last.data.size() < kStreamMaxSegment && last.transmissions == 0) target = &last;
      }
      if (!target) target = &send_queue_[++last_assigned_];
      const size_t take = std::min(left, kStreamMaxSegment - target->data.size());
      target->data.append(bytes, take);
      bytes += take;
      left -= take;
      bytes_queued_ += take;
    }
    FlushLocked(&out);
  }
  SendOutbox(out);
  return static_cast<int>(length);
}

void CRUDP::FlushLocked(Outbox* out) {
  int64_t window = std::max<int64_t>(congestion_window_, 5000);
  window = std::min<int64_t>(window, peer_window_);
  const int64_t room = std::max<int64_t>(window - static_cast<int64_t>(bytes_in_flight_), 0);
  int64_t budget =
      std::min(room, static_cast<int64_t>(bytes_queued_) - static_cast<int64_t>(bytes_in_flight_));
  const bool had_flight = bytes_in_flight_ > 0;
  while (budget > 0) {
    auto it = send_queue_.find(next_to_transmit_);
    if (it == send_queue_.end()) break;
    const auto size = static_cast<int64_t>(it->second.data.size());
    // A segment larger than what is left waits for room unless the pipe was
    // empty: then it goes, or nothing would ever move.
    if (size > budget && had_flight) break;
    TransmitLocked(it->first, it->second, out);
    ++next_to_transmit_;
    budget -= size;
  }
}

void CRUDP::TransmitLocked(uint32_t sequence, Segment& segment, Outbox* out) {
  if (segment.transmissions == 0) {
    bytes_in_flight_ += segment.data.size();
    in_flight_.insert(sequence);
  }
  if (segment.transmissions < 255) ++segment.transmissions;
  segment.last_transmission_ms = clock_->NowMs();
  out->push_back(EncodeStreamData(sequence, segment.data.data(), segment.data.size()));
}

void CRUDP::ProbeLocked(Outbox* out) { out->push_back(EncodeStreamData(0, nullptr, 0)); }

void CRUDP::OnTimer() {
  Outbox out;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!attached_) return;
    const uint64_t now = clock_->NowMs();
    uint64_t timeout = uint64_t{rto_} << std::min<uint32_t>(retries_, 15);
    if (rto_ >= 1000 || timeout > 1000) timeout = 1000;
    if (timeout < 5) timeout = 5;
    bool resent = false;
    for (uint32_t sequence : in_flight_) {
      auto it = send_queue_.find(sequence);
      if (it == send_queue_.end()) continue;
      if (now - it->second.last_transmission_ms < timeout) continue;
      if (!resent) {
        ++retries_;
        slow_start_threshold_ = std::max<uint32_t>(congestion_window_ / 2, 500);
        congestion_window_ = slow_start_threshold_;
        resent = true;
      }
      TransmitLocked(sequence, it->second, &out);
    }
    if (!resent && (bytes_in_flight_ > 0 || bytes_queued_ > 0) && now - last_ack_ms_ > 1)
      ProbeLocked(&out);
    if (window_closed_) AckLocked(delivered_, &out);
  }
  SendOutbox(out);
}

void CRUDP::OnDatagram(const void* data, size_t length) {
  StreamDatagram datagram;
  if (!DecodeStreamDatagram(static_cast<const uint8_t*>(data), length, &datagram)) return;
  Outbox out;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (datagram.type == kStreamAck)
      OnAckLocked(datagram.sequence, datagram.window, &out);
    else
      OnDataLocked(datagram.sequence, datagram.data, datagram.size, &out);
  }
  SendOutbox(out);
  if (datagram.type == kStreamData) Deliver();
}

void CRUDP::OnAckLocked(uint32_t sequence, uint32_t window, Outbox* out) {
  const uint64_t now = clock_->NowMs();
  last_ack_ms_ = last_receive_ms_ = now;
  peer_window_ = window;
  auto it = sequence == 0 ? send_queue_.end() : send_queue_.find(sequence);
  if (it == send_queue_.end()) {
    FlushLocked(out);
    return;
  }
  Segment& segment = it->second;
  if (segment.transmissions == 0) return;
  const size_t size = segment.data.size();
  bytes_in_flight_ -= size;
  bytes_queued_ -= size;
  in_flight_.erase(in_flight_.find(sequence));
  congestion_window_ += 500;
  if (segment.transmissions == 1) {
    // Only a segment sent once gives a sample that is surely its own.
    retries_ = 0;
    const auto sample = static_cast<uint32_t>(now - segment.last_transmission_ms);
    const uint32_t deviation =
        sample > smoothed_rtt_ ? sample - smoothed_rtt_ : smoothed_rtt_ - sample;
    rtt_variation_ = (3 * rtt_variation_ + deviation) / 4;
    smoothed_rtt_ = (7 * smoothed_rtt_ + sample) / 8;
    rto_ = std::max<uint32_t>(smoothed_rtt_ + 4 * rtt_variation_, 25);
  }
  // The oldest mark moves whenever its segment is acknowledged, also after a
  // retransmission: otherwise every later acknowledgement would count as a
  // duplicate for good and fast retransmission would never work again.
  if (sequence == oldest_unacknowledged_) {
    if (duplicate_count_ > 0) congestion_window_ = slow_start_threshold_;
    oldest_unacknowledged_ = next_to_transmit_;
    if (!in_flight_.empty())
      oldest_unacknowledged_ = std::min(*in_flight_.begin(), next_to_transmit_);
    duplicate_count_ = 0;
  } else if (sequence > oldest_unacknowledged_) {
    ++duplicate_count_;
    if (duplicate_count_ >= 3) {
      if (duplicate_count_ == 3) {
        slow_start_threshold_ = std::max<uint32_t>(congestion_window_ / 2, 500);
        congestion_window_ = slow_start_threshold_;
      }
      auto oldest = send_queue_.find(oldest_unacknowledged_);
      if (oldest != send_queue_.end() && oldest->second.transmissions > 0)
        TransmitLocked(oldest->first, oldest->second, out);
    }
  }
  send_queue_.erase(it);
  if (bytes_queued_ == 0) all_acked_.notify_all();
  FlushLocked(out);
}

uint32_t CRUDP::FreeWindowLocked() const {
  return bytes_buffered_ >= kReceiveBuffer
             ? 0
             : kReceiveBuffer - static_cast<uint32_t>(bytes_buffered_);
}

void CRUDP::AckLocked(uint32_t sequence, Outbox* out) {
  const uint32_t window = FreeWindowLocked();
  window_closed_ = window < kStreamMaxSegment;
  out->push_back(EncodeStreamAck(sequence, window));
}

void CRUDP::OnDataLocked(uint32_t sequence, const uint8_t* data, size_t size, Outbox* out) {
  last_receive_ms_ = clock_->NowMs();
  if (sequence == 0) {
    if (bytes_buffered_ < kReceiveBuffer) AckLocked(0, out);
    return;
  }
  if (sequence <= delivered_ || receive_queue_.count(sequence)) {
    AckLocked(sequence, out);
    return;
  }
  if (receive_queue_.size() > 64 && sequence > delivered_ + 25) return;
  receive_queue_.emplace(sequence, std::string(reinterpret_cast<const char*>(data), size));
  bytes_buffered_ += size;
  AckLocked(sequence, out);
}

std::string CRUDP::ReadLocked() {
  std::string chunk;
  while (chunk.size() < kReadChunk && !receive_queue_.empty() &&
         receive_queue_.begin()->first == delivered_ + 1) {
    auto first = receive_queue_.begin();
    const std::string& segment = first->second;
    const size_t take = std::min(kReadChunk - chunk.size(), segment.size() - read_offset_);
    chunk.append(segment, read_offset_, take);
    read_offset_ += take;
    if (read_offset_ == segment.size()) {
      bytes_buffered_ -= segment.size();
      receive_queue_.erase(first);
      read_offset_ = 0;
      ++delivered_;
    }
  }
  return chunk;
}

void CRUDP::Deliver() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (delivering_) return;  // the thread delivering picks these bytes up too
    delivering_ = true;
  }
  for (;;) {
    std::string chunk;
    {
      std::lock_guard<std::mutex> hold(lock_);
      chunk = ReadLocked();
      if (chunk.empty()) {
        delivering_ = false;
        return;
      }
    }
    channel_->OnStreamRead(chunk.data(), chunk.size());
  }
}

void CRUDP::SendOutbox(const Outbox& out) {
  for (const auto& datagram : out) channel_->SendDatagram(datagram.data(), datagram.size());
}

uint32_t CRUDP::WaitAllAcked(uint32_t ms) {
  const uint64_t deadline = clock_->NowMs() + ms;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (bytes_queued_ == 0 && in_flight_.empty()) return 0;
      all_acked_.wait_for(hold, std::chrono::milliseconds(1),
                          [this] { return bytes_queued_ == 0 && in_flight_.empty(); });
      if (bytes_queued_ == 0 && in_flight_.empty()) return 0;
      if (clock_->NowMs() >= deadline) return static_cast<uint32_t>(bytes_queued_);
    }
    OnTimer();
  }
}

void CRUDP::Detach() {
  std::lock_guard<std::mutex> hold(lock_);
  attached_ = false;
}

int CRUDP::last_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_error_;
}

ReliableStreamState CRUDP::State() const {
  std::lock_guard<std::mutex> hold(lock_);
  ReliableStreamState s;
  s.congestion_window = congestion_window_;
  s.slow_start_threshold = slow_start_threshold_;
  s.peer_window = peer_window_;
  s.duplicate_count = duplicate_count_;
  s.retries = retries_;
  s.smoothed_rtt = smoothed_rtt_;
  s.rtt_variation = rtt_variation_;
  s.rto = rto_;
  s.oldest_unacknowledged = oldest_unacknowledged_;
  s.next_to_transmit = next_to_transmit_;
  s.delivered = delivered_;
  s.bytes_in_flight = bytes_in_flight_;
  s.bytes_queued = bytes_queued_;
  s.bytes_buffered = bytes_buffered_;
  for (const auto& [sequence, segment] : send_queue_)
    s.queued_segment_sizes.push_back(segment.data.size());
  s.receive_queue_segments = receive_queue_.size();
  return s;
}

}  // namespace network::transport
