#include "net/transport/ReliableStream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "LittleEndian.h"
#include "net/transport/StreamDatagram.h"

namespace network::transport {

namespace {

// A segment is taken as lost once a segment sent this many transmissions
// after it has been acknowledged: room for a little reordering on the path.
constexpr uint64_t kReorderTolerance = 3;
// With the extensions, segments arriving in order are acknowledged in twos.
constexpr uint32_t kAckEverySegments = 2;
// Offers are repeated at most once per timer interval, and no more than this
// many times once the peer has been heard from without answering: a peer
// with the basic format only drops them.
constexpr uint32_t kMaxUnansweredOffers = 10;
// With the extensions the congestion window aims at twice the bytes the path
// delivered in one round trip (the delivery rate times the least round trip),
// so a queue of at most one round trip builds up; below four segments it
// never goes.
constexpr double kWindowGain = 2.0;
constexpr size_t kMinWindowSegments = 4;
// Start-up ends once the delivery rate has grown less than a quarter for
// three round trips: the path is full.
constexpr double kStartupGrowth = 1.25;
constexpr uint32_t kStartupFlatRounds = 3;
// More than a fifth of a round trip's segments lost is congestion, not the
// path's random loss: the window and the rate estimate shrink to 70 %.
constexpr uint64_t kHeavyLossDivisor = 5;
constexpr double kHeavyLossFactor = 0.7;
// The least round trip is forgotten after this long, so a longer path is
// learnt again.
constexpr uint64_t kMinRttLifetimeMs = 10000;
// The least wait before a tail-loss probe, and the timer pass's interval
// while one may come.
constexpr uint64_t kTailProbeMinMs = 5;
// Received but not yet handed up, beyond which data is dropped unacknowledged
// (the peer's window keeps it below this; a sender that ignores it is cut off).
constexpr size_t kExtendedReceiveHardLimit = 2 * size_t{CRUDP::kExtendedReceiveBuffer};

}  // namespace

CRUDP::CRUDP(StreamChannel* channel, network::base::Clock* clock, ReliableStreamOptions options)
    : channel_(channel),
      clock_(clock),
      last_ack_ms_(clock->NowMs()),
      last_receive_ms_(clock->NowMs()),
      options_(options),
      created_ms_(clock->NowMs()) {}

bool CRUDP::ExtendedLocked() const { return options_.extensions && peer_offered_; }

size_t CRUDP::SegmentLimitLocked() const {
  if (!ExtendedLocked()) return kStreamMaxSegment;
  return std::max<size_t>(kStreamMaxSegment, std::min(options_.max_segment, peer_max_segment_));
}

bool CRUDP::QueueFullLocked() const {
  if (ExtendedLocked()) return bytes_queued_ >= kExtendedSendQueue;
  return queued_segments_ > kMaxQueuedSegments;
}

CRUDP::Segment* CRUDP::FindLocked(uint32_t sequence) {
  if (sequence < send_base_ || sequence - send_base_ >= send_queue_.size()) return nullptr;
  Segment& segment = send_queue_[sequence - send_base_];
  return segment.acknowledged ? nullptr : &segment;
}

uint32_t CRUDP::OldestInFlightLocked() const {
  // Segments go in order and the front is never an acknowledged one.
  return !send_queue_.empty() && send_queue_.front().transmissions > 0 ? send_base_ : 0;
}

bool CRUDP::LiveTransmissionLocked(const std::pair<uint64_t, uint32_t>& entry) {
  const Segment* segment = FindLocked(entry.second);
  return segment && segment->transmission_order == entry.first;
}

void CRUDP::TrimLocked() {
  while (!send_queue_.empty() && send_queue_.front().acknowledged) {
    send_queue_.pop_front();
    ++send_base_;
  }
  while (!transmissions_.empty() && !LiveTransmissionLocked(transmissions_.front()))
    transmissions_.pop_front();
}

void CRUDP::CheckAppLimitedLocked() {
  // Less than a segment waits unsent and the window has room: the path
  // could take more than the writer gives it.
  if (!ExtendedLocked()) return;
  const size_t unsent = bytes_queued_ - bytes_in_flight_;
  const uint64_t window = std::min<uint64_t>(std::max<uint32_t>(congestion_window_, 5000),
                                             peer_window_);
  if (unsent < SegmentLimitLocked() && bytes_in_flight_ < window)
    app_limited_until_ = std::max<uint64_t>(delivered_bytes_ + bytes_in_flight_, 1);
}

int CRUDP::Send(const void* data, size_t length) {
  Outbox out;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!attached_) {
      last_error_ = kStreamErrorNotConnected;
      return -1;
    }
    if (QueueFullLocked()) {
      last_error_ = kStreamErrorNoBuffers;
      return 0;
    }
    if (options_.extensions && offers_sent_ == 0) OfferLocked(&out);
    CheckAppLimitedLocked();
    const size_t limit = SegmentLimitLocked();
    // Room for the largest segment the stream may come to send: a segment
    // cut before the peer answered fills up to the agreed size.
    const size_t capacity =
        std::max<size_t>(kStreamMaxSegment, options_.extensions ? options_.max_segment : 0);
    const auto* bytes = static_cast<const char*>(data);
    size_t left = length;
    while (left > 0) {
      Segment* target = nullptr;
      if (!send_queue_.empty()) {
        Segment& last = send_queue_.back();
        if (last.size < limit && last.transmissions == 0) target = &last;
      }
      if (!target) {
        target = &send_queue_.emplace_back();
        ++last_assigned_;
        ++queued_segments_;
        target->packet = StreamPacket(kStreamDataHeadSize + capacity);
      }
      const size_t take = std::min(left, std::min(limit, capacity) - target->size);
      std::memcpy(target->packet.data() + kStreamDataHeadSize + target->size, bytes, take);
      target->size += static_cast<uint32_t>(take);
      bytes += take;
      left -= take;
      bytes_queued_ += take;
    }
    // With a burst's worth in flight, acknowledgements come every few
    // segments: they (or the timer pass) send what this write queued,
    // together with what later writes add, and only a write burst's worth
    // goes now. With less in flight (an exchange of small messages) a write
    // goes at once.
    if (!ExtendedLocked() || bytes_in_flight_ < kMaxBurstSegments * limit)
      FlushLocked(&out);
    else if (bytes_queued_ - bytes_in_flight_ >= kWriteBurstSegments * limit)
      FlushLocked(&out, kWriteBurstSegments);
    EnqueueLocked(&out);
  }
  SendPending();
  return static_cast<int>(length);
}

