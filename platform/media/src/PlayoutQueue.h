// Decoded voice waiting for the speaker, and the shortening that lets a
// jitter buffer holding too much catch up without cutting a sound: a silent
// frame (by its level against the talker's) is left out; a frame of speech
// loses one pitch period, its start cross-faded with itself one period
// later where the two are most alike (WSOLA), at most a few percent of what
// plays. Not thread-safe: the channel's lock guards it.
#pragma once

#include <array>
#include <cstdint>

#include "Codecs.h"

namespace engine {

class PlayoutQueue {
 public:
  // At most this share of the speech played is taken out by time-scaling.
  static constexpr int kShortenPercent = 5;
  static constexpr int kMinPeriod = 120;  // 2.5 ms: 400 Hz, the highest voice
  static constexpr int kMaxPeriod = 480;  // 10 ms: 100 Hz, a low voice

  // One decoded frame (at most kFrameSamples); shorten: the jitter buffer
  // asks for less.
  void Push(const int16_t* samples, int count, bool shorten);
  // Takes up to count samples into out; the number taken.
  int Take(int16_t* out, int count);
  int Size() const { return size_; }
  int QueuedMs() const { return size_ * 1000 / kSampleRate; }

  struct Counts {
    uint64_t silentDropped = 0;  // silent frames left out
    uint64_t scaledSamples = 0;  // samples of speech taken out by time-scaling
  };
  const Counts& GetCounts() const { return counts_; }

  // The pitch period at which the frame's start is most like itself, and
  // how alike (normalised correlation); for the shortening and its tests.
  struct Period {
    int samples = 0;
    double likeness = 0;
  };
  static Period FindPeriod(const int16_t* frame, int count, int maxPeriod);

 private:
  bool Silent(const int16_t* samples, int count);
  // The frame less one period, written after what is queued; false when no
  // period matches well enough (the frame is then queued whole).
  bool PushShortened(const int16_t* samples, int count);

  std::array<int16_t, kFrameSamples * 2> samples_{};
  int size_ = 0;
  double talkerLevel_ = 0;  // a slow peak follower of the frames' mean square
  int budget_ = 0;          // samples that may still be taken out
  Counts counts_;
};

}  // namespace engine
