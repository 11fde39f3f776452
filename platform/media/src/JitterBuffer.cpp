#include "JitterBuffer.h"

#include <algorithm>
#include <vector>

namespace engine {

int64_t JitterBuffer::Unwrap(uint32_t ts) {
  if (!seen_) return ts;
  return lastTs_ + int32_t(ts - uint32_t(lastTs_));
}

JitterBuffer::Slot* JitterBuffer::Find(int64_t ts) {
  Slot& s = SlotOf(ts);
  return s.used && s.ts == ts ? &s : nullptr;
}

bool JitterBuffer::Ahead(int64_t from) const {
  for (const Slot& s : slots_)
    if (s.used && s.ts >= from) return true;
  return false;
}

int JitterBuffer::DelayMs() const {
  if (!playing_) return 0;
  return int(offsetMs_ - quickestDelay_) + kFrameMs;
}

int JitterBuffer::BufferedMs() const {
  if (!playing_) return 0;
  int64_t newest = nextTs_ - int64_t(kFrameUnits);
  for (const Slot& s : slots_)
    if (s.used) newest = std::max(newest, s.ts);
  return int((newest + kFrameUnits - nextTs_) / (kFrameUnits / kFrameMs));
}

void JitterBuffer::MeasureJitter(int64_t ts, int64_t arrivalMs) {
  delays_[delayAt_] = int32_t(arrivalMs - ts / int64_t(kFrameUnits / kFrameMs));
  delayAt_ = (delayAt_ + 1) % kDelayWindow;
  delayCount_ = std::min(delayCount_ + 1, kDelayWindow);
  quickestDelay_ = *std::min_element(delays_.begin(), delays_.begin() + long(delayCount_));
  if (delayCount_ < 8) return;
  // The spread between the quickest packet and the 95th percentile: the
  // wait that lets 19 in 20 packets arrive in time; plus a frame for the
  // next packet to be here when its redundancy is needed.
  std::array<int32_t, kDelayWindow> sorted;
  std::copy_n(delays_.begin(), delayCount_, sorted.begin());
  auto end = sorted.begin() + long(delayCount_);
  size_t p95 = (delayCount_ * 95) / 100;
  std::nth_element(sorted.begin(), sorted.begin() + long(p95), end);
  int32_t high = sorted[p95];
  int32_t low = quickestDelay_;
  int wanted = int(high - low) + 2 * kFrameMs;
  wanted = (wanted + kFrameMs - 1) / kFrameMs * kFrameMs;
  targetMs_ = std::clamp(wanted, kMinTargetMs, kMaxTargetMs);
}

JitterBuffer::Added JitterBuffer::Add(uint16_t sequence, uint32_t timestamp,
                                      std::span<const uint8_t> payload, int64_t arrivalMs) {
  if (payload.size() > kMaxPayload || payload.empty()) return Added::kTooLarge;
  int64_t ts = Unwrap(timestamp);
  if (playing_ && ts < nextTs_) {
    bool again = std::find(played_.begin(), played_.end(), sequence) != played_.end();
    if (again) {
      ++counts_.duplicate;
      return Added::kDuplicate;
    }
    // A late packet is jitter too: the target must cover it next time. The
    // newest of the stream coming late means playout runs ahead of the
    // network (the path got slower); an older one was only overtaken.
    MeasureJitter(ts, arrivalMs);
    if (ts > lastTs_) {
      lastTs_ = ts;
      behind_ = true;
    }
    ++counts_.late;
    return Added::kLate;
  }
  if (Find(ts)) {
    ++counts_.duplicate;
    return Added::kDuplicate;
  }
  // A packet further ahead than the buffer holds: the sender jumped (a new
  // stream or a long pause); start over from it.
  if (playing_ && ts >= nextTs_ + int64_t(kSlots * kFrameUnits)) {
    ++counts_.overflow;
    Reset();
  }
  if (!seen_ || ts > lastTs_) {
    lastTs_ = ts;
    behind_ = false;
  }
  seen_ = true;
  MeasureJitter(ts, arrivalMs);
  Slot& s = SlotOf(ts);
  if (s.used) ++counts_.overflow;  // an old frame never played gives way
  s.used = true;
  s.ts = ts;
  s.arrivalMs = arrivalMs;
  s.sequence = sequence;
  s.size = uint16_t(payload.size());
  std::copy(payload.begin(), payload.end(), s.data.begin());
  return Added::kAccepted;
}

void JitterBuffer::Take(Slot& s, Frame& out) {
  std::copy_n(s.data.begin(), s.size, current_.begin());
  out.payload = std::span<const uint8_t>(current_.data(), s.size);
  played_[playedAt_] = s.sequence;
  playedAt_ = (playedAt_ + 1) % played_.size();
  s.used = false;
}

JitterBuffer::Frame JitterBuffer::Next(int64_t playMs) {
  Frame out;
  if (!playing_) {
    // Start once the earliest packet waiting has been held as long as the
    // quickest recent packet would be at the target delay (at the first
    // packet: its own wait), and a little longer: a packet stamped on a tick
    // may have come just after that tick's frame was taken. A slow packet
    // starts as soon as it is here.
    Slot* earliest = nullptr;
    for (Slot& s : slots_)
      if (s.used && (!earliest || s.ts < earliest->ts)) earliest = &s;
    int64_t quickestArrival =
        earliest ? earliest->ts / int64_t(kFrameUnits / kFrameMs) + quickestDelay_ : 0;
    if (!earliest || playMs - quickestArrival <= targetMs_ - kFrameMs) {
      ++counts_.nothing;
      return out;
    }
    playing_ = true;
    nextTs_ = earliest->ts;
    concealedRun_ = 0;
    behind_ = false;
  }
  offsetMs_ = playMs - nextTs_ / int64_t(kFrameUnits / kFrameMs);
  // How far the delay is from the target. Starting on a tick leaves it up
  // to a frame above, so only more than that is shortened.
  int excessMs = DelayMs() - targetMs_;
  out.shorten = excessMs > kFrameMs;
  if (Slot* s = Find(nextTs_)) {
    Take(*s, out);
    out.kind = Kind::kPacket;
    nextTs_ += kFrameUnits;
    concealedRun_ = 0;
    ++counts_.packets;
    if (out.shorten) ++counts_.shorten;
    return out;
  }
  bool ahead = Ahead(nextTs_);
  if (ahead) concealedRun_ = 0;
  if (!ahead && ++concealedRun_ > kMaxConcealedFrames) {
    // Nothing has come for longer than loss and jitter explain: the talker
    // stopped. Play nothing and buffer anew when he goes on.
    playing_ = false;
    ++counts_.nothing;
    out.shorten = false;
    return out;
  }
  // Lost or late: the next packet carries a copy of this frame at a lower
  // rate; without it the frame is guessed.
  if (Slot* next = Find(nextTs_ + kFrameUnits)) {
    std::copy_n(next->data.begin(), next->size, current_.begin());
    out.payload = std::span<const uint8_t>(current_.data(), next->size);
    out.kind = Kind::kRedundant;
    ++counts_.redundant;
  } else {
    out.kind = Kind::kConcealed;
    ++counts_.concealed;
  }
  // Playout moves on, whatever was lost, unless the stream fell behind or
  // the buffer is below its target: then this frame waits, and the guess
  // just played bridges the wait.
  if (!ahead && (behind_ || excessMs < 0)) {
    behind_ = false;
    ++counts_.waited;
    out.shorten = false;
    return out;
  }
  if (out.shorten) ++counts_.shorten;
  nextTs_ += kFrameUnits;
  return out;
}

void JitterBuffer::Reset() {
  for (Slot& s : slots_) s.used = false;
  playing_ = false;
  concealedRun_ = 0;
  behind_ = false;
}

}  // namespace engine