void CRUDP::FlushLocked(Outbox* out, size_t max_burst) {
  int64_t window = std::max<int64_t>(congestion_window_, 5000);
  window = std::min<int64_t>(window, peer_window_);
  const int64_t room = std::max<int64_t>(window - static_cast<int64_t>(bytes_in_flight_), 0);
  int64_t budget =
      std::min(room, static_cast<int64_t>(bytes_queued_) - static_cast<int64_t>(bytes_in_flight_));
  const bool had_flight = bytes_in_flight_ > 0;
  // With the extensions the window is large; sent whole it would overrun
  // the queues on the way (the peer's socket buffer first). Each pass sends a
  // few segments, and each acknowledgement a few more.
  size_t burst = ExtendedLocked() ? max_burst : SIZE_MAX;
  while (budget > 0 && burst-- > 0) {
    Segment* segment = FindLocked(next_to_transmit_);
    if (!segment) break;
    const auto size = static_cast<int64_t>(segment->size);
    // A segment larger than what is left waits for room unless the pipe was
    // empty: then it goes, or nothing would ever move.
    if (size > budget && had_flight) break;
    TransmitLocked(next_to_transmit_, *segment, out);
    ++next_to_transmit_;
    budget -= size;
  }
}

void CRUDP::TransmitLocked(uint32_t sequence, Segment& segment, Outbox* out) {
  const uint64_t now = clock_->NowMs();
  if (segment.transmissions == 0) {
    // An idle pipe restarts the delivery clock: the rate is measured from
    // this send, not from the last acknowledgement before the pause.
    if (bytes_in_flight_ == 0) delivered_ms_ = now;
    bytes_in_flight_ += segment.size;
    // No more bytes join it: its datagram is complete.
    uint8_t* datagram = segment.packet.data();
    datagram[4] = kStreamData;
    PutLe32(datagram + 5, sequence);
    segment.packet.set_length(kStreamDataHeadSize + segment.size);
    SealStreamDatagram(datagram, segment.packet.length());
  } else {
    ++retransmissions_;
  }
  segment.transmission_order = next_transmission_order_++;
  transmissions_.emplace_back(segment.transmission_order, sequence);
  segment.delivered_at_send = delivered_bytes_;
  segment.delivered_ms_at_send = delivered_ms_;
  segment.app_limited = app_limited_until_ != 0;
  if (segment.transmissions < 255) ++segment.transmissions;
  segment.last_transmission_ms = now;
  out->push_back(segment.packet);
}

