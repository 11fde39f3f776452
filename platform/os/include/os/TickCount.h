// Milliseconds since an unspecified start (the monotonic clock).
#pragma once

#include <cstdint>

namespace os {

// Wraps to 0 after 2^32 - 1 ms (about 49.7 days): compare two values only
// through TickElapsed.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// Milliseconds from `earlier` to `later`, correct across one wrap-around.
constexpr uint32_t TickElapsed(uint32_t earlier, uint32_t later) {
  return static_cast<uint32_t>(later - earlier);
}

}  // namespace os
