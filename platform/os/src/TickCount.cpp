/*
 * Reads the monotonic clock in whole milliseconds, so setting the wall clock does not shift it.
 */
#include "os/TickCount.h"

#include <time.h>

namespace os {

uint64_t GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

}  // namespace os