void CRUDP::ProbeLocked(Outbox* out) { out->push_back(MakeStreamData(0, nullptr, 0)); }

void CRUDP::OnTimer() {
  Outbox out;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!attached_) return;
    const uint64_t now = clock_->NowMs();
    if (options_.extensions && !peer_offered_ && now - last_offer_ms_ >= kTimerIntervalMs &&
        offers_sent_ < kMaxUnansweredOffers)
      OfferLocked(&out);
    uint64_t timeout = uint64_t{rto_} << std::min<uint32_t>(retries_, 15);
    if (rto_ >= 1000 || timeout > 1000) timeout = 1000;
    if (timeout < 5) timeout = 5;
    bool resent = false;
    if (ExtendedLocked() && retries_ == 0 && have_min_rtt_ && bytes_queued_ == bytes_in_flight_) {
      // The tail of a write: nothing more to send, so no later segment can
      // show its loss. The first time-out comes after two round trips (a
      // tail-loss probe), not after the full retransmission time-out.
      timeout = std::min<uint64_t>(
          timeout, std::max<uint64_t>(2 * uint64_t{std::max(smoothed_rtt_, min_rtt_)},
                                      kTailProbeMinMs));
    }
    if (ExtendedLocked()) {
      // Loss in mid-stream is found from later acknowledgements; what times
      // out here is the tail or a dead path. The oldest transmissions go
      // again, a few per pass, and their answers show what else is missing.
      uint32_t expired[kMinWindowSegments];
      size_t expired_count = 0;
      TrimLocked();
      for (const auto& entry : transmissions_) {
        if (expired_count == kMinWindowSegments) break;
        if (!LiveTransmissionLocked(entry)) continue;
        if (now - FindLocked(entry.second)->last_transmission_ms < timeout) break;
        expired[expired_count++] = entry.second;
      }
      if (expired_count > 0) {
        // A second time-out in a row means the path, not one datagram.
        if (++retries_ >= 2)
          congestion_window_ =
              std::max<uint32_t>(congestion_window_ / 2,
                                 static_cast<uint32_t>(kMinWindowSegments * SegmentLimitLocked()));
        resent = true;
        for (size_t i = 0; i < expired_count; ++i)
          TransmitLocked(expired[i], *FindLocked(expired[i]), &out);
      }
      // What writes left waiting (less than a write burst) goes now at the
      // latest.
      FlushLocked(&out, kWriteBurstSegments);
    }
    if (!ExtendedLocked()) {
      for (uint32_t sequence = send_base_; sequence < next_to_transmit_; ++sequence) {
        Segment* segment = FindLocked(sequence);
        if (!segment) continue;
        if (now - segment->last_transmission_ms < timeout) continue;
        if (!resent) {
          ++retries_;
          slow_start_threshold_ = std::max<uint32_t>(congestion_window_ / 2, 500);
          congestion_window_ = slow_start_threshold_;
          resent = true;
        }
        TransmitLocked(sequence, *segment, &out);
      }
    }
    if (!resent && (bytes_in_flight_ > 0 || bytes_queued_ > 0) && now - last_ack_ms_ > 1)
      ProbeLocked(&out);
    if (owed_ack_ != 0)
      AckLocked(owed_ack_, &out);
    else if (window_closed_)
      AckLocked(delivered_, &out);
    EnqueueLocked(&out);
  }
  SendPending();
}

