// Double talk as the near talker hears himself sent: a far-end talker
// (espeak-ng) played into a reverberant room (RT60 about 0.3 s, 40 ms bulk
// delay) and captured back as loud as the near talker, who speaks in the
// second half. For each setting of the echo canceller (suppression level,
// delay-agnostic and extended filter modes): the share of double-talk frames
// in which the near talker comes out within 6 dB of what the same processing
// sends of him alone (goal ≥ 70 %), and the echo return loss enhancement of
// the far-end-only half (goal ≥ 25 dB). The ratios judge the engine's own
// settings; the other settings' figures say why they were not chosen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SpeechLike.h"
#include "SpokenText.h"
#include "VoiceProcessing.h"

namespace {

using mediabench::SpokenText;
constexpr int kRate = 48000;
constexpr int kBlock = engine::VoiceProcessor::kBlockSamples;
constexpr int kFrame = 960;

// A Schroeder reverberator: the direct sound, four parallel combs and two
// all-passes tuned to the room's reverberation time, after the bulk delay.
std::vector<double> Reverberant(const std::vector<int16_t>& played, double rt60, int bulkMs) {
  std::vector<double> out(played.size(), 0.0);
  const double combMs[] = {29.7, 37.1, 41.1, 43.7};
  std::vector<double> wet(played.size(), 0.0);
  for (double ms : combMs) {
    size_t d = size_t(ms * kRate / 1000);
    double g = std::pow(10.0, -3.0 * (ms / 1000.0) / rt60);
    std::vector<double> y(played.size(), 0.0);
    for (size_t n = d; n < played.size(); ++n) y[n] = played[n - d] + g * y[n - d];
    for (size_t n = 0; n < played.size(); ++n) wet[n] += y[n] / 4;
  }
  for (auto [ms, g] : {std::pair{5.0, 0.7}, std::pair{1.7, 0.7}}) {
    size_t d = size_t(ms * kRate / 1000);
    std::vector<double> y(wet.size(), 0.0);
    for (size_t n = 0; n < wet.size(); ++n) {
      double xd = n >= d ? wet[n - d] : 0, yd = n >= d ? y[n - d] : 0;
      y[n] = -g * wet[n] + xd + g * yd;
    }
    wet = std::move(y);
  }
  size_t bulk = size_t(bulkMs) * kRate / 1000;
  for (size_t n = bulk; n < played.size(); ++n) out[n] = played[n - bulk] + 0.5 * wet[n - bulk];
  return out;
}

double Rms(const std::vector<double>& s) {
  double e = 0;
  size_t n = 0;
  for (double v : s)
    if (std::abs(v) > 1) {
      e += v * v;
      ++n;
    }
  return n ? std::sqrt(e / double(n)) : 0;
}

std::vector<int16_t> Process(const engine::EchoSettings& settings, const std::vector<int16_t>& far,
                             const std::vector<int16_t>& mic) {
  engine::VoiceProcessor processor(settings);
  processor.Configure(true, true, true);  // as the dialog leaves them
  std::vector<int16_t> out(mic.begin(), mic.end());
  for (size_t at = 0; at + kBlock <= out.size(); at += kBlock) {
    processor.AnalyzePlayout(far.data() + at, kBlock);
    processor.ProcessCapture(out.data() + at, kBlock, 40);
  }
  return out;
}

struct Figures {
  double keptShare = 0, erleDb = 0, correlation = 0;
};

struct Scene {
  std::vector<int16_t> far, mic, near, silence;
  size_t half = 0;
  std::vector<bool> doubleTalk;  // per 20 ms frame
};

Scene MakeScene() {
  Scene s;
  auto farText = SpokenText();
  auto nearText = SpokenText(mediabench::kNearVoice, mediabench::kNearText);
  if (farText.empty() || nearText.empty()) return s;
  s.half = farText.size();
  size_t total = 2 * s.half;
  s.far.resize(total);
  for (size_t i = 0; i < total; ++i) s.far[i] = farText[i % farText.size()];
  std::vector<double> near(total, 0.0);
  for (size_t i = 0; i < nearText.size() && s.half + i < total; ++i) near[s.half + i] = nearText[i];
  // The echo as loud as the near talker (a speakerphone).
  auto echo = Reverberant(s.far, 0.3, 40);
  double scale = Rms(near) / std::max(Rms(echo), 1.0);
  s.mic.resize(total);
  s.near.resize(total);
  s.silence.assign(total, 0);
  for (size_t i = 0; i < total; ++i) {
    s.near[i] = int16_t(std::clamp(std::lround(near[i]), -32768L, 32767L));
    s.mic[i] = int16_t(std::clamp(std::lround(near[i] + echo[i] * scale), -32768L, 32767L));
  }
  double nearPeak = 0, echoPeak = 0;
  std::vector<double> nearE, echoE;
  for (size_t f = 0; f + kFrame <= total; f += kFrame) {
    double ne = 0, ee = 0;
    for (size_t i = f; i < f + kFrame; ++i) {
      ne += near[i] * near[i];
      ee += echo[i] * echo[i] * scale * scale;
    }
    nearE.push_back(ne);
    echoE.push_back(ee);
    nearPeak = std::max(nearPeak, ne);
    echoPeak = std::max(echoPeak, ee);
  }
  for (size_t k = 0; k < nearE.size(); ++k)
    s.doubleTalk.push_back(nearE[k] > nearPeak * 1e-3 && echoE[k] > echoPeak * 1e-3);
  return s;
}

Figures Measure(const Scene& s, const engine::EchoSettings& settings) {
  Figures r;
  auto both = Process(settings, s.far, s.mic);
  auto alone = Process(settings, s.silence, s.near);
  // Far end only: the first half, once the canceller had 3 s to converge.
  double in = 0, out = 0;
  for (size_t i = size_t(3 * kRate); i < s.half; ++i) {
    in += double(s.mic[i]) * s.mic[i];
    out += double(both[i]) * both[i];
  }
  r.erleDb = 10 * std::log10((in + 1) / (out + 1));
  int frames = 0, kept = 0;
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < s.doubleTalk.size(); ++k) {
    if (!s.doubleTalk[k]) continue;
    size_t f = k * kFrame;
    double eb = mediatest::Energy(both.data() + f, kFrame),
           ea = mediatest::Energy(alone.data() + f, kFrame);
    for (size_t i = f; i < f + kFrame; ++i) {
      ab += double(both[i]) * alone[i];
      aa += double(alone[i]) * alone[i];
      bb += double(both[i]) * both[i];
    }
    ++frames;
    if (10 * std::log10((eb + 1) / (ea + 1)) >= -6.0) ++kept;
  }
  r.keptShare = frames ? double(kept) / frames : 0;
  r.correlation = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
  return r;
}

