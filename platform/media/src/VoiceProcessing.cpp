/*
 * Runs 48 kHz mono sound through one WebRTC processing module in blocks of 480 samples. The
 * constructor tunes the stages but switches on only the high-pass filter and voice detection;
 * Configure switches the other three. AnalyzePlayout feeds the played sound in as the echo
 * reference, and ProcessCapture then filters the microphone's samples against it. The module
 * carries its adaptation from block to block, so played sound has to go in before the capture that
 * holds its echo.
 */
#include "VoiceProcessing.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace engine {

namespace {
constexpr int kRate = 48000;
// The gain control aims a little below full scale and may add at most this
// much gain: enough for a quiet talker, not so much that room noise pumps.
constexpr int kTargetLevelDbfs = 6;  // -6 dBFS
constexpr int kMaxCompressionGainDb = 12;

void Fill(webrtc::AudioFrame& frame, const int16_t* samples) {
  frame.sample_rate_hz_ = kRate;
  frame.num_channels_ = 1;
  frame.samples_per_channel_ = VoiceProcessor::kBlockSamples;
  std::copy_n(samples, VoiceProcessor::kBlockSamples, frame.data_);
}

// kHigh leaves the switch for the last return, so a value outside the enum also gets the high
// level.
webrtc::EchoCancellation::SuppressionLevel LevelOf(EchoSettings::Suppression s) {
  switch (s) {
    case EchoSettings::Suppression::kLow:
      return webrtc::EchoCancellation::kLowSuppression;
    case EchoSettings::Suppression::kModerate:
      return webrtc::EchoCancellation::kModerateSuppression;
    case EchoSettings::Suppression::kHigh:
      break;
  }
  return webrtc::EchoCancellation::kHighSuppression;
}
}  // namespace

VoiceProcessor::VoiceProcessor(const EchoSettings& settings) {
  webrtc::Config config;
  // The module takes these two options through its Config, so they are set before Create.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(settings.extendedFilter));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(settings.delayAgnostic));
  apm_.reset(webrtc::AudioProcessing::Create(config));
  apm_->Initialize(kRate, kRate, kRate, webrtc::AudioProcessing::kMono,
                   webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono);
  apm_->high_pass_filter()->Enable(true);
  apm_->echo_cancellation()->enable_drift_compensation(false);
  apm_->echo_cancellation()->set_suppression_level(LevelOf(settings.suppression));
  apm_->echo_cancellation()->enable_metrics(true);
  apm_->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
  apm_->gain_control()->set_target_level_dbfs(kTargetLevelDbfs);
  apm_->gain_control()->set_compression_gain_db(kMaxCompressionGainDb);
  apm_->gain_control()->enable_limiter(true);
  apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
  apm_->voice_detection()->Enable(true);
  apm_->voice_detection()->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood);
  apm_->voice_detection()->set_frame_size_ms(10);
}

VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::Configure(bool echo, bool gain, bool noise) {
  // Only a changed switch reaches the module. The flags start false, matching the stages the
  // constructor left off.
  if (echo != echo_) apm_->echo_cancellation()->Enable(echo);
  if (gain != gain_) apm_->gain_control()->Enable(gain);
  if (noise != noise_) apm_->noise_suppression()->Enable(noise);
  echo_ = echo;
  gain_ = gain;
  noise_ = noise;
}

void VoiceProcessor::AnalyzePlayout(const int16_t* samples, int count) {
  if (!echo_) return;  // only the echo canceller needs the far end
  webrtc::AudioFrame frame;
  // Whole blocks only: a count of 960 gives blocks at 0 and 480, while 959 leaves the last 479
  // samples out.
  for (int at = 0; at + kBlockSamples <= count; at += kBlockSamples) {
    Fill(frame, samples + at);
    apm_->ProcessReverseStream(&frame);
  }
}

bool VoiceProcessor::ProcessCapture(int16_t* samples, int count, int delayMs) {
  webrtc::AudioFrame frame;
  for (int at = 0; at + kBlockSamples <= count; at += kBlockSamples) {
    Fill(frame, samples + at);
    // WebRTC wants the delay set anew before each ProcessStream while echo cancellation is on.
    if (echo_) apm_->set_stream_delay_ms(delayMs);
    // On an error the block keeps its samples as captured.
    if (apm_->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError)
      std::copy_n(frame.data_, kBlockSamples, samples + at);
    // Each block overwrites the answer; with less than one block the previous one stands.
    voice_ = apm_->voice_detection()->stream_has_voice();
  }
  return voice_;
}

}  // namespace engine