uint32_t CRUDP::TimerDelayMs() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (ExtendedLocked() && bytes_in_flight_ > 0) return static_cast<uint32_t>(kTailProbeMinMs);
  return kTimerIntervalMs;
}

void CRUDP::OnDatagram(const void* data, size_t length, bool batch_end_follows) {
  StreamDatagram datagram;
  if (!DecodeStreamDatagram(static_cast<const uint8_t*>(data), length, &datagram)) return;
  Outbox out;
  bool deferred;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const bool first_from_peer = !heard_from_peer_;
    heard_from_peer_ = true;
    // A batch answers once at its end: one acknowledgement for all it
    // brought, and the segments all its acknowledgements released in one
    // send (the timer pass sends them should the end never come).
    deferred = in_batch_ = batch_end_follows && ExtendedLocked();
    switch (datagram.type) {
      case kStreamAck:
        if (ExtendedLocked()) {
          // The peer has not had our offer yet: its plain acknowledgement is
          // a selective one of a single segment.
          datagram.cumulative = 0;
          if (datagram.sequence != 0) {
            datagram.blocks[0] = {datagram.sequence, datagram.sequence};
            datagram.block_count = 1;
          }
          OnSackLocked(datagram, &out);
        } else {
          OnAckLocked(datagram.sequence, datagram.window, &out);
        }
        break;
      case kStreamData:
        OnDataLocked(datagram.sequence, datagram.data, datagram.size, &out);
        break;
      case kStreamOptions:
        if (options_.extensions) OnOptionsLocked(datagram, &out);
        break;
      case kStreamSack:
        if (options_.extensions) OnSackLocked(datagram, &out);
        break;
      default:
        break;
    }
    // The offers made so far may all have gone before the channel had a
    // connection (and gone nowhere); the peer's first datagram shows the
    // path works, so one goes now instead of at the next timer offer, up to
    // a timer interval of basic-format sending later.
    if (first_from_peer && options_.extensions && !peer_offered_) OfferLocked(&out);
    in_batch_ = false;
    EnqueueLocked(&out);
  }
  if (!deferred) SendPending();
  if (datagram.type == kStreamData) Deliver();
}

void CRUDP::OnReceiveBatchEnd() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (owed_ack_ != 0 && ExtendedLocked()) {
      Outbox out;
      AckLocked(owed_ack_, &out);
      EnqueueLocked(&out);
    }
  }
  SendPending();
}

void CRUDP::AckSoonLocked(uint32_t sequence, Outbox* out) {
  if (in_batch_ && sequence != 0)
    owed_ack_ = sequence;
  else
    AckLocked(sequence, out);
}

void CRUDP::OnAckLocked(uint32_t sequence, uint32_t window, Outbox* out) {
  const uint64_t now = clock_->NowMs();
  last_ack_ms_ = last_receive_ms_ = now;
  peer_window_ = window;
  Segment* found = sequence == 0 ? nullptr : FindLocked(sequence);
  if (!found) {
    FlushLocked(out);
    return;
  }
  Segment& segment = *found;
  if (segment.transmissions == 0) return;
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
  AcknowledgeLocked(sequence, segment);
  TrimLocked();  // `segment` may be gone
  // The oldest mark moves whenever its segment is acknowledged, also after a
  // retransmission: otherwise every later acknowledgement would count as a
  // duplicate for good and fast retransmission would never work again.
  if (sequence == oldest_unacknowledged_) {
    if (duplicate_count_ > 0) congestion_window_ = slow_start_threshold_;
    oldest_unacknowledged_ = next_to_transmit_;
    if (const uint32_t oldest = OldestInFlightLocked(); oldest != 0)
      oldest_unacknowledged_ = std::min(oldest, next_to_transmit_);
    duplicate_count_ = 0;
  } else if (sequence > oldest_unacknowledged_) {
    ++duplicate_count_;
    if (duplicate_count_ >= 3) {
      if (duplicate_count_ == 3) {
        slow_start_threshold_ = std::max<uint32_t>(congestion_window_ / 2, 500);
        congestion_window_ = slow_start_threshold_;
      }
      Segment* oldest = FindLocked(oldest_unacknowledged_);
      if (oldest && oldest->transmissions > 0)
        TransmitLocked(oldest_unacknowledged_, *oldest, out);
    }
  }
  if (bytes_queued_ == 0) all_acked_.notify_all();
  if (room_waiters_ > 0 && !QueueFullLocked()) room_.notify_all();
  FlushLocked(out);
}

