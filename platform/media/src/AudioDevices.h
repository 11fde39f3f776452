// Sound devices through ALSA: the cards that can capture or play, and
// streams of 48 kHz mono 16-bit samples to and from an ALSA PCM. Streams
// never block the engine thread: what a device cannot take is dropped, what
// it has not captured yet reads as silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioDevice {
  std::string pcm;    // the ALSA PCM name
  std::string label;  // shown to the user
};

// The sound cards with a capture (or playback) device 0.
std::vector<AudioDevice> AlsaCards(bool capture);

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  virtual void Write(const int16_t* samples, int count) = 0;
  // How long what was written last waits before it is heard (ms).
  virtual int DelayMs() = 0;
};

class AudioIn {
 public:
  virtual ~AudioIn() = default;
  // Fills count samples; false (and silence) when the device has none ready.
  virtual bool Read(int16_t* samples, int count) = 0;
  // How long ago what is read next was captured (ms).
  virtual int DelayMs() = 0;
};

// Null when the PCM cannot be opened with 48 kHz mono 16-bit samples.
std::unique_ptr<AudioOut> OpenAlsaOut(const std::string& pcm);
std::unique_ptr<AudioIn> OpenAlsaIn(const std::string& pcm);

}  // namespace engine
