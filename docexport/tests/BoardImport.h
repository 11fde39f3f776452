// Helpers for tests that open documents on a test pane and look at the
// pages that arrive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "TestPane.h"
#include "gdi/Bitmap.h"

namespace docexport::testing {

// Runs the pane's queued conversion jobs until none is left.
inline void Drain(whiteboard::pane::testing::TestPane& pane) {
  for (int round = 0; round < 50 && (!pane.QueuedJobs().empty() || pane.IsConverting()); ++round) {
    pane.PumpConversion();
    ASSERT_TRUE(pane.WaitForConversion(std::chrono::minutes(5)));
  }
}

// How many of every other pixel in each direction are exactly `rgb`.
inline int PixelsOf(const gdi::Bitmap& bitmap, uint32_t rgb) {
  int count = 0;
  for (int y = 0; y < bitmap.Height(); y += 2) {
    for (int x = 0; x < bitmap.Width(); x += 2) count += (bitmap.GetPixel(x, y) & 0xFFFFFF) == rgb;
  }
  return count;
}

}  // namespace docexport::testing