void CRUDP::OfferLocked(Outbox* out) {
  out->push_back(MakeStreamOptions(peer_offered_ ? 0 : kStreamOptionsAnswerWanted,
                                   options_.max_segment, kExtendedReceiveBuffer));
  last_offer_ms_ = clock_->NowMs();
  // Offers made before anything came from the peer may have gone nowhere
  // (no connection yet); only those the peer could have read are counted.
  if (heard_from_peer_ || offers_sent_ == 0) ++offers_sent_;
}

void CRUDP::OnOptionsLocked(const StreamDatagram& offer, Outbox* out) {
  const bool first = !peer_offered_;
  peer_offered_ = true;
  peer_max_segment_ = offer.max_segment;
  if (offer.flags & kStreamOptionsAnswerWanted) OfferLocked(out);
  if (first) {
    // The peer's buffer until its first acknowledgement says what is free.
    if (last_ack_ms_ <= created_ms_) peer_window_ = offer.window;
    FlushLocked(out);
  }
}

size_t CRUDP::AcknowledgeLocked(uint32_t, Segment& segment) {
  const size_t size = segment.size;
  bytes_in_flight_ -= size;
  bytes_queued_ -= size;
  --queued_segments_;
  segment.acknowledged = true;
  segment.packet = StreamPacket();  // a send still holding it keeps it alive
  return size;
}

void CRUDP::SampleRttLocked(uint32_t sample) {
  const uint32_t deviation =
      sample > smoothed_rtt_ ? sample - smoothed_rtt_ : smoothed_rtt_ - sample;
  rtt_variation_ = (3 * rtt_variation_ + deviation) / 4;
  smoothed_rtt_ = (7 * smoothed_rtt_ + sample) / 8;
  rto_ = std::max<uint32_t>(smoothed_rtt_ + 4 * rtt_variation_, 25);
  const uint64_t now = clock_->NowMs();
  if (!have_min_rtt_ || sample <= min_rtt_ || now - min_rtt_ms_ > kMinRttLifetimeMs) {
    min_rtt_ = sample;
    min_rtt_ms_ = now;
    have_min_rtt_ = true;
  }
}

