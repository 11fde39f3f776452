// The guard against sending too fast: sequences of send attempts at given
// tick counts and what each one gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chat/SendRateLimit.h"

namespace {

struct Attempt {
  uint32_t tick;
  bool accepted;
};

struct Sequence {
  std::string name;
  std::vector<Attempt> attempts;
};

constexpr uint32_t kStart = 1000000;
constexpr uint32_t kHour = 3600000;

class SendRateLimitSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(SendRateLimitSequence, EachAttemptGetsItsAnswer) {
  SendRateLimit limit;
  for (size_t i = 0; i < GetParam().attempts.size(); ++i) {
    const Attempt& a = GetParam().attempts[i];
    EXPECT_EQ(limit.TryAccept(a.tick), a.accepted) << "attempt " << i << " at " << a.tick;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SendRateLimitSequence,
    ::testing::Values(
        // Three quick sends after a first pass; the fourth opens a block that
        // runs 3000 ms from the last accepted send, and its end resets the count.
        Sequence{"ThreeQuickThenBlock",
                 {{kStart, true},
                  {kStart + 100, true},
                  {kStart + 200, true},
                  {kStart + 300, true},
                  {kStart + 400, false},
                  {kStart + 2000, false},
                  {kStart + 3299, false},
                  {kStart + 3300, true},
                  {kStart + 3400, true},
                  {kStart + 3500, true},
                  {kStart + 3600, true},
                  {kStart + 3700, false}}},
        // Exactly 500 ms counts as quick, 501 ms does not.
        Sequence{"BoundaryOf500",
                 {{kStart, true},
                  {kStart + 500, true},
                  {kStart + 1000, true},
                  {kStart + 1500, true},
                  {kStart + 2001, true},
                  {kStart + 2501, false}}},
        // The count never decays: three quick pairs an hour apart, then the
        // next quick send is refused.
        Sequence{"NoDecay",
                 {{kStart, true},
                  {kStart + 100, true},
                  {kStart + kHour, true},
                  {kStart + kHour + 100, true},
                  {kStart + 2 * kHour, true},
                  {kStart + 2 * kHour + 100, true},
                  {kStart + 3 * kHour, true},
                  {kStart + 3 * kHour + 100, false}}},
        // Attempts during a block do not move its end.
        Sequence{"BlockEndStays",
                 {{kStart, true},
                  {kStart + 10, true},
                  {kStart + 20, true},
                  {kStart + 30, true},
                  {kStart + 40, false},
                  {kStart + 3000, false},
                  {kStart + 3029, false},
                  {kStart + 3030, true}}},
        // The 32-bit tick count wraps; differences are taken modulo 2^32.
        Sequence{"TickWraps",
                 {{0xFFFFFE00u, true},
                  {0xFFFFFF00u, true},
                  {0x00000010u, true},
                  {0x00000100u, true},
                  {0x00000200u, false},
                  {0x00000200u + 2800u, true}}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; });

}  // namespace