std::string NameOf(const engine::EchoSettings& e) {
  const char* level[] = {"low", "moderate", "high"};
  return std::string(level[int(e.suppression)]) + (e.delayAgnostic ? "_da" : "") +
         (e.extendedFilter ? "_ef" : "");
}

void BM_DoubleTalkInAReverberantRoom_Goal70PercentKeptAnd25dB(benchmark::State& state) {
  Scene scene = MakeScene();
  if (scene.far.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  using S = engine::EchoSettings::Suppression;
  for (auto _ : state) {
    for (S level : {S::kLow, S::kModerate, S::kHigh})
      for (bool da : {false, true})
        for (bool ef : {false, true}) {
          engine::EchoSettings e{level, da, ef};
          Figures f = Measure(scene, e);
          std::string name = NameOf(e);
          state.counters["kept_share_" + name] = f.keptShare;
          state.counters["erle_db_" + name] = f.erleDb;
          state.counters["correlation_" + name] = f.correlation;
        }
    Figures chosen = Measure(scene, engine::EchoSettings{});
    state.counters["kept_share"] = chosen.keptShare;
    state.counters["erle_db"] = chosen.erleDb;
    state.counters["ratio_kept_share_to_70pct"] = chosen.keptShare / 0.7;
    state.counters["ratio_erle_to_25db"] = chosen.erleDb / 25.0;
  }
}
BENCHMARK(BM_DoubleTalkInAReverberantRoom_Goal70PercentKeptAnd25dB)->Iterations(1)->UseRealTime();

}  // namespace