void CRUDP::OnSackLocked(const StreamDatagram& ack, Outbox* out) {
  const uint64_t now = clock_->NowMs();
  last_ack_ms_ = last_receive_ms_ = now;
  peer_window_ = ack.window;
  // Only what has been sent can be acknowledged.
  const uint32_t sent_through = next_to_transmit_ - 1;
  if (ack.sequence != 0 && ack.sequence <= sent_through) {
    const Segment* segment = FindLocked(ack.sequence);
    if (segment && segment->transmissions == 1)
      SampleRttLocked(static_cast<uint32_t>(now - segment->last_transmission_ms));
  }
  size_t acked = 0;
  size_t acked_segments = 0;
  bool have_newest = false;
  Segment newest;  // the latest sent of those acknowledged now: its rate sample
  auto take = [&](uint32_t sequence, Segment& segment) {
    // A segment sent again and acknowledged sooner than a round trip after
    // that was answered for its earlier copy: its latest send says nothing
    // about what went after it (taking it would call all that lost).
    const bool unambiguous = segment.transmissions == 1 ||
                             now - segment.last_transmission_ms >= (have_min_rtt_ ? min_rtt_ : 0);
    if (unambiguous && (!have_newest || segment.transmission_order > newest.transmission_order)) {
      newest.transmission_order = segment.transmission_order;
      newest.delivered_at_send = segment.delivered_at_send;
      newest.delivered_ms_at_send = segment.delivered_ms_at_send;
      newest.last_transmission_ms = segment.last_transmission_ms;
      newest.app_limited = segment.app_limited;
      have_newest = true;
    }
    acked += AcknowledgeLocked(sequence, segment);
    ++acked_segments;
  };
  // Acknowledged segments stay in the queue (marked) until the end: the
  // numbers keep their places meanwhile.
  auto take_range = [&](uint32_t first, uint32_t last) {
    for (uint64_t sequence = std::max(first, send_base_); sequence <= last; ++sequence) {
      if (Segment* segment = FindLocked(static_cast<uint32_t>(sequence)))
        take(static_cast<uint32_t>(sequence), *segment);
    }
  };
  const uint32_t cumulative = std::min(ack.cumulative, sent_through);
  take_range(send_base_, cumulative);
  for (size_t i = 0; i < ack.block_count; ++i)
    take_range(ack.blocks[i].first, std::min(ack.blocks[i].last, sent_through));
  TrimLocked();
  oldest_unacknowledged_ = next_to_transmit_;
  if (const uint32_t oldest = OldestInFlightLocked(); oldest != 0)
    oldest_unacknowledged_ = std::min(oldest, next_to_transmit_);
  if (acked > 0) {
    retries_ = 0;
    if (have_newest) {
      UpdateCongestionLocked(acked, &newest, now);
      DetectLossLocked(newest.transmission_order, newest.last_transmission_ms, out);
    } else {
      delivered_bytes_ += acked;
      delivered_ms_ = now;
    }
    if (bytes_queued_ == 0) all_acked_.notify_all();
    if (room_waiters_ > 0 && !QueueFullLocked()) room_.notify_all();
  }
  // What this acknowledgement released goes, and a few more: one that
  // answers a whole batch releases many.
  FlushLocked(out, std::max(kMaxBurstSegments, acked_segments + kMaxBurstSegments / 2));
}

void CRUDP::DetectLossLocked(uint64_t newest_acked_order, uint64_t newest_acked_sent_ms,
                             Outbox* out) {
  // Sent three transmissions and a quarter of the least round trip (at
  // least 1 ms) before a segment that has been acknowledged: reordering on
  // the way seldom goes further than that, loss does.
  const uint64_t reorder_ms = std::max<uint32_t>(have_min_rtt_ ? min_rtt_ / 4 : 0, 1);
  for (TrimLocked(); !transmissions_.empty() &&
                     transmissions_.front().first + kReorderTolerance < newest_acked_order;
       TrimLocked()) {
    const uint32_t sequence = transmissions_.front().second;
    Segment& segment = *FindLocked(sequence);
    if (segment.last_transmission_ms + reorder_ms > newest_acked_sent_ms) break;
    round_lost_ += segment.size;
    TransmitLocked(sequence, segment, out);  // now the latest sent
  }
}

double CRUDP::MaxRateLocked() const {
  double best = 0;
  for (const RoundRate& rate : rates_)
    if (rate.round + kRateRounds > round_) best = std::max(best, rate.bytes_per_ms);
  return best;
}

