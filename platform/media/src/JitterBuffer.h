// The voice channel's jitter buffer: packets arriving out of order, twice,
// late or not at all become one 20 ms frame per playout tick. Playout waits
// a target delay that follows the jitter measured on the stream; a missing
// frame is rebuilt from the next packet's in-band redundancy when that one
// is already here, else concealed, and playout moves on: a packet arriving
// after its turn is late. Only a stream that fell behind (its newest packet
// came late) or a buffer below its target waits a frame for what is
// missing. A buffer holding more than its target asks the player to shorten
// what it plays (Frame::shorten); it never throws a frame away itself.
// Not thread-safe: the channel's lock guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

class JitterBuffer {
 public:
  static constexpr int kFrameMs = 20;
  static constexpr uint32_t kFrameUnits = 960;  // RTP units of one frame (48 kHz)
  static constexpr size_t kSlots = 64;          // 1.28 s: the most that is held
  static constexpr int kMinTargetMs = 40;       // two frames: room for the next packet's redundancy
  static constexpr int kMaxTargetMs = 400;      // beyond this a call is not a conversation
  // This long with no packet waiting at all (240 ms, beyond what a burst of
  // loss on a Wi-Fi link and jitter leave together): the talker stopped.
  static constexpr int kMaxConcealedFrames = 12;
  static constexpr size_t kMaxPayload = 1275;  // the largest Opus packet

  enum class Added { kAccepted, kDuplicate, kLate, kTooFarAhead, kTooLarge };
  Added Add(uint16_t sequence, uint32_t timestamp, std::span<const uint8_t> payload,
            int64_t arrivalMs);

  enum class Kind {
    kNothing,    // not playing: nothing has come, or the talker stopped
    kPacket,     // the frame's own packet
    kRedundant,  // rebuilt from the next packet's in-band redundancy
    kConcealed,  // guessed from what played before
  };
  struct Frame {
    Kind kind = Kind::kNothing;
    std::span<const uint8_t> payload;  // valid until the next call
    // The buffer holds more than its target: the player shortens this frame
    // (time-scaled, or left out when silent) so the delay comes down.
    bool shorten = false;
  };
  // The next 20 ms to play; playMs: when its first sample reaches the
  // speaker (now plus what the player still holds).
  Frame Next(int64_t playMs);

  int TargetMs() const { return targetMs_; }
  // The delay the target aims at: how long the quickest recent packet
  // waits before it plays, plus its own frame.
  int DelayMs() const;
  // Whether frames play, and the RTP time stamp of the one played last.
  bool Playing() const { return playing_; }
  uint32_t PlayedTimestamp() const { return uint32_t(nextTs_ - int64_t(kFrameUnits)); }
  // What the buffer holds ahead of playout, in ms.
  int BufferedMs() const;

  struct Counts {
    uint64_t packets = 0, redundant = 0, concealed = 0, nothing = 0;
    uint64_t late = 0, duplicate = 0, overflow = 0;
    uint64_t shorten = 0;  // frames handed out to be shortened
    uint64_t waited = 0;   // frames concealed without moving on
  };
  const Counts& GetCounts() const { return counts_; }
  void Reset();

 private:
  struct Slot {
    bool used = false;
    int64_t ts = 0;
    int64_t arrivalMs = 0;
    uint16_t sequence = 0;
    uint16_t size = 0;
    std::array<uint8_t, kMaxPayload> data{};
  };
  Slot& SlotOf(int64_t ts) { return slots_[size_t((ts / kFrameUnits) % kSlots)]; }
  Slot* Find(int64_t ts);
  int64_t Unwrap(uint32_t ts);
  void MeasureJitter(int64_t ts, int64_t arrivalMs);
  bool Ahead(int64_t from) const;  // anything waiting at or after from
  void Take(Slot& s, Frame& out);

  std::array<Slot, kSlots> slots_{};
  std::array<uint8_t, kMaxPayload> current_{};
  bool seen_ = false, playing_ = false;
  int64_t lastTs_ = 0;  // the newest unwrapped timestamp
  int64_t nextTs_ = 0;  // the frame played next
  int concealedRun_ = 0;
  int64_t offsetMs_ = 0;  // play time minus the stream's clock, at the last frame
  bool behind_ = false;   // the newest packet came after its turn
  // Jitter: each packet's delay relative to the stream's clock; the spread
  // over a window of the last packets sets the target.
  static constexpr size_t kDelayWindow = 128;  // about 2.5 s of packets
  std::array<int32_t, kDelayWindow> delays_{};
  size_t delayCount_ = 0, delayAt_ = 0;
  int targetMs_ = kMinTargetMs;
  int32_t quickestDelay_ = 0;  // the least delay in the window
  // Recently played sequence numbers, to tell a duplicate from a late one.
  std::array<uint16_t, 32> played_{};
  size_t playedAt_ = 0;
  Counts counts_;
};

}  // namespace engine
