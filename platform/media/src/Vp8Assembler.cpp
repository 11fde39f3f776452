#include "Vp8Assembler.h"

#include <algorithm>

namespace engine {

namespace {
// A packet missing this long is given up even if it was never asked for
// (no transport for the feedback, or a sender that keeps no history).
constexpr int64_t kGiveUpMs = 1000;
// NACKs in one feedback message at most: a burst longer than this is better
// healed by a key frame.
constexpr size_t kMostNacks = 64;
}  // namespace

int64_t Vp8Assembler::Unwrap(uint16_t seq) const {
  if (!seen_) return seq;
  return highest_ + int16_t(uint16_t(seq - uint16_t(highest_)));
}

Vp8Assembler::Slot* Vp8Assembler::Find(int64_t seq) {
  Slot& s = SlotOf(seq);
  return s.used && s.seq == seq ? &s : nullptr;
}

int Vp8Assembler::RetryMs() const {
  // The measured round trip already holds the sender's turn; a little more
  // for jitter.
  return std::clamp(rttMs_ + 20, kMinRetryMs, kMaxRetryMs);
}

bool Vp8Assembler::GivenUp(int64_t seq, int64_t nowMs) const {
  auto it = missing_.find(seq);
  if (it == missing_.end()) return true;  // not awaited: nothing will come
  const Missing& m = it->second;
  if (nowMs - m.noticedMs >= kGiveUpMs) return true;
  return m.asks >= kMaxAsks && nowMs - m.askedMs >= RetryMs();
}

void Vp8Assembler::Drop(int64_t seq) {
  if (Slot* s = Find(seq)) s->used = false;
  missing_.erase(seq);
  if (!brokenRun_) ++broken_;
  brokenRun_ = true;
  loss_ = true;
  next_ = std::max(next_, seq + 1);
}

void Vp8Assembler::StartOver(int64_t seq) {
  for (Slot& s : slots_) s.used = false;
  missing_.clear();
  ++broken_;
  loss_ = true;
  brokenRun_ = true;
  highest_ = seq;
  next_ = seq;
}

void Vp8Assembler::Add(uint16_t sequence, uint32_t timestamp, bool marker,
                       std::span<const uint8_t> p, int64_t nowMs) {
  if (p.empty()) return;
  size_t at = 1;
  bool start = (p[0] & 0x10) && (p[0] & 0x07) == 0;
  if (p[0] & 0x80) {
    if (p.size() < 2) return;
    uint8_t ext = p[1];
    at = 2;
    if (ext & 0x80) {
      if (at >= p.size()) return;
      at += (p[at] & 0x80) ? 2 : 1;
    }
    if (ext & 0x40) ++at;
    if (ext & 0x30) ++at;
  }
  if (at > p.size()) return;
  int64_t seq = Unwrap(sequence);
  if (!seen_) {
    seen_ = true;
    highest_ = next_ = seq;
    lastFrameTimestamp_ = timestamp;
  }
  lastArrivalMs_ = nowMs;
  if (start && int32_t(timestamp - lastFrameTimestamp_) > 0) {
    int ms = int((timestamp - lastFrameTimestamp_) / 90);
    if (ms <= 1000) frameMs_ = (3 * frameMs_ + ms) / 4;
    lastFrameTimestamp_ = timestamp;
  }
  if (seq < next_) return;  // its frame was passed or played: late or twice
  // Further ahead than the packets held: the sender jumped (a new stream, a
  // long outage); start over from it.
  if (seq - next_ >= int64_t(kSlots)) StartOver(seq);
  if (seq >= highest_) newestEndsFrame_ = marker;
  if (seq > highest_) {
    for (int64_t gap = highest_ + 1; gap < seq; ++gap) missing_[gap] = {nowMs, 0, 0};
    highest_ = seq;
  } else if (auto it = missing_.find(seq); it != missing_.end()) {
    // Asked for once, the answer times the round trip; after two asks it
    // is not known which one it answers.
    if (it->second.asks == 1) rttMs_ = (7 * rttMs_ + int(nowMs - it->second.askedMs)) / 8;
    if (it->second.asks > 0) ++recovered_;
    missing_.erase(it);
  }
  Slot& s = SlotOf(seq);
  if (s.used && s.seq == seq) return;  // twice
  s.used = true;
  s.start = start;
  s.marker = marker;
  s.seq = seq;
  s.timestamp = timestamp;
  s.data.assign(p.begin() + long(at), p.end());
}

std::optional<Vp8Assembler::Frame> Vp8Assembler::Next(int64_t nowMs) {
  while (seen_ && next_ <= highest_) {
    Slot* first = Find(next_);
    if (!first) {
      if (!GivenUp(next_, nowMs)) return std::nullopt;  // a resend may still come
      Drop(next_);
      continue;
    }
    if (!first->start) {  // the middle of a frame whose start is gone
      Drop(next_);
      continue;
    }
    size_t bytes = 0;
    int64_t end = next_;
    bool whole = false;
    for (;; ++end) {
      if (end > highest_) return std::nullopt;  // the rest has yet to come
      Slot* p = Find(end);
      if (!p) {
        if (!GivenUp(end, nowMs)) return std::nullopt;
        Drop(end);
        break;
      }
      if (end != next_ && (p->start || p->timestamp != first->timestamp)) break;
      bytes += p->data.size();
      if (bytes > kMaxFrameBytes) {
        Drop(end);
        break;
      }
      if (p->marker) {
        whole = true;
        break;
      }
    }
    if (!whole) {
      // The frame cannot be whole: what is left of it is passed over.
      for (int64_t d = next_; d < end; ++d) Drop(d);
      next_ = std::max(next_, end);
      continue;
    }
    frame_.clear();
    uint32_t timestamp = first->timestamp;
    for (int64_t d = next_; d <= end; ++d) {
      Slot& s = SlotOf(d);
      frame_.insert(frame_.end(), s.data.begin(), s.data.end());
      s.used = false;
    }
    next_ = end + 1;
    brokenRun_ = false;
    return Frame{std::span<const uint8_t>(frame_), timestamp};
  }
  return std::nullopt;
}

void Vp8Assembler::TakeNacks(int64_t nowMs, std::vector<uint16_t>& out) {
  out.clear();
  int retry = RetryMs();
  int64_t quiet = nowMs - lastArrivalMs_;
  int stalled = newestEndsFrame_ ? frameMs_ + kReorderMs : kReorderMs;
  if (seen_ && quiet >= stalled && quiet < kGiveUpMs && nowMs - stallAskedMs_ >= retry) {
    // One request item covers the newest's next 17.
    for (int64_t after = highest_ + 1; after <= highest_ + 17; ++after)
      out.push_back(uint16_t(after));
    stallAskedMs_ = nowMs;
  }
  for (auto& [seq, m] : missing_) {
    if (out.size() >= kMostNacks) break;
    if (seq < next_ || nowMs - m.noticedMs < kReorderMs || m.asks >= kMaxAsks) continue;
    if (m.asks > 0 && nowMs - m.askedMs < retry) continue;
    out.push_back(uint16_t(seq));
    ++m.asks;
    m.askedMs = nowMs;
  }
}

}  // namespace engine
