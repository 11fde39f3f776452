// A deterministic speech-like signal at 48 kHz: syllables of a pulse train
// whose pitch glides (100..220 Hz) through two moving formant resonators,
// with short pauses between them, and a little breath noise. Echo and
// concealment behave on it as on voice (a steady tone would be cancelled or
// suppressed as noise, which says nothing).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace mediatest {

inline std::vector<int16_t> SpeechLike(double seconds, unsigned seed = 7, double peak = 0.5) {
  constexpr double kRate = 48000;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> out(size_t(seconds * kRate), 0.0);
  size_t at = 0;
  while (at < out.size()) {
    size_t syllable = size_t((0.12 + 0.2 * unit(random)) * kRate);
    size_t pause = size_t((0.03 + 0.12 * unit(random)) * kRate);
    double pitch0 = 100 + 120 * unit(random), pitch1 = 100 + 120 * unit(random);
    double f1a = 300 + 500 * unit(random), f1b = 300 + 500 * unit(random);
    double f2a = 900 + 1400 * unit(random), f2b = 900 + 1400 * unit(random);
    double phase = 0;
    double y1[2] = {0, 0}, y2[2] = {0, 0};
    for (size_t i = 0; i < syllable && at + i < out.size(); ++i) {
      double t = double(i) / double(syllable);
      double pitch = pitch0 + (pitch1 - pitch0) * t;
      phase += pitch / kRate;
      double source = 0;
      if (phase >= 1.0) {
        phase -= 1.0;
        source = 1.0;
      }
      source += 0.02 * (unit(random) - 0.5);
      double envelope = std::sin(std::numbers::pi * t);
      // Two resonators (bandwidth about 100 Hz) in parallel.
      auto resonate = [&](double f, double* y) {
        double r = std::exp(-std::numbers::pi * 100.0 / kRate);
        double c = 2 * r * std::cos(2 * std::numbers::pi * f / kRate);
        double v = source + c * y[0] - r * r * y[1];
        y[1] = y[0];
        y[0] = v;
        return v;
      };
      double v = resonate(f1a + (f1b - f1a) * t, y1) + 0.5 * resonate(f2a + (f2b - f2a) * t, y2);
      out[at + i] = envelope * v;
    }
    at += syllable + pause;
  }
  double max = 1e-9;
  for (double v : out) max = std::max(max, std::abs(v));
  std::vector<int16_t> pcm(out.size());
  for (size_t i = 0; i < out.size(); ++i)
    pcm[i] = int16_t(std::lround(out[i] / max * peak * 32767));
  return pcm;
}

// A room between a speaker and a microphone: the sound comes back after a
// delay, attenuated, with a few reflections.
class Room {
 public:
  Room(int delayMs, double gain) : delay_(size_t(delayMs) * 48), gain_(gain) {}
  // What the microphone hears of the samples played (appended to history).
  void Play(const int16_t* samples, int count) {
    history_.insert(history_.end(), samples, samples + count);
  }
  int16_t Echo(size_t sampleIndex) const {
    static constexpr struct {
      size_t lag;
      double gain;
    } kTaps[] = {{0, 1.0}, {96, 0.45}, {331, 0.25}, {770, 0.12}};
    double v = 0;
    for (const auto& tap : kTaps) {
      size_t lag = delay_ + tap.lag;
      if (sampleIndex >= lag && sampleIndex - lag < history_.size())
        v += tap.gain * history_[sampleIndex - lag];
    }
    return int16_t(std::clamp(std::lround(v * gain_), -32768L, 32767L));
  }

 private:
  std::vector<int16_t> history_;
  size_t delay_;
  double gain_;
};

inline double Energy(const int16_t* samples, size_t count) {
  double e = 0;
  for (size_t i = 0; i < count; ++i) e += double(samples[i]) * samples[i];
  return e;
}

}  // namespace mediatest
