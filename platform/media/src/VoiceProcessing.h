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

// How the echo canceller works. The defaults are the ones measured best
// on double talk in a reverberant room (bench/platform_media, double talk):
// the near talker kept while the far end speaks, the echo of the far end
// alone still more than 50 dB down. A higher suppression level or the
// extended filter took out more of the near talker and no more echo.
struct EchoSettings {
  // How hard the suppressor after the adaptive filter works: a higher level
  // takes out more residual echo and more of a near talker speaking at once.
  enum class Suppression { kLow, kModerate, kHigh };
  Suppression suppression = Suppression::kLow;
  // The canceller finds the devices' delay itself (ALSA buffers, a
  // plug-in's own) instead of trusting the delay it is told.
  bool delayAgnostic = true;
  // The longer filter meant for a room's reverberant tail.
  bool extendedFilter = false;
};

class VoiceProcessor {
 public:
  static constexpr int kBlockSamples = 480;  // 10 ms at 48 kHz

  explicit VoiceProcessor(const EchoSettings& settings = {});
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
