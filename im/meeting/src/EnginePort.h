// The running meeting's bridge to the media engine: the map from each
// member's hall channel to the engine's voice and video channels, the two
// transports through which the engine hands out the packets it produces,
// received packets handed to the right engine channel, and a worker
// ("EnginePortThread") that gives members whose media arrive before a
// channel exists their engine channel.
//
// Threads: Receive… on the sessions' signal threads; the transports on the
// engine's sending thread; OnNewRemoteChannel on "EnginePortThread"; the
// rest on the meeting's threads. The callback is never cleared while it
// runs, and no lock of this object is held while the engine is called,
// except the callback lock around a callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

#include "imcore/Transport.h"
#include "media/Engine.h"

namespace meeting {

// What the port reports to its meeting.
class EnginePortCallback {
 public:
  virtual ~EnginePortCallback() = default;
  // Media of a member without an engine channel began to arrive; for voice
  // the engine channel exists now. On "EnginePortThread".
  virtual void OnNewRemoteChannel(bool isVideo, uint16_t channelId) = 0;
  // A packet the engine produced for the member's channel; the bytes taken.
  virtual int32_t OnEnginePacket(bool isVideo, uint16_t channelId, const char* data,
                                 int32_t len) = 0;
  virtual int32_t OnEngineRtcpPacket(bool isVideo, uint16_t channelId, const char* data,
                                     int32_t len) = 0;
};

class EnginePort;

// One medium's packet path out of the engine.
class EngineTransport : public im::Transport {
 public:
  EngineTransport(EnginePort& port, bool video);
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

 private:
  EnginePort& port_;
  const bool video_;
};

class EnginePort {
 public:
  // `engine` is not owned and outlives the port.
  explicit EnginePort(engine::EngineWrapper* engine);
  virtual ~EnginePort();
  EnginePort(const EnginePort&) = delete;
  EnginePort& operator=(const EnginePort&) = delete;

  // Starts the engine and the worker; 0, or -1 when the worker cannot run.
  int Start();
  // False when another callback is registered already (null clears).
  bool SetCallback(EnginePortCallback* callback);
  void SetOwnChannelId(uint16_t channel) { ownChannel_ = channel; }
  uint16_t OwnChannelId() const { return ownChannel_; }
  engine::EngineWrapper* Engine() const { return engine_; }

  // The own voice channel with the audio transport; -1 when it exists or
  // the engine refuses.
  int CreateVoiceChannel();
  // The own video channel with the video transport, receiving; -1 as above.
  int CreateOwnVideoChannel();
  // Closes and forgets a member's voice channel (-1: none).
  int DeleteVoiceChannel(uint16_t channelId);
  int DeleteOwnVideoChannel();
  // -1 when the member has none.
  int GetVoiceChannel(uint16_t channelId) const;
  int GetVideoChannel(uint16_t channelId) const;
  // 0 for a channel that no member holds.
  uint16_t GetChannelIdByVoiceChannel(int voiceChannel) const;
  uint16_t GetChannelIdByVideoChannel(int videoChannel) const;

  // A received packet for the member's engine channel; a member without one
  // gets it requested (the packet is dropped). The engine's answer, or 0.
  int ReceiveVoiceRTP(uint16_t channelId, const char* data, int32_t len);
  int ReceiveVideoRTP(uint16_t channelId, const char* data, int32_t len);

  // Gives the member the engine video channel (made by the caller); -1 when
  // it has one. Nothing for the own channel id.
  int BindSessionChannel(uint16_t channelId, int videoChannel);
  // Takes the member's video channel back (not deleted); 0 for an unknown
  // member.
  int UnbindSessionChannel(uint16_t channelId);
  // Stops and releases an engine video channel that the meeting made.
  void ReleaseVideoChannel(int videoChannel);

  // Video send and receive of a member's channel (the own id: the own
  // channel); -1 when there is no video channel or the engine refuses.
  int StartVideoSend(uint16_t channelId);
  int StartVideoReceive(uint16_t channelId);
  int StopVideoReceive(uint16_t channelId);

  // The level of the member's voice (0..100); -1 without a voice channel.
  int GetSpeechLevel(uint16_t channelId, int& level) const;
  // The worst quality figure of the open channels; 100 with none.
  int GetNetworkQuality() const;

  int AttachLoopbackChannel(int videoChannel);
  int DetachLoopbackChannel();

  // Called by the transports.
  int32_t FromEngine(bool video, bool rtcp, int engineChannel, const char* data, int32_t len);

 private:
  struct Channels {
    int voice = -1;
    int video = -1;
  };
  struct Request {
    uint16_t channelId;
    bool video;
    bool operator<(const Request& other) const { return channelId < other.channelId; }
  };

  void Queue(uint16_t channelId, bool video);
  void Run();
  void CreateRemoteVoice(uint16_t channelId);
  void CloseVoice(int channel);
  void CloseVideo(int channel);
  void Notify(bool video, uint16_t channelId);

  engine::EngineWrapper* const engine_;
  EngineTransport audio_;
  EngineTransport video_;
  std::atomic<uint16_t> ownChannel_{0};
  std::atomic<int> loopback_{-1};

  mutable std::shared_mutex mapLock_;  // channels_
  std::map<uint16_t, Channels> channels_;

  std::mutex queueMutex_;  // requests_, running_
  std::condition_variable wake_;
  std::set<Request> requests_;
  bool running_ = true;
  std::thread thread_;

  mutable std::shared_mutex callbackLock_;  // callback_
  EnginePortCallback* callback_ = nullptr;
};

}  // namespace meeting
