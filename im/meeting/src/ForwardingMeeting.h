// The running meeting whose media go through the conference hall: four hall
// sessions (voice, video, whiteboard, chat) made through the session
// factories, the login wait, the relays of chat and whiteboard data, and the
// media engine bound through the engine port (received packets to the
// engine, the engine's packets to the hall, engine channels for members as
// their media arrive, camera, preview and the members' video positions).
//
// Threads: Initialize, Start, Stop and the commands on the caller's thread;
// the session handlers on the sessions' signal threads, which also make the
// reports to the event handler and to the whiteboard data handler; the
// engine's packets on the engine's sending thread; new remote channels on
// "EnginePortThread". The switches are atomics read by the packet paths.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "EnginePort.h"
#include "MeetingModel.h"
#include "media/Engine.h"
#include "net/base/Sigslot.h"
#include "network/session/ConferenceSession.h"

namespace meeting {

// Which engine a meeting drives (not owned); without both the meeting has
// no media and does not start.
struct MeetingEngine {
  engine::Interface* interface = nullptr;
  engine::EngineWrapper* wrapper = nullptr;
};

class ForwardingMeeting : public sigslot::has_slots<>, public Meeting, public EnginePortCallback {
 public:
  ForwardingMeeting(const MID& mid, const im::UID& localUser, JoinContext* context,
                    MeetingEngine engine = {});
  ~ForwardingMeeting() override;

  int Initialize() override;
  int Destroy() override;
  int Start(int timeoutMs) override;
  void Stop() override;
  int RestartEngine() override;
  void AbandonStart() override;
  int RestartMediaSession(const std::string& media, const JoinContext& context) override;

  int SetMemberJoined(const im::UID& member, bool joined) override;
  int StartLocalVoice() override;
  int StopLocalVoice() override;
  int StartCapture() override;
  int StopCapture() override;
  int StartLocalVideo() override;
  int StopLocalVideo() override;
  int SetVideoWindowRect(int videoId, const VideoRegion& region) override;
  int SetVideoWindowParam(int videoId, const std::u16string& first, const std::u16string& second,
                          int value) override;
  int SetVideoWindowVisible(int videoId, bool visible) override;
  int SetVideoWindowOption(int videoId, int option) override;
  int SetMemberVideoOption(const im::UID& member, int option) override;
  int GetMemberAudioLevel(const std::string& member, int& level) override;
  int GetLocalAudioLevel(int& level) override;
  int StartMemberVideo(const im::UID& member, int videoId) override;
  int StopMemberVideo(const im::UID& member) override;
  int ShowMemberVideo(const im::UID& member) override;
  int HideMembersVideo() override;
  int SetVideoRecvStatus(bool on) override;
  int SetVideoSendStatus(bool on) override;
  int SetVideoRecvExclusive(const std::string& member) override;
  int SetVideoRecvExclusive(int videoId) override;
  int SetAudioRecvStatus(bool on) override;
  int SetVoiceSendStatus(bool on) override;
  int GetNetworkQuality() override;
  void GetTraffic(MeetingTraffic& traffic) override;
  int SendWBData(network::session::_WhiteBoardPacket* packet, int size) override;
  int SendWBData2(const im::UID& member, network::session::_WhiteBoardPacket* packet,
                  int size) override;
  int SyncWBHistory(const im::UID& member, network::session::_WhiteBoardPacket* packet,
                    int size) override;
  int SendGroupMessage(const std::string& text, int64_t time) override;
  int SendSingleMessage(const std::string& text, const im::UID& to, int64_t time) override;
  int RequestChatHistory(const std::string& session) override;
  int StartScreenShare() override { return -1; }
  int StopScreenShare() override { return -1; }
  void RefreshScreenShare() override {}
  int StartScreenShareRender() override { return -1; }
  int StopScreenShareRender() override { return -1; }
  int SetScreenShareView(uint16_t, uint16_t) override { return -1; }
  int SetScreenShareLevel(int) override { return -1; }
  int SetScreenShareOption(int) override { return -1; }
  bool IsRunning() override { return running_; }

