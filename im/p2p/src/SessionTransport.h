// The bridge between one media-engine channel and one peer-to-peer media
// session for one peer of a call: the engine's packets go into the
// session, the session's packets to the engine, local candidates to the
// peer through the call signalling, the peer's candidates into the session;
// the engine channel starts when the session becomes writable; a lost or
// closed session is reported to the call object.
//
// A voice transport carries a voice channel. A video transport carries a
// video channel and owns the peer's voice transport: voice operations and
// voice candidates pass on to it, and the peer's picture is rendered from
// its channel.
//
// Threads: SendPacket/SendRTCPPacket on the engine's threads; the session's
// signals on the network layer's threads; construction, AddRemoteCandidate
// and Connect on "ClientBase::ParseThread". The transport is never deleted
// from its own signal handlers (the removal after a closed session is a
// task of the call object). The session is guarded by the transport's own
// lock, so that a packet the engine hands over while the transport goes
// never reaches a deleted session.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "im/Types.h"
#include "imcore/Transport.h"
#include "media/Engine.h"
#include "net/base/Sigslot.h"
#include "network/session/P2PSession.h"

namespace p2p {

class P2PVoiceImpl;

class SessionTransport : public im::Transport,
                         public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // A voice transport: registers itself for `channel` and owns `session`.
  SessionTransport(P2PVoiceImpl* owner, const im::UID& peer, int channel,
                   network::session::IP2PVoiceSession* session);
  // A video transport: registers itself for the video `channel`, ties it to
  // the voice transport's channel, and owns `session` and `voice`.
  SessionTransport(SessionTransport* voice, P2PVoiceImpl* owner, const im::UID& peer, int channel,
                   network::session::IP2PVideoSession* session);
  ~SessionTransport() override;
  SessionTransport(const SessionTransport&) = delete;
  SessionTransport& operator=(const SessionTransport&) = delete;

  // Engine packets: only those of the own channel go to the session.
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;
  virtual int ReceivedRTPPacket(char* data, int length);
  virtual int ReceivedRTCPPacket(char* data, int length);

  // Settings 1..8 of the engine's voice channel (see P2PVoiceImpl).
  virtual int VoiceSetting1(int value);
  virtual int VoiceSetting2(int value);
  virtual int VoiceSetting3(int value);
  virtual int VoiceSetting4(int* result);
  virtual int VoiceSetting5(float value);
  virtual int VoiceSetting6(int value);
  virtual int VoiceSetting7(int value);
  virtual int VoiceSetting8(int value);
  virtual int StartSend();
  virtual int StopSend();
  virtual int GetChannel() { return channel_.load(); }
  // Video only (7 on a voice transport, or when the engine refuses).
  virtual int VideoSetting1(int value);
  // Renders the channel into `window` at the rectangle (fractions of its
  // client area); OnStartRender(peer) to the call's callbacks when it
  // started into a window.
  virtual int SetRenderWindow(ui::HWND window, int zOrder, float left, float top, float right,
                              float bottom);
  virtual int ConfigureRenderWindow(int zOrder, float left, float top, float right, float bottom);
  virtual int StopRender();
  int VideoSetting2(int value);

  // A candidate the peer announced: `name` says the medium and the half
  // ("voicertp", "voicertcp", "videortp", "videortcp"); `address` is
  // "a.b.c.d:port".
  void AddRemoteCandidate(const std::string& name, int type, const std::string& address,
                          int protocol);
  void Connect();
  int GetQuality();
  void GetTraffic(int* sent, int* received);
  const im::UID& peer() const { return peer_; }
  bool is_video() const { return voice_ != nullptr; }

 private:
  void OnCandidateReady(std::string name, const network::transport::Candidate& candidate,
                        int32_t* result);
  void OnWritableStatus(bool writable);
  void OnRecvRtp(char* data, int32_t len) { ReceivedRTPPacket(data, len); }
  void OnRecvRtcp(char* data, int32_t len) { ReceivedRTCPPacket(data, len); }
  void OnDisconnected();
  void OnClosed(int32_t error);
  int Setting(int result) const { return result != 0 ? 7 : 0; }
  void ConnectSignals();

  P2PVoiceImpl* const owner_;
  const im::UID peer_;
  engine::EngineWrapper* const engine_;
  std::atomic<int> channel_;  // -1 once destruction began

  std::shared_mutex session_lock_;
  network::session::IP2PMediaSession* session_;  // session lock (write: taken away)
  // A video transport's voice transport (owned); null in a voice transport.
  SessionTransport* const voice_ = nullptr;
};

}  // namespace p2p
