/*
 * Turns raw call readings into what the call window shows: elapsed time, click limits, signal
 * level, speaking frames and rotation. CallClock, RateGuard, LinkQualityMeter and
 * SpeakingFrameState keep small state between calls; the free functions keep none. Callers pass
 * the time in and act on a returned change or level.
 */
#include "callui/CallIndicators.h"

#include <cstdio>

namespace callui {

std::string FormatElapsed(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

uint64_t CallClock::ElapsedSeconds(Clock::time_point now) const {
  if (!start_ || now < *start_) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - *start_).count());
}

bool RateGuard::Accept(int64_t now_seconds) {
  if (now_seconds - last_ <= 0) return false;
  last_ = now_seconds;
  return true;
}

// Gives a level once per kSamples readings, then starts afresh. An average of 100 makes 5.5,
// truncated to 5, then lowered to 4.
std::optional<int> LinkQualityMeter::Add(int quality) {
  sum_ += quality;
  if (++count_ < kSamples) return std::nullopt;
  int level = static_cast<int>(sum_ / kSamples / 20 + 0.5);
  if (level > 0) --level;
  sum_ = 0;
  count_ = 0;
  return level;
}

int SignalLevelShown(int level, int current) {
  if (level < 0) return current;
  return level > 4 ? 4 : level;
}

SpeakingFrameState::Change SpeakingFrameState::Update(int level) {
  if (level > 1 && memory_ == 0) {
    memory_ = level;
    return Change::kDraw;
  }
  // memory_ is 0 or above 1, so a frame is drawn once and erased once.
  if (level <= 1 && memory_ > 1) {
    memory_ = 0;
    return Change::kErase;
  }
  return Change::kNone;
}

SpeakingFrameState::Change SpeakingFrameState::Clear() {
  const bool drawn = memory_ > 1;
  memory_ = 0;
  return drawn ? Change::kErase : Change::kNone;
}

int RotationOfWord(const std::string& word) {
  if (word == "cmd_video_rotate_angle_90") return 90;
  if (word == "cmd_video_rotate_angle_180") return 180;
  if (word == "cmd_video_rotate_angle_270") return 270;
  return 0;
}

}  // namespace callui
