// The video call object: a voice call object with the video profile whose
// peers each get a voice and a video transport, and which manages the
// pictures: the own camera's and the peers', in windows of the program, with
// an overlay text; and the user commands the call windows exchange. A call
// of this object may carry voice only: the invitation says whether video is
// wanted, the transports are the same.
//
// Threads: as the voice call object. QueryRenderWindow, OnStartRender and
// OnStopRender are called with the callback list's lock held. The deferred
// start of sending runs as a task on the "AlmightyThread" pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "P2PVoiceImpl.h"

namespace p2p {

// The session type of the video call's session-id requests.
constexpr char kVoiceVideoSessionType[] = "voicevideo";

class P2PVideoImpl : public P2PVoiceImpl, public P2PVideo {
 public:
  P2PVideoImpl(gloox::ClientBase* client, std::function<bool()> connected, CallMedia media = {});
  ~P2PVideoImpl() override;

  // 0, or 2 without the video or the voice session manager.
  int Run() override;
  int Stop() override;
  void RemoveTransport(im::UID peer) override;

  // P2PVideo (and the operations it shares with P2PVoice).
  int AddCallback(P2PCallback* callback) override { return P2PVoiceImpl::AddCallback(callback); }
  int RemoveCallback(P2PCallback* callback) override {
    return P2PVoiceImpl::RemoveCallback(callback);
  }
  int Invite(const im::UID& peer, bool video, const std::string& callId) override;
  // The voice call interface's invitation: a call without video.
  int Invite(const im::UID& peer, const std::string& callId) override {
    return Invite(peer, false, callId);
  }
  int Cancel(const im::UID& peer) override;
  int Accept() override;
  int Refuse(std::u16string reason) override { return P2PVoiceImpl::Refuse(std::move(reason)); }
  int LeaveVideo() override;
  int SendCommand(const im::UID& peer, const std::string& command,
                  const std::map<std::string, std::string>& fields) override;
  int InjectInvite(const std::string& requestId, const std::string& callId, const im::UID& from,
                   bool videoProfile) override;
  int GetQuality() override;
  int GetTraffic(int* sent, int* received) override;
  int SetLocalVideoWindow(ui::HWND window, int zOrder, float left, float top, float right,
                          float bottom) override;
  int VoiceSetting1(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting1(peer, value);
  }
  int VoiceSetting2(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting2(peer, value);
  }
  int VoiceSetting3(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting3(peer, value);
  }
  int VoiceSetting4(int value) override { return P2PVoiceImpl::VoiceSetting4(value); }
  int VoiceSetting5(int* result, const im::UID& peer) override {
    return P2PVoiceImpl::VoiceSetting5(result, peer);
  }
  int VoiceSetting6(const im::UID& peer, float value) override {
    return P2PVoiceImpl::VoiceSetting6(peer, value);
  }
  int VoiceSetting7(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting7(peer, value);
  }
  int VoiceSetting8(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting8(peer, value);
  }
  int VoiceSetting9(const im::UID& peer, int value) override {
    return P2PVoiceImpl::VoiceSetting9(peer, value);
  }
  int VideoSetting1(const im::UID& peer, int value) override;
  int SetRenderText(const std::u16string& text) override;
  int SetRenderWindow(ui::HWND window, const im::UID& user, int zOrder, float left, float top,
                      float right, float bottom) override;
  int ConfigureRenderer(const im::UID& user, int zOrder, float left, float top, float right,
                        float bottom) override;
  int StopRender(const im::UID& user) override;
  int SelectVideoChannel(const im::UID& user) override;
  int SetVideoRotation(const im::UID& user, int value) override;
  int VideoSetting2(const im::UID& user, int value) override;
  int VideoSetting3() override;
  int EndVideo() override;
  int StartSend(const im::UID& user) override;
  int StopSend(const im::UID& user) override;

  std::wstring OverlayText() override;

 protected:
  bool OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                const std::string& request_id) override;
  bool OnCancel(const im::UID& from, bool answered_elsewhere) override;
  bool OnAccept(const im::UID& from) override;
  bool OnRefuse(const im::UID& from, const std::u16string& reason) override;
  void OnSessionID(const im::UID& from, int session_id, const std::string& session_type,
                   bool need_reply) override;
  void OnCandidate(const im::UID& from, const std::string& session_type, int type,
                   const std::string& address, int protocol) override;
  void OnAddUser(const im::UID& from, gloox::Tag* media) override;
  void OnDelUser(const im::UID& from, gloox::Tag* media) override;
  void OnStatus(const im::UID& from, gloox::Tag* media) override;
  void OnUserCommand(const im::UID& from, gloox::Tag* media) override;

 private:
  // The peer's video transport over `voice` (owned by it from then on);
  // null, with `voice` released, when it cannot be made.
  SessionTransport* CreateVideoTransport(const im::UID& peer, int session_id,
                                         SessionTransport* voice);
  // The own camera's picture stops when it is shown.
  void StopLocalPicture();
  void EngineEndVideo();
  void EngineVoiceSetting8();
  // Starts or stops sending to `user` once the user's transport exists
  // (a task on the "AlmightyThread" pool; gives up after 10 s).
  void ApplySendWhenReady(im::UID user, bool start);
  int NewVideoSessionId();

  std::atomic<network::session::SessionManagerHandle*> video_handle_{nullptr};

  std::mutex picture_lock_;
  ui::HWND local_window_ = nullptr;  // picture lock
  std::u16string overlay_text_;      // picture lock

  // Told when a transport is stored or the object goes; waits hold the
  // session lock.
  std::condition_variable_any transport_stored_;
  bool closing_ = false;  // session lock
};

// The user command a "ucmd" request carries: the media element's text, or
// the form's "cmd" field when that is empty; `fields` gets every text-single
// field with a name.
std::string ReadUserCommand(const gloox::Tag* media, std::map<std::string, std::string>* fields);

}  // namespace p2p