void CRUDP::UpdateCongestionLocked(size_t acked, const Segment* newest, uint64_t now) {
  delivered_bytes_ += acked;
  delivered_ms_ = now;
  round_delivered_ += acked;
  if (app_limited_until_ != 0 && delivered_bytes_ > app_limited_until_) app_limited_until_ = 0;
  const uint64_t interval = std::max<uint64_t>(
      {now - newest->delivered_ms_at_send, now - newest->last_transmission_ms, 1});
  const double rate = static_cast<double>(delivered_bytes_ - newest->delivered_at_send) /
                      static_cast<double>(interval);
  // A segment sent while the writer left the pipe part empty shows what the
  // writer gave, not what the path takes: it may raise the estimate, never
  // lower it (nor age the better samples out).
  if (!newest->app_limited) round_path_limited_ = true;
  if (!newest->app_limited || rate > MaxRateLocked()) {
    RoundRate& slot = rates_[round_ % kRateRounds];
    if (slot.round != round_) slot = {round_, 0};
    slot.bytes_per_ms = std::max(slot.bytes_per_ms, rate);
  }
  const auto min_window = static_cast<uint32_t>(kMinWindowSegments * SegmentLimitLocked());
  if (newest->delivered_at_send >= round_end_delivered_) {
    // A round trip has passed since the round began.
    if (round_lost_ * kHeavyLossDivisor > round_delivered_ + round_lost_) {
      congestion_window_ = std::max<uint32_t>(
          static_cast<uint32_t>(congestion_window_ * kHeavyLossFactor), min_window);
      for (RoundRate& r : rates_) r.bytes_per_ms *= kHeavyLossFactor;
      pipe_filled_ = true;
    }
    if (!pipe_filled_ && round_path_limited_) {
      const double best = MaxRateLocked();
      if (best >= full_rate_ * kStartupGrowth) {
        full_rate_ = best;
        rounds_without_growth_ = 0;
      } else if (++rounds_without_growth_ >= kStartupFlatRounds) {
        pipe_filled_ = true;
      }
    }
    // Rounds the writer alone limited leave the filter as it was.
    if (round_path_limited_) ++round_;
    round_path_limited_ = false;
    round_end_delivered_ = delivered_bytes_;
    round_delivered_ = round_lost_ = 0;
  }
  const double rtt = std::max<uint32_t>(have_min_rtt_ ? min_rtt_ : smoothed_rtt_, 1);
  const double target = kWindowGain * MaxRateLocked() * rtt;
  constexpr double kMaxWindow = 64.0 * 1024 * 1024;
  double window = static_cast<double>(congestion_window_) + static_cast<double>(acked);
  if (pipe_filled_) window = std::min(window, std::max(target, static_cast<double>(min_window)));
  congestion_window_ =
      static_cast<uint32_t>(std::clamp(window, static_cast<double>(min_window), kMaxWindow));
}

void CRUDP::NoteReceivedLocked(uint32_t sequence) {
  if (sequence <= contiguous_) return;
  if (sequence == contiguous_ + 1) {
    contiguous_ = sequence;
    auto first = received_ranges_.begin();
    if (first != received_ranges_.end() && first->first == contiguous_ + 1) {
      contiguous_ = first->second;
      received_ranges_.erase(first);
    }
    return;
  }
  auto after = received_ranges_.upper_bound(sequence);
  if (after != received_ranges_.begin()) {
    auto before = std::prev(after);
    if (before->second >= sequence) return;  // already held
    if (before->second + 1 == sequence) {
      before->second = sequence;
      if (after != received_ranges_.end() && after->first == sequence + 1) {
        before->second = after->second;
        received_ranges_.erase(after);
      }
      return;
    }
  }
  if (after != received_ranges_.end() && after->first == sequence + 1) {
    const uint32_t last = after->second;
    received_ranges_.erase(after);
    received_ranges_.emplace(sequence, last);
    return;
  }
  received_ranges_.emplace(sequence, sequence);
}

uint32_t CRUDP::ReceiveBufferLocked() const {
  return ExtendedLocked() ? kExtendedReceiveBuffer : kReceiveBuffer;
}

uint32_t CRUDP::FreeWindowLocked() const {
  const uint32_t buffer = ReceiveBufferLocked();
  return bytes_buffered_ >= buffer ? 0 : buffer - static_cast<uint32_t>(bytes_buffered_);
}

