// What the call window and its toolbar show besides the pictures: the
// elapsed time, the network-quality level, the speaking frames, and the
// guard that lets the video and microphone buttons change once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace callui {

// "HH:MM:SS"; the hours grow to three digits after 99 hours.
std::string FormatElapsed(uint64_t seconds);

// The elapsed time of a call on a monotonic clock (a stopped or slowed
// worker cannot make it lag, a changed wall clock cannot make it jump).
class CallClock {
 public:
  using Clock = std::chrono::steady_clock;
  void Start(Clock::time_point now) { start_ = now; }
  uint64_t ElapsedSeconds(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> start_;
};

// At most one accepted click per second of the calendar clock (`now` in
// whole seconds): a click in the same second as the last accepted one is
// refused.
class RateGuard {
 public:
  bool Accept(int64_t now_seconds);

 private:
  int64_t last_ = 0;
};

// The call's link quality (0..100) sampled every 100 ms: every 30 samples
// give a level 0..4 (below 30 → 0, 30.. → 1, 50.. → 2, 70.. → 3, 90.. → 4).
class LinkQualityMeter {
 public:
  static constexpr int kSamples = 30;
  // The level once the 30th sample came in, else nothing.
  std::optional<int> Add(int quality);

 private:
  double sum_ = 0;
  int count_ = 0;
};

// The level the toolbar's indicator takes: at most 4; a negative level
// leaves `current` as it is.
int SignalLevelShown(int level, int current);

// The frame around a speaking avatar: drawn when the level rises above 1,
// erased when it falls back to 1 or 0.
class SpeakingFrameState {
 public:
  enum class Change { kNone, kDraw, kErase };
  Change Update(int level);
  // Muting the microphone: a drawn frame goes at once.
  Change Clear();

 private:
  int memory_ = 0;
};

// The turn a peer's rotate word asks for: 90, 180, 270, else 0.
int RotationOfWord(const std::string& word);

// The words the call windows send each other.
namespace words {
inline constexpr char kVideoOnAsk[] = "cmd_video_on_ask";
inline constexpr char kVideoOnAccept[] = "cmd_video_on_accept";
inline constexpr char kVideoOnRefuse[] = "cmd_video_on_refuse";
inline constexpr char kVideoOn[] = "cmd_video_on";
inline constexpr char kVideoOff[] = "cmd_video_off";
inline constexpr char kCallAcceptVideo[] = "cmd_video_call_accept_video";
inline constexpr char kCallAcceptAudio[] = "cmd_video_call_accept_audio";
inline constexpr char kInactive[] = "cmd_video_inactive";
inline constexpr char kActive[] = "cmd_video_active";
inline constexpr char kLandscape[] = "cmd_video_orientation_landscape";
inline constexpr char kPortrait[] = "cmd_video_orientation_portrait";
}  // namespace words

}  // namespace callui
