// Puts VP8 frames back together from RTP payloads (RFC 7741) that arrive
// out of order, late, twice or not at all. Packets wait by sequence number
// and frames come out whole and in order. A gap is only called lost after a
// short reorder window; a lost packet is asked for again (a generic NACK)
// and waited for while a resend can still come; only then is it given up,
// and the decoder needs a key frame. Not thread-safe: the channel's lock
// guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace engine {

class Vp8Assembler {
 public:
  // A frame growing past this is a peer's fault: it is dropped.
  static constexpr size_t kMaxFrameBytes = size_t(2) << 20;
  static constexpr size_t kSlots = 512;   // packets held: about two seconds of video
  static constexpr int kReorderMs = 10;   // a gap this young is reordering, not loss
  static constexpr int kMaxAsks = 3;      // NACKs for one packet before it is given up
  static constexpr int kMinRetryMs = 40;  // between NACKs for one packet
  static constexpr int kMaxRetryMs = 500;

  // One packet's payload, arrived at nowMs.
  void Add(uint16_t sequence, uint32_t timestamp, bool marker, std::span<const uint8_t> payload,
           int64_t nowMs);
  struct Frame {
    std::span<const uint8_t> bytes;  // valid until the next call
    uint32_t timestamp = 0;
  };
  // The next whole frame in sequence order, once all its packets are here.
  // A packet given up (asked for kMaxAsks times with no answer) or pushed
  // out by newer ones breaks its frame: the frames up to the next one
  // whole are passed over and TakeLoss() tells.
  std::optional<Frame> Next(int64_t nowMs);
  // The packets to ask the sender for now: missing longer than the reorder
  // window and not asked for within the retry time. When nothing at all has
  // come for a frame's interval past the reorder window, the packets after
  // the newest are asked for too: a lost frame end or a burst of whole
  // frames leaves no gap to see until the next packet gets through, and a
  // sender answers only for packets it has sent. A frame's packets leave
  // the sender together, so when the newest packet does not end its frame
  // the rest is asked for after the reorder window alone.
  void TakeNacks(int64_t nowMs, std::vector<uint16_t>& out);
  // Frames lost or broken so far.
  int BrokenFrames() const { return broken_; }
  // Whether a frame was given up since the last call: the decoder then
  // needs a key frame before it can go on.
  bool TakeLoss() {
    bool l = loss_;
    loss_ = false;
    return l;
  }
  // The round trip of a NACK to its resend, as measured (ms); the retry
  // time follows it.
  int RoundTripMs() const { return rttMs_; }
  int RetryMs() const;
  uint64_t Resent() const { return recovered_; }

 private:
  struct Slot {
    bool used = false;
    bool start = false, marker = false;
    int64_t seq = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> data;  // the payload without its descriptor
  };
  struct Missing {
    int64_t noticedMs = 0, askedMs = 0;
    int asks = 0;
  };
  Slot& SlotOf(int64_t seq) { return slots_[size_t(seq) % kSlots]; }
  Slot* Find(int64_t seq);
  int64_t Unwrap(uint16_t seq) const;
  bool GivenUp(int64_t seq, int64_t nowMs) const;
  void Drop(int64_t seq);  // passes over a packet that cannot make a whole frame
  void StartOver(int64_t seq);

  std::array<Slot, kSlots> slots_{};
  std::map<int64_t, Missing> missing_;
  std::vector<uint8_t> frame_;
  bool seen_ = false;
  int64_t highest_ = 0;  // the newest sequence number, unwrapped
  int64_t next_ = 0;     // where the next frame starts
  int broken_ = 0;
  bool loss_ = false;
  bool brokenRun_ = false;  // the frame being passed over is counted
  int rttMs_ = 100;         // until measured: a long-distance call's
  uint64_t recovered_ = 0;
  // Stall: the last arrival, the frame interval seen from the time stamps,
  // and when the packets after the newest were last asked for.
  int64_t lastArrivalMs_ = 0;
  bool newestEndsFrame_ = true;
  int frameMs_ = 40;
  uint32_t lastFrameTimestamp_ = 0;
  int64_t stallAskedMs_ = 0;
};

}  // namespace engine
