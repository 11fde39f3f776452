// The running meeting as the meeting client sees it: the per-member states,
// the per-join context that the join builds and hands to the meeting, and
// the abstract meeting with the state its base keeps for every meeting
// (members' joined, audio, video and screen-share states, video positions,
// media channels, window layout and video layout lists). The forwarding
// meeting derives from it and overrides the media operations.
#pragma once

#include <apr_pools.h>
#include <apr_thread_mutex.h>
#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "meeting/Meeting.h"
#include "net/base/SocketAddress.h"

namespace meeting {

// The state of one member in a running meeting.
struct MemberState {
  int joined = 0;
  int audio = 0;            // AudioStatus
  int video = 0;            // VideoStatus
  int videoId = -1;         // video position 1..4, -1 none
  int screenShareAuth = 0;  // ScrshareAuthStatus
  std::string terminal;     // the member's client kind
};

// The hall addresses of one media session, in document order, and the
// session id the hall expects when the session logs in.
struct ServerAddressList {
  std::list<network::base::SocketAddress> addresses;
  int32_t sessionId = 0;
};

// Per-session byte counters of a running meeting (twelve words, in the
// order the meeting manager's traffic read hands them out).
struct MeetingTraffic {
  int32_t counters[12] = {};
};

// One per join: built by the join, filled from its answer, pointed to (not
// owned) by the running meeting and freed by the meeting's Destroy.
struct JoinContext {
  static constexpr int kSubPools = 5;

  JoinContext();
  ~JoinContext();
  JoinContext(const JoinContext&) = delete;
  JoinContext& operator=(const JoinContext&) = delete;

  // Builds the allocator, its root pool (which owns it, guarded by a nested
  // mutex) and the sub-pools. 1023 when built already, -1 on failure (then
  // nothing is left), 0.
  int InitPools();

  MeetingRequest request;  // the join's request; its password is a digest
  apr_allocator_t* allocator = nullptr;
  apr_pool_t* rootPool = nullptr;
  ServerAddressList audio;
  ServerAddressList video;
  ServerAddressList whiteboard;
  ServerAddressList chat;
  apr_pool_t* subPools[kSubPools] = {};
  std::map<im::UID, int> videoIds;         // member -> video position 1..4
  std::map<im::UID, uint16_t> channelIds;  // member -> media channel
  std::map<int, int> videoChannels;        // position -> engine video channel
  int shownVideo = -1;
  uint16_t channelId = 0;  // the meeting's own channel ("channelid")
  int mode = 0;            // MeetingMode
  int type = 0;            // MeetingType
};

// What the running meeting reports about its sessions. The meeting calls it
// on the network message threads.
class MeetingEventHandler {
 public:
  virtual ~MeetingEventHandler() = default;
  virtual void OnReserved() {}
  virtual void OnMemberVideoChanged(const MID& mid, const im::UID& member, VideoStatus status,
                                    int position) = 0;
  virtual void OnScreenShareResolutionChanged(const MID& mid, uint16_t width, uint16_t height) = 0;
  virtual void OnGroupChatMessage(const MID& mid, const im::UID& sender, const std::string& text,
                                  int64_t time) = 0;
  virtual void OnSingleChatMessage(const MID& mid, const im::UID& sender, const std::string& text,
                                   int64_t time) = 0;
  virtual void OnChatSessionActive(const MID& mid) = 0;
  virtual void OnSessionConnected(const MID& mid, MeetingServiceType service) = 0;
  virtual void OnSessionDisconnected(const MID& mid, MeetingServiceType service) = 0;
  virtual void OnSessionClosed(const MID& mid, MeetingServiceType service) = 0;
};

// One running meeting. The base keeps the member states and the join
// context's video and channel maps under one recursive lock; getters run on
// any thread, setters on "ClientBase::ParseThread". Media operations are the
// subclass's.
class Meeting {
 public:
  Meeting(const MID& mid, const im::UID& localUser, JoinContext* context);
  virtual ~Meeting();
  Meeting(const Meeting&) = delete;
  Meeting& operator=(const Meeting&) = delete;

  virtual int Initialize() = 0;
  virtual int Destroy() = 0;
  virtual int Start(int timeoutMs) = 0;
  virtual void Stop() = 0;
  virtual int RestartEngine();
  // Ends a `Start` that waits for the login, from any thread: that `Start`
  // (or one begun later) returns MeetingResultNotRunning at once. The meeting
  // is no longer running; its owner stops and destroys it afterwards.
  virtual void AbandonStart();

  virtual MeetingEventHandler* SetEventHandler(MeetingEventHandler* handler);
  virtual void RemoveEventHandler(MeetingEventHandler* handler);

  // Member states: setters create the member with defaults when absent;
  // getters give 1028 for an unknown member and leave the output alone.
  virtual int SetMemberJoined(const im::UID& member, bool joined);
  virtual int GetMemberJoined(const im::UID& member, bool& joined);
  virtual int GetMemberAudioStatus(const im::UID& member, int& status);
  virtual int SetMemberAudioStatus(const im::UID& member, int status);
  virtual int GetMemberVideoStatus(const im::UID& member, int& status);
  virtual int SetMemberVideoStatus(const im::UID& member, int status, int videoId);
  virtual int SetMemberScrshareAuth(const im::UID& member, int status);
  virtual int GetMemberScrshareAuth(const im::UID& member, int& status);
  virtual int SetMemberTerminal(const im::UID& member, const std::string& terminal);
  virtual int GetMemberTerminal(const im::UID& member, std::string& terminal);
  virtual int GetMemberStatusMap(std::map<im::UID, MemberState>& states);

