// The wrappers behind the conference session interfaces: each holds one
// inner session of its manager and re-emits the inner signals.
#pragma once

#include "network/session/ConferenceSession.h"
#include "network/session/MeetingDataSessions.h"

namespace network::session {

// The voice and video wrappers share every body; `Interface` is
// IVoiceSession or IVideoSession, `Inner` VoiceSession or VideoSession.
template <class Interface, class Inner>
class MediaSessionImpl : public Interface,
                         public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // Takes a function that returns the manager handle, not the handle itself, so whoever calls it
  // gets the manager as it stands at that moment. Only the function's address is kept in manager_.
  MediaSessionImpl(Inner* inner, SessionManagerHandle* (*manager)());
  ~MediaSessionImpl() override;

  void SetMediaChannel(MediaNetWorkChannel* channel) override;
  void StartChannel() override;
  bool Close() override;
  void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
             std::string conference_pass) override;
  bool Login() override;
  int32_t SendRTP(uint16_t channel, const char* data, int32_t len) override;
  int32_t SendRTCP(uint16_t channel, const char* data, int32_t len) override;
  void ResumeReceive() override;
  void PauseReceive() override;
  int32_t RequestExclusive(int32_t member, int32_t timeout_ms) override;
  void SetChannelId(uint16_t channel) override;
  int32_t GetRecvBytes() override;
  int32_t GetSentBytes() override;
  void ResetRecvBytes() override;
  void ResetSentBytes() override;

 private:
  // The inner signals are qvsigslot ones; a small relay receives them.
  struct Relay : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
    explicit Relay(MediaSessionImpl* owner) : owner(owner) {}
    // Cuts the links to the inner signals while owner still points to a live wrapper. Without
    // this, an emission arriving during destruction could reach a half-destroyed object.
    ~Relay() override { disconnect_all(); }
    void OnResult(unsigned short code, bool ok) { owner->SignalSessionResult.emit(code, ok); }
    // The bytes are passed on without a copy. MediaSession::DeliverMedia frees its payload buffer
    // as soon as the emission returns, so a receiver of SignalRecvRTP that needs the data later
    // has to copy it.
    void OnRtp(Inner*, char* data, int len, unsigned short channel) {
      owner->SignalRecvRTP.emit(data, len, channel);
    }
    void OnRtcp(Inner*, char* data, int len, unsigned short channel) {
      owner->SignalRecvRTCP.emit(data, len, channel);
    }
    // A failure of the inner session leaves the wrapper as SignalSessionClose with the same error
    // number. The session pointer is dropped, so users of the interface never see the inner
    // object.
    void OnFailed(SessionBase*, int error) { owner->SignalSessionClose.emit(error); }
    void OnReconnected(MediaSession*) { owner->SignalSessionReconnected.emit(); }
    MediaSessionImpl* owner;
  };

  Inner* inner_;
  SessionManagerHandle* (*manager_)();
  // Declared last, so it is destroyed first: the relay disconnects while the other members and the
  // interface's signals still exist. Passing `this` this early is fine because the constructor
  // only stores the pointer.
  Relay relay_{this};
};

using VoiceSessionImpl = MediaSessionImpl<IVoiceSession, VoiceSession>;
using VideoSessionImpl = MediaSessionImpl<IVideoSession, VideoSession>;

// Written out instead of using the media template because the interface differs: Close returns a
// number, there is no media channel or pause, and a disconnection is reported apart from a close.
class ChatSessionImpl : public IChatSession,
                        public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  explicit ChatSessionImpl(ChatSession* inner);
  ~ChatSessionImpl() override;

  bool Login() override;
  int32_t Close() override;
  void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
             std::string conference_pass) override;
  bool SendHistory(const char* value) override;
  int32_t SendMessage(const char* text, int32_t len, uint16_t target, int64_t time_stamp) override;
  void SetChannelId(uint16_t channel) override;
  int32_t GetRecvBytes() override;
  int32_t GetSentBytes() override;
  void ResetRecvBytes() override;
  void ResetSentBytes() override;

 private:
  struct Relay : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
    explicit Relay(ChatSessionImpl* owner) : owner(owner) {}
    ~Relay() override { disconnect_all(); }
    void OnResult(unsigned short code, bool ok) { owner->SignalSessionResult.emit(code, ok); }
    void OnReconnected(NonRealSession*) { owner->SignalSessionReconnected.emit(); }
    // The packet arrives by reference and the relay does not own it. Nothing here extends its life
    // beyond the emission.
    void OnChat(ChatSession*, _RecvChatPacket& packet) { owner->SignalChatMessage.emit(packet); }
    void OnActive(ChatSession*) { owner->SignalChatActive.emit(); }
    // Disconnection and failure both carry an error number but leave through different signals. A
    // user who wants to hear of every end of the session has to connect to
    // SignalSessionDisconnected and to SignalSessionClose.
    void OnDisconnected(SessionBase*, int error) { owner->SignalSessionDisconnected.emit(error); }
    void OnFailed(SessionBase*, int error) { owner->SignalSessionClose.emit(error); }
    ChatSessionImpl* owner;
  };

  ChatSession* inner_;
  Relay relay_{this};
};

// This wrapper has no Login of its own, unlike the media and chat ones; a session is brought up
// through Start alone. Its relay has the same shape as the chat one, with raw bytes in place of a
// chat packet.
class WBSessionImpl : public IWBSession, public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  explicit WBSessionImpl(WBSession* inner);
  ~WBSessionImpl() override;

  bool Close() override;
  void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
             std::string conference_pass) override;
  void SetChannelId(uint16_t channel) override;
  int32_t SendData(_WhiteBoardPacket* packet, int32_t len) override;
  int32_t GetRecvBytes() override;
  int32_t GetSentBytes() override;
  void ResetRecvBytes() override;
  void ResetSentBytes() override;

 private:
  struct Relay : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
    explicit Relay(WBSessionImpl* owner) : owner(owner) {}
    ~Relay() override { disconnect_all(); }
    void OnResult(unsigned short code, bool ok) { owner->SignalSessionResult.emit(code, ok); }
    void OnReconnected(NonRealSession*) { owner->SignalSessionReconnected.emit(); }
    // Pointer and length go on as they came, without a copy, so they have to be read together and
    // within the emission.
    void OnData(WBSession*, char* data, int len) { owner->SignalWBData.emit(data, len); }
    void OnDisconnected(SessionBase*, int error) { owner->SignalSessionDisconnected.emit(error); }
    void OnFailed(SessionBase*, int error) { owner->SignalSessionClose.emit(error); }
    WBSessionImpl* owner;
  };

  WBSession* inner_;
  Relay relay_{this};
};

}  // namespace network::session