void CRUDP::AckLocked(uint32_t sequence, Outbox* out) {
  unacknowledged_in_order_ = 0;
  owed_ack_ = 0;
  const uint32_t window = FreeWindowLocked();
  window_closed_ = window < kStreamMaxSegment;
  if (!ExtendedLocked()) {
    out->push_back(MakeStreamAck(sequence, window));
    return;
  }
  // The block holding the segment just arrived first, then the lowest ones:
  // those say what is missing right after the cumulative number.
  StreamSackBlock blocks[kStreamMaxSackBlocks];
  size_t count = 0;
  auto own = received_ranges_.end();
  if (sequence > contiguous_) {
    own = received_ranges_.upper_bound(sequence);
    if (own != received_ranges_.begin() && std::prev(own)->second >= sequence) {
      --own;
      blocks[count++] = {own->first, own->second};
    } else {
      own = received_ranges_.end();
    }
  }
  for (auto it = received_ranges_.begin();
       it != received_ranges_.end() && count < kStreamMaxSackBlocks; ++it)
    if (it != own) blocks[count++] = {it->first, it->second};
  out->push_back(MakeStreamSack(sequence, window, contiguous_, blocks, count));
}

void CRUDP::OnDataLocked(uint32_t sequence, const uint8_t* data, size_t size, Outbox* out) {
  last_receive_ms_ = clock_->NowMs();
  if (sequence == 0) {
    if (bytes_buffered_ < ReceiveBufferLocked()) AckLocked(0, out);
    return;
  }
  if (sequence <= delivered_ || receive_queue_.count(sequence)) {
    AckSoonLocked(sequence, out);
    return;
  }
  if (ExtendedLocked() ? bytes_buffered_ + size > kExtendedReceiveHardLimit
                       : receive_queue_.size() > 64 && sequence > delivered_ + 25)
    return;
  receive_queue_.emplace(sequence, std::string(reinterpret_cast<const char*>(data), size));
  NoteReceivedLocked(sequence);
  bytes_buffered_ += size;
  // With the extensions an acknowledgement says all that arrived, so one for
  // every second segment in order is enough (half the datagrams back); one
  // after a gap or a duplicate goes at once, as loss must be seen quickly.
  // The timer pass sends one still owed.
  if (ExtendedLocked() && sequence == contiguous_ && received_ranges_.empty() &&
      ++unacknowledged_in_order_ < kAckEverySegments) {
    owed_ack_ = sequence;
    return;
  }
  AckSoonLocked(sequence, out);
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

void CRUDP::EnqueueLocked(Outbox* out) {
  if (pending_out_.empty()) {
    pending_out_.swap(*out);
    return;
  }
  for (auto& datagram : *out) pending_out_.push_back(std::move(datagram));
}

void CRUDP::SendPending() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (sending_ || pending_out_.empty()) return;  // the sending thread takes these too
    sending_ = true;
  }
  Outbox batch;
  for (;;) {
    batch.clear();
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (pending_out_.empty()) {
        sending_ = false;
        return;
      }
      batch.swap(pending_out_);
    }
    channel_->SendDatagrams(batch.data(), batch.size());
  }
}

uint32_t CRUDP::WaitAllAcked(uint32_t ms) {
  const uint64_t deadline = clock_->NowMs() + ms;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (bytes_queued_ == 0) return 0;
      all_acked_.wait_for(hold, std::chrono::milliseconds(1), [this] { return bytes_queued_ == 0; });
      if (bytes_queued_ == 0) return 0;
      if (clock_->NowMs() >= deadline) return static_cast<uint32_t>(bytes_queued_);
    }
    OnTimer();
  }
}

bool CRUDP::WaitSendRoom(uint32_t ms) {
  const uint64_t deadline = clock_->NowMs() + ms;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!attached_) return false;
    if (!QueueFullLocked()) return true;
    if (clock_->NowMs() >= deadline) return false;
    ++room_waiters_;
    room_.wait_for(hold, std::chrono::milliseconds(1));
    --room_waiters_;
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
  for (const Segment& segment : send_queue_)
    if (!segment.acknowledged) s.queued_segment_sizes.push_back(segment.size);
  s.receive_queue_segments = receive_queue_.size();
  s.extended = ExtendedLocked();
  s.segment_size = SegmentLimitLocked();
  s.receive_window = ReceiveBufferLocked();
  s.retransmissions = retransmissions_;
  return s;
}

}  // namespace network::transport
