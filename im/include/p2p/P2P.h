// One-to-one calls and discussion groups: the P2P manager, the voice and
// video call objects, the discussion-group interface, and their callbacks.
//
// Results of the call operations: 0 done, 4 not possible in the call's state
// or no media session yet, 5 the media engine rejected the operation, 6 the
// callback is already / not registered, 7 no media session of the needed
// kind or the engine rejected the setting, -1 no call to end or the request
// could not be built. Peers are compared without their resource.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Types.h"

namespace ui {
struct HWND__;
using HWND = HWND__*;
}  // namespace ui

namespace engine {
class Interface;
class EngineWrapper;
}  // namespace engine

namespace p2p {

class DiscussionGroup;
class P2PVideo;
class P2PVoice;

// The media engine that calls carry their media through. The program that
// makes calls sets it before the IM library runs; without one, calls are
// signalled but carry no media. Any thread; the engine outlives the library.
void SetCallMediaEngine(engine::Interface* engine_interface, engine::EngineWrapper* wrapper);

// Call events. The first argument of most events is the call kind: false
// for the voice call object, true for the video call object. Threads:
// "ClientBase::ParseThread" for events of call requests (OnInvite from
// InjectInvite: the caller's thread), "AlmightyThread" for closed and
// dropped media sessions, the session's network thread for OnConnected.
// QueryRenderWindow, OnStartRender and OnStopRender run under the callback
// list's lock: never add or remove callbacks inside them.
class P2PCallback {
 public:
  virtual void OnInvite(bool video, const im::UID& from, bool withVideo) = 0;
  virtual void OnCancel(bool video) = 0;
  // The invitation was answered by another session of the own account; it
  // rings here no longer.
  virtual void OnAnsweredElsewhere(bool video) = 0;
  virtual void OnAccept(bool video, const im::UID& peer) = 0;
  // reason: the peer's text, "busy" when it was in a call, empty when none came.
  virtual void OnRefuse(bool video, const im::UID& peer, std::u16string reason) = 0;
  virtual void OnAddUser(bool video, const im::UID& from) = 0;
  virtual void OnConnectFailed(bool video, const im::UID& user) = 0;
  virtual void OnConnectionLost(bool video, const im::UID& user) = 0;
  virtual void OnStatus(bool video, const im::UID& from) = 0;
  virtual void OnUserCommand(const im::UID& from, std::string command,
                             const std::map<std::string, std::string>& fields) = 0;
  // The values arrive as null, 0, 0, 0, 1, 1; the first callback that sets
  // a window ends the query.
  virtual void QueryRenderWindow(const im::UID& peer, ui::HWND* window, int* zOrder, float* left,
                                 float* top, float* right, float* bottom) = 0;
  virtual void OnConnected(const im::UID& peer, bool video, bool writable) = 0;
  // An empty id means the own camera picture.
  virtual void OnStartRender(const im::UID& user) { (void)user; }
  virtual void OnStopRender(const im::UID& user) { (void)user; }

 protected:
  P2PCallback() = default;
  P2PCallback(const P2PCallback&) {}
  P2PCallback& operator=(const P2PCallback&) { return *this; }
  ~P2PCallback() = default;
};

// Declared for picture transfer; nothing in the system calls it.
class P2PImageCallback {
 public:
  virtual void OnImageWanted(const std::string& key, char** data, int* size) = 0;
  virtual void OnImageReleased(const std::string& key) = 0;
  virtual void OnImageReceived(const std::string& key, const char* data, int size) = 0;

 protected:
  P2PImageCallback() = default;
  P2PImageCallback(const P2PImageCallback&) {}
  P2PImageCallback& operator=(const P2PImageCallback&) { return *this; }
  ~P2PImageCallback() = default;
};

// Declared for picture transfer; the library has no implementation.
class P2PImage {
 public:
  virtual int AddCallback(P2PImageCallback* callback) = 0;
  virtual int RemoveCallback(P2PImageCallback* callback) = 0;
  virtual int SendImage(const im::UID& peer, const std::string& key) = 0;
  virtual int RequestImage(const im::UID& peer, const std::string& key) = 0;
  virtual int CancelImage(const im::UID& peer, const std::string& key) = 0;

