// Fire-and-forget playback of WAV files, as the program plays its
// notification sounds: Play returns at once, a new sound cuts off the one
// still playing, and a missing or unreadable file plays nothing and is no
// error.
//
// Output goes to a process-wide sink: ALSA's default device when one can be
// opened, else a silent sink with the same API (no sound card, a headless
// test machine, or QUORVANE_SOUND=silent).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace os {

// PCM samples of a RIFF/WAVE file (8-bit unsigned or 16-bit signed
// little-endian, 1 or 2 channels).
struct WavData {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> samples;
};

// nullopt for anything but the PCM forms above, or a cut-short file.
std::optional<WavData> ParseWav(const std::vector<uint8_t>& bytes);
std::optional<WavData> ReadWav(const std::filesystem::path& file);

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Starts playing `file`, cutting off the sound still playing. Any thread.
  virtual void Play(const std::filesystem::path& file) = 0;
  // Cuts off the sound still playing.
  virtual void Stop() = 0;
  // Waits until nothing plays or is queued; false after `timeout`.
  virtual bool WaitUntilIdle(std::chrono::milliseconds timeout) = 0;
};

// Plays nothing; keeps the paths it was asked to play, for tests.
class SilentSoundSink : public SoundSink {
 public:
  void Play(const std::filesystem::path& file) override;
  void Stop() override {}
  bool WaitUntilIdle(std::chrono::milliseconds) override { return true; }

  std::vector<std::filesystem::path> Played() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> played_;
};

// An ALSA playback sink on `device` ("default", "null", "hw:0,0" …), with one
// player thread of its own; nullptr when the device cannot be opened.
std::shared_ptr<SoundSink> MakeAlsaSoundSink(const std::string& device = "default");

// The process-wide sink, chosen on first use.
std::shared_ptr<SoundSink> CurrentSoundSink();
// Replaces the process-wide sink (tests put a SilentSoundSink there).
void SetSoundSink(std::shared_ptr<SoundSink> sink);

// CurrentSoundSink()->Play(file).
void PlaySoundFileAsync(const std::filesystem::path& file);

}  // namespace os
