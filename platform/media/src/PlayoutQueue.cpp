#include "PlayoutQueue.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Below the talker's loudest by this much, or below an absolute floor, a
// frame is a pause: leaving it out loses nothing heard.
constexpr double kSilenceBelowTalker = 3.2e-5;  // -45 dB
constexpr double kSilenceFloor = 1100.0;        // mean square of -60 dBFS
// Decay of the talker's level per frame: about 1 dB in 5 s, so a pause
// does not make the room's hiss the talker.
constexpr double kTalkerDecay = 0.999;
// A period this alike is a voiced sound that repeats; anything less is
// noise-like, where a cross-fade would be heard.
constexpr double kMinLikeness = 0.8;

double Likeness(const int16_t* a, const int16_t* b, int n, int step) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; i += step) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}
}  // namespace

PlayoutQueue::Period PlayoutQueue::FindPeriod(const int16_t* frame, int count, int maxPeriod) {
  Period best;
  int highest = std::min(maxPeriod, count / 2);
  if (highest < kMinPeriod) return best;
  // A coarse search on every fourth sample and lag, then the best lag's
  // neighbours at full resolution.
  best.likeness = -1;
  for (int lag = kMinPeriod; lag <= highest; lag += 4) {
    double l = Likeness(frame, frame + lag, lag, 4);
    if (l > best.likeness) best = {lag, l};
  }
  int around = best.samples;
  best.likeness = -1;
  for (int lag = std::max(kMinPeriod, around - 3); lag <= std::min(highest, around + 3); ++lag) {
    double l = Likeness(frame, frame + lag, lag, 1);
    if (l > best.likeness) best = {lag, l};
  }
  return best;
}

bool PlayoutQueue::Silent(const int16_t* samples, int count) {
  double meanSquare = 0;
  for (int i = 0; i < count; ++i) meanSquare += double(samples[i]) * samples[i];
  meanSquare /= std::max(count, 1);
  talkerLevel_ = std::max(meanSquare, talkerLevel_ * kTalkerDecay);
  return meanSquare < kSilenceFloor || meanSquare < talkerLevel_ * kSilenceBelowTalker;
}

bool PlayoutQueue::PushShortened(const int16_t* x, int count) {
  Period p = FindPeriod(x, count, std::min(kMaxPeriod, budget_));
  if (p.samples == 0 || p.likeness < kMinLikeness) return false;
  int16_t* out = samples_.data() + size_;
  // The first period fades into the second: the joins at both ends keep
  // the waveform whole, and one period less plays.
  for (int i = 0; i < p.samples; ++i) {
    double w = double(i) / p.samples;
    out[i] = int16_t(std::lround(x[i] * (1.0 - w) + x[i + p.samples] * w));
  }
  std::copy(x + 2 * p.samples, x + count, out + p.samples);
  size_ += count - p.samples;
  budget_ -= p.samples;
  counts_.scaledSamples += uint64_t(p.samples);
  return true;
}

void PlayoutQueue::Push(const int16_t* samples, int count, bool shorten) {
  count = std::clamp(count, 0, std::min(kFrameSamples, int(samples_.size()) - size_));
  if (count == 0) return;
  budget_ = std::min(budget_ + count * kShortenPercent / 100, 2 * kMaxPeriod);
  bool silent = Silent(samples, count);
  if (shorten && silent) {
    ++counts_.silentDropped;
    return;
  }
  if (shorten && PushShortened(samples, count)) return;
  std::copy_n(samples, count, samples_.data() + size_);
  size_ += count;
}

int PlayoutQueue::Take(int16_t* out, int count) {
  int n = std::min(count, size_);
  std::copy_n(samples_.data(), n, out);
  std::copy(samples_.data() + n, samples_.data() + size_, samples_.data());
  size_ -= n;
  return n;
}

}  // namespace engine
