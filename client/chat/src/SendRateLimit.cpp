/*
 * Refuses sends that come too fast: sends within kQuickSendMs of the last accepted one use up
 * kMaxQuickSends, then all are refused until kBlockMs after that accepted send.
 */
#include "chat/SendRateLimit.h"

SendRateLimit& SendRateLimit::Shared() {
  static SendRateLimit shared;
  return shared;
}

bool SendRateLimit::TryAccept(uint32_t nowTick) {
  const uint32_t since = nowTick - lastTick_;  // modulo 2^32: the tick count wraps
  if (blockMs_ == 0) {
    if (since <= kQuickSendMs) {
      if (quickSends_ >= kMaxQuickSends) {
        blockMs_ = kBlockMs;
        return false;
      }
      ++quickSends_;
    }
  } else {
    if (since < blockMs_) return false;
    blockMs_ = 0;
    quickSends_ = 0;
  }
  lastTick_ = nowTick;
  return true;
}