  // EnginePortCallback
  void OnNewRemoteChannel(bool isVideo, uint16_t channelId) override;
  int32_t OnEnginePacket(bool isVideo, uint16_t channelId, const char* data, int32_t len) override;
  int32_t OnEngineRtcpPacket(bool isVideo, uint16_t channelId, const char* data,
                             int32_t len) override;

  // The engine port while the engine is bound (for tests); null otherwise.
  EnginePort* Port() const { return enginePort_.get(); }

 private:
  enum Medium { kVoice, kVideo, kWhiteboard, kChat, kMedia };

  int InitSession();
  int StartAllSession(int timeoutMs);
  int InitEngine();
  int DestroyEngine();
  void DeleteSessions();
  void LoginResult(Medium medium, bool ok);
  bool FindMemberByChannel(uint16_t channel, im::UID& member);
  int VideoChannelOfPosition(int videoId);
  int RenderVideoTo(const im::UID& member, int videoId);
  int EnsureShownChannel();

  void OnVoiceSessionResult(uint16_t code, bool ok);
  void OnVideoSessionResult(uint16_t code, bool ok);
  void OnWBSessionResult(uint16_t code, bool ok);
  void OnChatSessionResult(uint16_t code, bool ok);
  void OnVoiceSessionClose(int32_t error);
  void OnVideoSessionClose(int32_t error);
  void OnWBSessionClose(int32_t error);
  void OnChatSessionClose(int32_t error);
  void OnWBSessionDisconnected(int32_t error);
  void OnChatSessionDisconnected(int32_t error);
  void OnVoiceSessionReconnected();
  void OnVideoSessionReconnected();
  void OnWBSessionReconnected();
  void OnChatSessionReconnected();
  void OnVoiceRtp(char* data, int32_t len, uint16_t channel);
  void OnVoiceRtcp(char* data, int32_t len, uint16_t channel);
  void OnVideoRtp(char* data, int32_t len, uint16_t channel);
  void OnVideoRtcp(char* data, int32_t len, uint16_t channel);
  void OnChatSessionReceiveMessage(network::session::_RecvChatPacket& packet);
  void OnChatSessionActive();
  void OnWBSessionData(const char* data, int32_t len);

  log4cplus::Logger flog_;
  const MeetingEngine engine_;
  std::unique_ptr<JoinContext> ownedContext_;
  std::atomic<bool> running_{false};
  bool initialized_ = false;
  bool captureOn_ = false;
  bool localRenderOn_ = false;
  bool localVideoOn_ = false;
  std::unique_ptr<EnginePort> enginePort_;
  im::UID shownMember_;
  int shownVideo_ = -1;  // the large view's engine channel

  network::session::IVoiceSession* voiceSession_ = nullptr;
  network::session::IVideoSession* videoSession_ = nullptr;
  network::session::IWBSession* wbSession_ = nullptr;
  network::session::IChatSession* chatSession_ = nullptr;
  int sessionCount_ = 0;

  // The login wait: counts, result and what each medium reported last.
  std::mutex loginMutex_;
  std::condition_variable loginDecided_;
  int loggedInCount_ = 0;
  int loginResult_ = -1;
  bool loginSignalled_ = false;
  bool startAbandoned_ = false;  // never reset: the meeting is over
  std::chrono::steady_clock::time_point startedAt_[kMedia];
  long long firstResultUs_[kMedia] = {};

  std::atomic<bool> connected_[kMedia] = {};
  bool sessionsStarted_ = false;
  bool sessionsCreated_ = false;
  std::atomic<bool> wbReceiveEnabled_{false};
  std::atomic<bool> wbSendEnabled_{false};
  std::atomic<bool> voiceRtpOut_{false};
  std::atomic<bool> voiceRtcpOut_{false};
  std::atomic<bool> videoRtpOut_{false};
  std::atomic<bool> videoRtcpOut_{false};
  std::atomic<bool> voiceIn_{false};
  std::atomic<bool> videoIn_{false};
  std::mutex remoteMutex_;
  std::list<uint16_t> remoteAudioChannels_;
};

}  // namespace meeting
