// Voice messages: Opus packets recorded from the microphone into a
// length-prefixed container, and containers played back one 20 ms packet
// per engine tick.
//
// Container: the four bytes "QVO1", then per packet a 16-bit big-endian
// length (1..1275) and the packet. Each packet holds 20 ms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Codecs.h"

namespace mirthwane {
class RecorderCallback;
}

namespace engine {

// The packets of a container as (offset, length); false when the bytes are
// not a whole, well-formed container with at least one packet.
bool SplitVoiceMessage(std::span<const uint8_t> bytes,
                       std::vector<std::pair<size_t, size_t>>& packets);
void AppendVoicePacket(std::vector<uint8_t>& container, std::span<const uint8_t> packet);

class VoiceMessages {
 public:
  int StartRecord(mirthwane::RecorderCallback* callback, int maxMs);
  int StopRecord();
  int StartPlayback(const char* bytes, int count, mirthwane::RecorderCallback* callback);
  int StopPlayback();

  // Engine thread, every 20 ms: records the microphone's frame, decodes the
  // next packet to play at the speaker volume (0..255) into played (up to
  // kFrameSamples; returns how many). What ended is added to finished, to
  // be called with no lock held.
  int Tick(const int16_t* mic, int speakerVolume, int16_t* played,
           std::vector<std::function<void()>>& finished);
  int PlaybackLevel();
  // A recording or a playback is running (the engine keeps ticking).
  bool Busy();

 private:
  std::mutex m_;
  struct Recording {
    mirthwane::RecorderCallback* callback = nullptr;
    int maxMs = 0;
    int packets = 0;
    bool stopping = false;
    std::vector<uint8_t> bytes;
  };
  std::unique_ptr<Recording> recording_;
  VoiceEncoder encoder_;
  struct Playback {
    mirthwane::RecorderCallback* callback = nullptr;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> packets;
    size_t next = 0;
    bool stopping = false;
  };
  std::unique_ptr<Playback> playback_;
  std::vector<mirthwane::RecorderCallback*> replaced_;  // playbacks ended by a new one
  std::unique_ptr<VoiceDecoder> decoder_;
  std::vector<int16_t> pcm_ = std::vector<int16_t>(kFrameSamples * 6);
  int level_ = 0;
};

}  // namespace engine
