// The playout queue's shortening on synthetic frames: a voiced frame loses
// one pitch period without a click, a pause is left out, noise and frames
// not asked to shorten stay whole.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "PlayoutQueue.h"

namespace {

using engine::kFrameSamples;
using engine::PlayoutQueue;

// A voice at 150 Hz (a period of 320 samples) with two harmonics.
std::vector<int16_t> Voiced(int frame) {
  std::vector<int16_t> v(kFrameSamples);
  for (int i = 0; i < kFrameSamples; ++i) {
    double t = double(frame * kFrameSamples + i) / 48000.0;
    double w = 2 * std::numbers::pi * 150.0 * t;
    v[size_t(i)] =
        int16_t(8000 * std::sin(w) + 3000 * std::sin(2 * w + 0.5) + 1500 * std::sin(3 * w + 1.0));
  }
  return v;
}

std::vector<int16_t> Noise(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sample(-8000, 8000);
  std::vector<int16_t> v(kFrameSamples);
  for (auto& s : v) s = int16_t(sample(random));
  return v;
}

int LargestStep(const std::vector<int16_t>& v) {
  int largest = 0;
  for (size_t i = 1; i < v.size(); ++i) largest = std::max(largest, std::abs(v[i] - v[i - 1]));
  return largest;
}

TEST(PlayoutQueue, FindsThePitchPeriodOfAVoice) {
  auto v = Voiced(0);
  auto p = PlayoutQueue::FindPeriod(v.data(), kFrameSamples, PlayoutQueue::kMaxPeriod);
  EXPECT_EQ(p.samples, 320);
  EXPECT_GT(p.likeness, 0.99);
}

TEST(PlayoutQueue, ShortensVoiceByAPeriodLeavesOutPausesAndKeepsNoiseWhole) {
  struct Case {
    const char* name;
    std::vector<int16_t> frame;
    bool shorten;
    int expectedSize;
    uint64_t expectedDropped;
  };
  const std::vector<Case> cases = {
      {"voice asked to shorten", Voiced(10), true, kFrameSamples - 320, 0},
      {"voice not asked", Voiced(10), false, kFrameSamples, 0},
      {"pause asked to shorten", std::vector<int16_t>(kFrameSamples, 3), true, 0, 1},
      {"noise asked to shorten", Noise(4), true, kFrameSamples, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayoutQueue q;
    std::vector<int16_t> out(kFrameSamples);
    // The talker's level and the shortening budget build up over the frames before.
    for (int f = 0; f < 10; ++f) {
      auto v = Voiced(f);
      q.Push(v.data(), kFrameSamples, false);
      ASSERT_EQ(q.Take(out.data(), kFrameSamples), kFrameSamples);
    }
    std::vector<int16_t> played(out.end() - 1, out.end());  // the last sample before
    q.Push(c.frame.data(), kFrameSamples, c.shorten);
    EXPECT_EQ(q.Size(), c.expectedSize);
    EXPECT_EQ(q.GetCounts().silentDropped, c.expectedDropped);
    played.resize(1 + size_t(q.Size()));
    q.Take(played.data() + 1, q.Size());
    if (c.frame == Voiced(10)) {
      // Shortened or not, the voice goes on without a click: no step larger
      // than the voice itself makes.
      EXPECT_LE(LargestStep(played), LargestStep(Voiced(10)) * 11 / 10);
    }
  }
}

TEST(PlayoutQueue, TakesOutNoMoreThanAFewPercentOfTheSpeech) {
  PlayoutQueue q;
  std::vector<int16_t> out(kFrameSamples);
  int pushed = 0, played = 0;
  for (int f = 0; f < 200; ++f) {
    auto v = Voiced(f);
    q.Push(v.data(), kFrameSamples, true);  // asked every time
    pushed += kFrameSamples;
    played += q.Take(out.data(), kFrameSamples);
  }
  played += q.Size();
  double removed = double(pushed - played) / pushed;
  EXPECT_GT(removed, 0.02);
  EXPECT_LE(removed, PlayoutQueue::kShortenPercent / 100.0 + 0.01);
}

}  // namespace
