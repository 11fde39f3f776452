/*
 * Reads time from the system tick count, or from a counter AdvanceTo never moves back.
 */
#include "net/base/Clock.h"

#include "os/TickCount.h"

namespace network::base {

uint64_t SystemClock::NowMs() { return os::GetTickCount64(); }

void ManualClock::AdvanceTo(uint64_t ms) {
  uint64_t now = now_ms_.load();
  while (now < ms && !now_ms_.compare_exchange_weak(now, ms)) {
  }
}

}  // namespace network::base