 protected:
  P2PImage() = default;
  P2PImage(const P2PImage&) = default;
  P2PImage& operator=(const P2PImage&) = default;
  ~P2PImage() = default;
};

class P2PManager {
 public:
  virtual DiscussionGroup* GetDiscussionGroup() = 0;
  // Null before the manager runs.
  virtual P2PVoice* GetP2PVoice() = 0;
  virtual P2PVideo* GetP2PVideo() = 0;
  // Bytes sent and received by the video call.
  virtual int QueryVideoPair(int pair[2]) = 0;

 protected:
  P2PManager() = default;
  P2PManager(const P2PManager&) = default;
  P2PManager& operator=(const P2PManager&) = default;
  ~P2PManager() = default;
};

// Voice calls. The VoiceSetting operations pass the value to the media
// engine for the peer's voice channel.
class P2PVoice {
 public:
  virtual int AddCallback(P2PCallback* callback) = 0;
  virtual int RemoveCallback(P2PCallback* callback) = 0;
  virtual int Invite(const im::UID& peer, const std::string& callId) = 0;
  virtual int Cancel(const im::UID& peer) = 0;
  virtual int Accept() = 0;
  virtual int Refuse(std::u16string reason) = 0;
  virtual int Hangup() = 0;
  virtual int VoiceSetting1(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting2(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting3(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting4(int value) = 0;
  virtual int VoiceSetting5(int* result, const im::UID& peer) = 0;
  virtual int VoiceSetting6(const im::UID& peer, float value) = 0;
  virtual int VoiceSetting7(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting8(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting9(const im::UID& peer, int value) = 0;

 protected:
  P2PVoice() = default;
  P2PVoice(const P2PVoice&) = default;
  P2PVoice& operator=(const P2PVoice&) = default;
  ~P2PVoice() = default;
};

// Calls with voice and, on request, video.
class P2PVideo {
 public:
  virtual int AddCallback(P2PCallback* callback) = 0;
  virtual int RemoveCallback(P2PCallback* callback) = 0;
  virtual int Invite(const im::UID& peer, bool video, const std::string& callId) = 0;
  virtual int Cancel(const im::UID& peer) = 0;
  virtual int Accept() = 0;
  virtual int Refuse(std::u16string reason) = 0;
  virtual int LeaveVideo() = 0;
  virtual int SendCommand(const im::UID& peer, const std::string& command,
                          const std::map<std::string, std::string>& fields) = 0;
  virtual int InjectInvite(const std::string& requestId, const std::string& callId,
                           const im::UID& from, bool videoProfile) = 0;
  // The lowest quality of the call's media sessions, 100 when there is none.
  virtual int GetQuality() = 0;
  virtual int GetTraffic(int* sent, int* received) = 0;
  virtual int SetLocalVideoWindow(ui::HWND window, int zOrder, float left, float top, float right,
                                  float bottom) = 0;
  virtual int VoiceSetting1(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting2(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting3(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting4(int value) = 0;
  virtual int VoiceSetting5(int* result, const im::UID& peer) = 0;
  virtual int VoiceSetting6(const im::UID& peer, float value) = 0;
  virtual int VoiceSetting7(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting8(const im::UID& peer, int value) = 0;
  virtual int VoiceSetting9(const im::UID& peer, int value) = 0;
  virtual int VideoSetting1(const im::UID& peer, int value) = 0;
  // Text shown over every remote picture.
  virtual int SetRenderText(const std::u16string& text) = 0;
  virtual int SetRenderWindow(ui::HWND window, const im::UID& user, int zOrder, float left,
                              float top, float right, float bottom) = 0;
  virtual int ConfigureRenderer(const im::UID& user, int zOrder, float left, float top, float right,
                                float bottom) = 0;
  virtual int StopRender(const im::UID& user) = 0;
  virtual int SelectVideoChannel(const im::UID& user) = 0;
  virtual int SetVideoRotation(const im::UID& user, int value) = 0;
  virtual int VideoSetting2(const im::UID& user, int value) = 0;
  virtual int VideoSetting3() = 0;
  virtual int EndVideo() = 0;
  virtual int StartSend(const im::UID& user) = 0;
  virtual int StopSend(const im::UID& user) = 0;

 protected:
  P2PVideo() = default;
  P2PVideo(const P2PVideo&) = default;
  P2PVideo& operator=(const P2PVideo&) = default;
  ~P2PVideo() = default;
};

// Discussion-group events, called under the callbacks lock.
class DiscussionGroupCallback {
 public:
  virtual void OnGroupAdded(const std::string& id) = 0;
  virtual void OnMessage(const std::string& id, const im::UID& from,
                         const std::u16string& text) = 0;
  virtual void OnGroupChanged(const std::string& id) = 0;
  virtual void OnUserAdded(const std::string& id, const im::UID& user) = 0;
  virtual void OnUserLeft(const std::string& id, const im::UID& user) = 0;
  virtual void OnInvited(const std::string& id, const im::UID& from) = 0;
  virtual void OnVoiceQueried(const std::string& id, std::list<im::UID> members) = 0;
  virtual void OnVoiceJoined(const std::string& id, im::UID member) = 0;
  virtual void OnVoiceLeft(const std::string& id, im::UID member) = 0;
  virtual void OnWhiteBoardData(const std::string& id, im::UID from, const char* data,
                                int length) = 0;
  virtual void OnWhiteBoardMember(const std::string& id, const im::UID& member, bool connected,
                                  int connectedCount) = 0;

 protected:
  DiscussionGroupCallback() = default;
  DiscussionGroupCallback(const DiscussionGroupCallback&) {}
  DiscussionGroupCallback& operator=(const DiscussionGroupCallback&) { return *this; }
  ~DiscussionGroupCallback() = default;
};

// Discussion groups. Results: 0, 2 group not held / not created, 3 a voice
// query runs, 4 member state, 5 and 7 the engine refused, 6 callback
// registration, 9 no group or voice already on.
class DiscussionGroup {
 public:
  virtual int AddCallback(DiscussionGroupCallback* callback) = 0;
  virtual int RemoveCallback(DiscussionGroupCallback* callback) = 0;
  virtual std::list<std::string> GetGroupIds() = 0;
  virtual int GetGroupName(const std::string& id, std::u16string& name) = 0;
  virtual std::list<im::UID> GetMembers(const std::string& id) = 0;
  virtual int CreateGroup(const std::u16string& name, std::string& id) = 0;
  virtual int SetGroupName(const std::string& id, const std::u16string& name) = 0;
  virtual int InviteUser(const std::string& id, const im::UID& user) = 0;
  virtual int SendGroupMessage(const std::string& id, std::u16string text) = 0;
  virtual int LeaveGroup(const std::string& id) = 0;
  virtual int RequestGroup(const std::string& id) = 0;
  virtual int QueryVoice(const std::string& id) = 0;
  virtual int SendInvite(const std::string& id, const im::UID& user) = 0;
  virtual int StartVoice(const std::string& id) = 0;
  virtual int StopVoice() = 0;
  virtual int GetVoiceQuality() = 0;
  virtual int OpenWhiteBoard(const std::string& id) = 0;
  virtual int CloseWhiteBoard(const std::string& id) = 0;
  virtual int WhiteBoardToAll(const std::string& id, const char* data, int length) = 0;
  virtual int WhiteBoardTo(const std::string& id, const im::UID* member, const char* data,
                           int length) = 0;
  virtual int WhiteBoardToNearest(const std::string& id, const char* data, int length) = 0;
  virtual int WhiteBoardToMember(const std::string& id, im::UID member, const char* data,
                                 int length) = 0;
  virtual int VoiceSetting1(im::UID member, int value) = 0;
  virtual int VoiceSetting2(im::UID member, int value) = 0;
  virtual int VoiceSetting3(im::UID member, int value) = 0;
  virtual int VoiceSetting4(int value) = 0;
  virtual int VoiceSetting5(int* result, im::UID member) = 0;
  virtual int VoiceSetting6(im::UID member, float value) = 0;
  virtual int VoiceSetting7(im::UID member, int value) = 0;
  virtual int VoiceSetting8(int value) = 0;
  virtual int VoiceSetting9(int value) = 0;

 protected:
  DiscussionGroup() = default;
  DiscussionGroup(const DiscussionGroup&) = default;
  DiscussionGroup& operator=(const DiscussionGroup&) = default;
  ~DiscussionGroup() = default;
};

}  // namespace p2p
