// The capture path's voice processing: echo cancellation against what the
// speakers play, automatic gain control, noise suppression and voice
// activity, on 10 ms blocks of 48 kHz mono (the WebRTC audio processing
// module). Used from one thread (the engine's): the far end through
// AnalyzePlayout, the microphone through ProcessCapture.
#pragma once

#include <cstdint>
#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace engine {

class VoiceProcessor {
 public:
  static constexpr int kBlockSamples = 480;  // 10 ms at 48 kHz

  VoiceProcessor();
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  // Switches the three stages; voice activity is always measured.
  void Configure(bool echo, bool gain, bool noise);
  bool Echo() const { return echo_; }

  // What the speakers play, before it reaches them (count: a multiple of
  // kBlockSamples).
  void AnalyzePlayout(const int16_t* samples, int count);
  // The microphone's samples, processed in place. delayMs: how long the
  // played sound takes to come back through the devices (the canceller
  // also finds the delay itself). Returns whether the last block held voice.
  bool ProcessCapture(int16_t* samples, int count, int delayMs);
  bool VoiceActive() const { return voice_; }

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  bool echo_ = false, gain_ = false, noise_ = false;
  bool voice_ = false;
};

}  // namespace engine
