/*
 * Tests the 32-bit tick count and its elapsed-time arithmetic, including the wrap to zero.
 */
#include <gtest/gtest.h>

#include "os/TickCount.h"

namespace {

TEST(TickCount, ElapsedIsRightAcrossTheWrap) {
  // Differences are taken modulo 2^32: from 0xFFFFFF00 it is 0x100 ticks to zero and 0x100 more,
  // so 0x200.
  struct Case {
    uint32_t earlier, later, elapsed;
  } cases[] = {
      {1000, 1500, 500},
      {0xFFFFFF00u, 0x00000100u, 0x200},
      {0xFFFFFFFFu, 0, 1},
      {5, 5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::TickElapsed(c.earlier, c.later), c.elapsed);
  }
}

TEST(TickCount, ThirtyTwoBitCountIsTheLowPartOfTheSixtyFourBitCount) {
  uint64_t before = os::GetTickCount64();
  uint32_t tick = os::GetTickCount();
  uint64_t after = os::GetTickCount64();
  EXPECT_LE(before, after);
  uint32_t low = static_cast<uint32_t>(before);
  EXPECT_LE(os::TickElapsed(low, tick), static_cast<uint32_t>(after - before));
}

}  // namespace
