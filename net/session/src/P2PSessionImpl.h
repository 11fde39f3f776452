// The P2P media session interfaces over an inner VoiceSession or
// VideoSession, which stays in its manager: the implementation is the inner
// session's media sink and passes its signals on.
#pragma once

#include "network/session/MediaSession.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/P2PSession.h"
#include "network/session/SessionManager.h"

namespace network::session {

// One body serves voice and video, with Interface supplying the calls and signals the user sees.
// State changes arrive as signals of the inner session, media data through MediaNetWorkChannel.
// The signals are reached with `this->` because their base class depends on the template parameter
// and plain name lookup would not search it.
template <class Interface>
class P2PMediaSessionImpl : public Interface,
                            public qvsigslot::has_slots<qvsigslot::multi_threaded_local>,
                            public MediaNetWorkChannel {
 public:
  // `inner` belongs to `manager`, which gets it back on destruction.
  P2PMediaSessionImpl(MediaSession* inner, SessionManager* manager);
  ~P2PMediaSessionImpl() override;

  void StartChannel() override { inner_->StartChannel(); }
  bool Close() override;
  // Returns the inner session's result unchanged, as SendRTCP does.
  int32_t SendRTP(const char* data, int32_t len) override {
    return inner_->SendRtpDirect(data, len);
  }
  int32_t SendRTCP(const char* data, int32_t len) override {
    return inner_->SendRtcpDirect(data, len);
  }
  void SetChannelId(uint16_t channel) override { inner_->SetChannelId(channel); }
  // RTP and RTCP run on separate channels, so each needs the candidates of its own counterpart on
  // the peer.
  void ConnectRtpPeer(network::transport::Candidate candidate) override {
    inner_->AddRtpCandidate(candidate);
  }
  void ConnectRtcpPeer(network::transport::Candidate candidate) override {
    inner_->AddRtcpCandidate(candidate);
  }
  int32_t GetRecvBytes() override { return inner_->GetRecvBytes(); }
  int32_t GetSentBytes() override { return inner_->GetSentBytes(); }
  void ResetRecvBytes() override { inner_->ResetRecvBytes(); }
  void ResetSentBytes() override { inner_->ResetSentBytes(); }

  // MediaNetWorkChannel.
  void OnRecvRTP(uint16_t, char* data, int32_t len) override {
    // Passes the received buffer on without copying it; the channel number is dropped, since this
    // object stands for one session.
    this->SignalRecvRTP.emit(data, len);
  }
  void OnRecvRTCP(uint16_t, char* data, int32_t len) override {
    this->SignalRecvRTCP.emit(data, len);
  }
  void OnMediaChannelClosed(int32_t channel) override { this->SignalChannelClosed.emit(channel); }

 private:
  void OnConnectResult(unsigned short code, bool ok) { this->SignalSessionResult.emit(code, ok); }
  void OnReconnected(MediaSession*) { this->SignalSessionReconnected.emit(); }
  void OnCandidate(ISession*, std::string name, const network::transport::Candidate& candidate,
                   int* result) {
    // The result pointer goes along, so what the user's handler writes reaches the inner session's
    // emitter.
    this->SignalCandidateReady.emit(name, candidate, result);
  }
  void OnWritable(SessionBase*, bool writable) { this->SignalWritableStatus.emit(writable); }
  void OnDisconnected(SessionBase*, int) { this->SignalSessionDisconnected.emit(); }

  // Neither pointer is checked for null, so both must be valid on construction. The manager must
  // outlive this object, because the destructor calls Remove on it.
  MediaSession* const inner_;
  SessionManager* const manager_;
};

// The P2P whiteboard session over an inner WBSession in channel mode.
class P2PWBSessionImpl : public IP2PWBSession,
                         public qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
 public:
  P2PWBSessionImpl(WBSession* inner, SessionManager* manager);
  ~P2PWBSessionImpl() override;

  void StartChannel() override { inner_->StartChannel(); }
  bool Close() override;
  // The record travels as raw bytes, and `len`, not the size of the struct, decides how many are
  // sent.
  int32_t SendData(_WhiteBoardPacket* record, int32_t len) override {
    return inner_->SendWBData(reinterpret_cast<char*>(record), len);
  }
  void ConnectPeer(network::transport::Candidate candidate) override {
    inner_->AddRemoteCandidate(candidate);
  }
  bool IsWritable() override { return inner_->IsWritable(); }
  int32_t GetRtt() override { return inner_->GetRtt(); }

 private:
  void OnCandidate(ISession*, std::string name, const network::transport::Candidate& candidate,
                   int*) {
    // Emits this object as the sender, so that users see the interface they hold and not the inner
    // session. The inner signal's result is left untouched.
    SignalCandidateReady.emit(this, name, candidate);
  }
  void OnWritable(SessionBase*, bool writable) { SignalWritableStatus.emit(this, writable); }
  void OnData(WBSession*, char* data, int len) { SignalWBData.emit(this, data, len); }
  // A failure is shown to the user as a close, but frees nothing: the inner session stays with its
  // manager until this object is destroyed.
  void OnFailed(SessionBase*, int error) { SignalSessionClose.emit(this, error); }

  // Borrowed from the manager; not to be used once the destructor has called Remove.
  WBSession* const inner_;
  SessionManager* const manager_;
};

using P2PVoiceSessionImpl = P2PMediaSessionImpl<IP2PVoiceSession>;
using P2PVideoSessionImpl = P2PMediaSessionImpl<IP2PVideoSession>;

}  // namespace network::session