  virtual int RestartMediaSession(const std::string& media, const JoinContext& context);
  virtual int StartLocalVoice() = 0;
  virtual int StopLocalVoice() = 0;
  virtual int StartCapture() = 0;
  virtual int StopCapture() = 0;
  virtual int StartLocalVideo() = 0;
  virtual int StopLocalVideo() = 0;
  virtual int SetVideoWindowRect(int videoId, const VideoRegion& region);
  virtual int SetVideoWindowParam(int videoId, const std::u16string& first,
                                  const std::u16string& second, int value);
  virtual int SetVideoWindowVisible(int videoId, bool visible);
  virtual int SetVideoWindowOption(int videoId, int option);
  virtual int SetMemberVideoOption(const im::UID& member, int option) = 0;
  virtual int GetMemberAudioLevel(const std::string& member, int& level) = 0;
  virtual int GetLocalAudioLevel(int& level) = 0;
  virtual int StartMemberVideo(const im::UID& member, int videoId) = 0;
  virtual int StopMemberVideo(const im::UID& member) = 0;
  virtual int ShowMemberVideo(const im::UID& member);
  virtual int HideMembersVideo();
  virtual int SetVideoRecvStatus(bool on);
  virtual int SetVideoSendStatus(bool on);
  virtual int SetVideoRecvExclusive(const std::string& member);
  virtual int SetVideoRecvExclusive(int videoId);
  virtual int SetAudioRecvStatus(bool on);
  virtual int SetVoiceSendStatus(bool on);
  virtual int GetNetworkQuality() = 0;
  virtual void GetTraffic(MeetingTraffic& traffic);
  virtual int SendWBData(network::session::_WhiteBoardPacket* packet, int size) = 0;
  virtual int SendWBData2(const im::UID& member, network::session::_WhiteBoardPacket* packet,
                          int size) = 0;
  virtual int SyncWBHistory(const im::UID& member, network::session::_WhiteBoardPacket* packet,
                            int size);
  virtual int SendGroupMessage(const std::string& text, int64_t time);
  virtual int SendSingleMessage(const std::string& text, const im::UID& to, int64_t time);
  virtual int RequestChatHistory(const std::string& session);
  virtual int StartScreenShare();
  virtual int StopScreenShare();
  virtual void RefreshScreenShare();
  virtual int StartScreenShareRender();
  virtual int StopScreenShareRender();
  virtual int SetScreenShareView(uint16_t first, uint16_t second);
  virtual int SetScreenShareLevel(int level);
  virtual int SetScreenShareOption(int option);
  // Video positions and media channels of the join context.
  virtual int SetVideoId(const im::UID& member, unsigned videoId);
  virtual int GetVideoId(const im::UID& member, int& videoId);
  virtual int RemoveVideoId(const im::UID& member);
  virtual int GetMemberByVideoId(im::UID& member, int videoId);
  virtual int SetChannelId(const im::UID& member, uint16_t channel);
  virtual const MID& GetMID() const;
  virtual const im::UID& GetLocalUID() const;
  virtual MeetingInfo& GetMeetingInfo();
  virtual bool IsRunning() = 0;
  virtual JoinContext* GetJoinContext();

  // Replaces the list of positions of a VideoLayoutType (0..3); -1 for any
  // other layout.
  int SetVideoLayoutList(int layout, const std::list<int>& positions);
  // A copy of a layout's list; empty for a layout outside 0..3.
  std::list<int> GetVideoLayoutList(int layout) const;
  // 0 when some member holds the position, 1037 otherwise.
  int IsVideoIdUsed(int videoId);
  im::UID GetSpokesman() const;
  void SetSpokesman(const im::UID& spokesman);
  // The member's media channel; 1028 unknown, -1 without a join context.
  int GetChannelId(const im::UID& member, uint16_t& channel);
  // The first member holding the media channel; false when none does.
  bool GetMemberByChannel(uint16_t channel, im::UID& member);
  // The engine video channel of a video position (-1: none), stored, or all
  // of them taken out of the join context.
  int GetVideoChannel(int videoId);
  void SetVideoChannel(int videoId, int channel);
  std::map<int, int> TakeVideoChannels();
  // The members' media channels taken out of the join context.
  std::map<im::UID, uint16_t> TakeChannelIds();

  // The window layout and what it shows; set by the probe answer and layout
  // notices (-1 and 0 until known).
  std::atomic<int> layout{-1};        // MeetingLayout
  std::atomic<int> layoutContent{0};  // MeetingServiceType
  std::atomic<int> videoLayout{-1};   // the VideoLayoutType shown now

 protected:
  MeetingEventHandler* EventHandler() const;
  // Hands the join context out of the meeting (null afterwards) under the
  // lock that the getters take.
  JoinContext* ReleaseJoinContext();

  log4cplus::Logger logger_;
  const MID mid_;
  const im::UID localUser_;
  JoinContext* joinContext_;
  MeetingInfo info_;

 private:
  template <class Apply>
  int SetState(const im::UID& member, Apply apply);
  template <class Read>
  int GetState(const im::UID& member, Read read);

  mutable std::recursive_mutex lock_;  // member states, the context's maps, the rest below
  MeetingEventHandler* eventHandler_ = nullptr;
  im::UID spokesman_;
  std::map<im::UID, MemberState> members_;
  std::list<int> videoLayouts_[4];
};

}  // namespace meeting
