// The packet-out and recorder interfaces the media engines call back.
//
// Both engines hand every outgoing RTP and RTCP packet to a transport the
// caller registers per channel. The two transport bases have the same two
// operations, so one class (the IM library's transport) can be both at once;
// each keeps the kind of media it carries (0 voice, 1 video).
#pragma once

#include <cstdint>

namespace engine {

class Transport {
 public:
  virtual ~Transport() = default;
  // Called on the engine's own threads, once per packet, until the channel's
  // transport is deregistered. Returns the bytes taken (0: dropped).
  virtual int SendPacket(int channel, const void* data, int length) = 0;
  virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;

  uint8_t mediaKind = 0;  // 0 voice, 1 video
};

}  // namespace engine

namespace mirthwane {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual int SendPacket(int channel, const void* data, int length) = 0;
  virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;

  uint8_t mediaKind = 0;  // 0 voice, 1 video
};

// What a voice-message recording or playback reports. Both operations run on
// the engine's thread.
class RecorderCallback {
 public:
  virtual ~RecorderCallback() = default;
  // The recording ended (stopped, or its maximum reached): the recorded
  // bytes (valid during the call only) and their duration.
  virtual void OnRecordFinished(const char* bytes, int count, int durationMs) = 0;
  // A playback ended: played to its end, stopped, or replaced.
  virtual void OnPlayFinished() = 0;
};

}  // namespace mirthwane
