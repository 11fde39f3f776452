// The capture processing as heard and as paid for, each a ratio in one run:
//  - echo: a far-end talker (espeak-ng speaking a text) played into a room
//    (delay, attenuation, reflections) and captured back; echo return loss
//    enhancement with echo cancellation on against off (goal: 20 dB more);
//  - CPU: the processing (echo, gain, noise, voice activity) of one 10 ms
//    block against 0.3 ms (goal 1x), beside a bare 20 ms Opus frame.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "SpeechLike.h"
#include "SpokenText.h"
#include "VoiceProcessing.h"

namespace {

// Seconds of this thread's own CPU time: "on one core", whatever else the
// machine runs meanwhile.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
using mediabench::SpokenText;

double EchoReductionDb(const std::vector<int16_t>& far, bool echo) {
  engine::VoiceProcessor processor;
  processor.Configure(echo, true, true);  // gain and noise control as the dialog leaves them
  mediatest::Room room(40, 0.5);
  constexpr int kBlock = engine::VoiceProcessor::kBlockSamples;
  std::vector<int16_t> mic(kBlock);
  double in = 0, out = 0;
  // Twice through: the canceller has converged for the second.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t at = 0; at + kBlock <= far.size(); at += kBlock) {
      size_t t = pass * far.size() + at;
      processor.AnalyzePlayout(far.data() + at, kBlock);
      room.Play(far.data() + at, kBlock);
      for (int i = 0; i < kBlock; ++i) mic[size_t(i)] = room.Echo(t + size_t(i));
      double before = mediatest::Energy(mic.data(), kBlock);
      processor.ProcessCapture(mic.data(), kBlock, 40);
      if (pass == 1) {
        in += before;
        out += mediatest::Energy(mic.data(), kBlock);
      }
    }
  return 10 * std::log10((in + 1) / (out + 1));
}

void BM_EchoReturnLossEnhancement_Goal20dB(benchmark::State& state) {
  auto far = SpokenText();
  if (far.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  for (auto _ : state) {
    double on = EchoReductionDb(far, true), off = EchoReductionDb(far, false);
    state.counters["erle_on_db"] = on;
    state.counters["erle_off_db"] = off;
    state.counters["ratio_erle_gain_to_20db"] = (on - off) / 20.0;
  }
}
BENCHMARK(BM_EchoReturnLossEnhancement_Goal20dB)->Iterations(1)->UseRealTime();

void BM_VoiceProcessingPer10ms_Goal0_3ms(benchmark::State& state) {
  auto far = SpokenText();
  if (far.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  constexpr int kBlock = engine::VoiceProcessor::kBlockSamples;
  engine::VoiceProcessor processor;
  processor.Configure(true, true, true);
  mediatest::Room room(40, 0.5);
  // The microphone hears the room's echo and a near-end talker (the same
  // text, later): the canceller works on double talk as well.
  std::vector<int16_t> mic(far.size());
  room.Play(far.data(), int(far.size()));
  for (size_t i = 0; i < far.size(); ++i)
    mic[i] = int16_t(
        std::clamp(int(room.Echo(i)) + far[(i + far.size() / 2) % far.size()] / 2, -32768, 32767));
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
  opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(8));  // as the engine's
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(5));
  OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
  std::vector<int16_t> block(kBlock), out(960 * 6);
  std::vector<uint8_t> packet(1275);
  for (auto _ : state) {
    size_t blocks = 0;
    double start = ThreadSeconds();
    for (size_t at = 0; at + kBlock <= far.size(); at += kBlock, ++blocks) {
      processor.AnalyzePlayout(far.data() + at, kBlock);
      std::copy_n(mic.data() + at, kBlock, block.data());
      benchmark::DoNotOptimize(processor.ProcessCapture(block.data(), kBlock, 40));
    }
    double processing = (ThreadSeconds() - start) / double(blocks);
    size_t frames = 0;
    start = ThreadSeconds();
    for (size_t at = 0; at + 960 <= far.size(); at += 960, ++frames) {
      int n = opus_encode(enc, far.data() + at, 960, packet.data(), int(packet.size()));
      benchmark::DoNotOptimize(opus_decode(dec, packet.data(), n, out.data(), int(out.size()), 0));
    }
    double opus = (ThreadSeconds() - start) / double(frames);
    state.counters["processing_ms_per_10ms"] = processing * 1e3;
    state.counters["bare_opus_ms_per_20ms"] = opus * 1e3;
    state.counters["ratio_processing_to_0_3ms"] = processing * 1e3 / 0.3;
    state.counters["ratio_processing_10ms_to_opus_20ms"] = processing / opus;
  }
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}
BENCHMARK(BM_VoiceProcessingPer10ms_Goal0_3ms)->Iterations(3)->UseRealTime();

}  // namespace
