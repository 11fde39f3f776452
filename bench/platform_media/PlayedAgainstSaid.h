// What was played against what was said, frame by frame: the share of
// 20 ms frames of speech played as silent gaps, the longest gap, and the
// waveform similarity (best normalised correlation per frame near the
// running alignment).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SpeechLike.h"

namespace mediabench {

struct Heard {
  double gapShare = 0, longestGapMs = 0, similarity = 0;
};

inline double Correlation(const int16_t* a, const int16_t* b, int n) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// What was played against what was said, frame by frame.
inline Heard CompareHeard(const std::vector<int16_t>& said, const std::vector<int16_t>& played) {
  Heard r;
  constexpr int kFrame = 960;
  // The coarse delay: the envelopes (10 ms energy) lined up best.
  auto envelope = [](const std::vector<int16_t>& s) {
    std::vector<double> e(s.size() / 480);
    for (size_t i = 0; i < e.size(); ++i)
      e[i] = std::sqrt(mediatest::Energy(s.data() + i * 480, 480));
    return e;
  };
  auto es = envelope(said), ep = envelope(played);
  size_t bestLag = 0;
  double best = -1;
  for (size_t lag = 0; lag < 150 && lag < ep.size(); ++lag) {
    double sum = 0;
    for (size_t i = 0; i < es.size() && i + lag < ep.size(); ++i) sum += es[i] * ep[i + lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  long lag = long(bestLag) * 480;
  double peak = 0;
  for (size_t f = 0; f + kFrame <= said.size(); f += kFrame)
    peak = std::max(peak, mediatest::Energy(said.data() + f, kFrame));
  int voiced = 0, gaps = 0, run = 0, longest = 0;
  double similarity = 0;
  for (size_t f = 0; f + kFrame <= said.size(); f += kFrame) {
    double e = mediatest::Energy(said.data() + f, kFrame);
    if (e < peak * 1e-3) {  // quieter than -30 dB below the loudest: a pause
      run = 0;
      continue;
    }
    ++voiced;
    // Near the running alignment (the jitter buffer adds or gives back a
    // frame of delay now and then).
    double bestCorr = -1;
    long bestAt = lag;
    for (long d = -kFrame; d <= kFrame; d += 4) {
      long at = long(f) + lag + d;
      if (at < 0 || at + kFrame > long(played.size())) continue;
      double c = Correlation(said.data() + f, played.data() + at, kFrame);
      if (c > bestCorr) {
        bestCorr = c;
        bestAt = lag + d;
      }
    }
    long at = long(f) + bestAt;
    bool silent = at < 0 || at + kFrame > long(played.size()) ||
                  mediatest::Energy(played.data() + at, kFrame) < e * 1e-4;
    if (silent) {
      ++gaps;
      longest = std::max(longest, ++run);
    } else {
      run = 0;
      // Only a clear match moves the alignment: a concealed frame matches
      // nothing well, and following it would let the alignment wander.
      if (bestCorr >= 0.6) lag = bestAt;
      similarity += std::max(0.0, bestCorr);
    }
  }
  r.gapShare = voiced ? double(gaps) / voiced : 1;
  r.longestGapMs = longest * 20.0;
  r.similarity = voiced ? similarity / voiced : 0;
  return r;
}

}  // namespace mediabench
