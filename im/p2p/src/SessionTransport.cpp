/*
 * Bridges one engine channel to the session with one call peer, in a voice or a video form. The
 * video form wraps the peer's voice transport and owns it: voice settings and voice candidates are
 * passed down to it, and quality and traffic combine both. Session signals drive the rest:
 * writable starts the channel, while disconnect and close go to the owner, which posts the
 * follow-up as tasks. Senders share the session lock and the destructor takes it exclusively,
 * after setting the channel number to -1.
 */
#include "SessionTransport.h"

#include <algorithm>

#include "P2PVoiceImpl.h"
#include "network/session/SessionContext.h"

namespace p2p {

using network::transport::Candidate;

namespace {

constexpr uint8_t kVoiceKind = 0;
constexpr uint8_t kVideoKind = 1;
// The overlay text stays this long on a picture that starts later.
constexpr int kOverlayTextMs = 5000;

// "a.b.c.d:port" as the session layer's address; 0.0.0.0:0 without a port.
network::base::SocketAddress AddressFrom(const std::string& text) {
  PeerCandidate parsed;
  if (!ParseCandidateAddress(text, &parsed)) return {};
  return network::base::SocketAddress(parsed.ip, parsed.port);
}

// Works on the transport context behind the single SessionContext instance, so its effect is not
// limited to one transport. Without a context it does nothing.
void StopAllPortAllocators() {
  network::session::SessionContext* context = network::session::SessionContext::Instance();
  network::transport::TransportContext* transport =
      context != nullptr ? context->GetTransportContext() : nullptr;
  if (transport != nullptr) transport->StopAllPortAllocators();
}

}  // namespace

SessionTransport::SessionTransport(P2PVoiceImpl* owner, const im::UID& peer, int channel,
                                   network::session::IP2PVoiceSession* session)
    : owner_(owner), peer_(peer), engine_(owner->engine()), channel_(channel), session_(session) {
  SetMediaKind(kVoiceKind);
  ConnectSignals();
  if (engine_ != nullptr) engine_->RegisterVoiceTransport(channel, this);
  session_->SetChannelId(static_cast<uint16_t>(channel));
}

// Takes over `voice`, which must not be null: the destructor deletes it, so the caller must not.
// The audio tie needs the voice channel's number, so the voice transport has to exist first.
SessionTransport::SessionTransport(SessionTransport* voice, P2PVoiceImpl* owner,
                                   const im::UID& peer, int channel,
                                   network::session::IP2PVideoSession* session)
    : owner_(owner),
      peer_(peer),
      engine_(owner->engine()),
      channel_(channel),
      session_(session),
      voice_(voice) {
  SetMediaKind(kVideoKind);
  ConnectSignals();
  if (engine_ != nullptr) {
    engine_->RegisterVideoTransport(channel, this);
    engine_->ConnectAudioChannel(channel, voice_->GetChannel());
  }
  session_->SetChannelId(static_cast<uint16_t>(channel));
}

// Shared by both constructors and run from their bodies, when session_ is already set.
// Disconnected and closed are separate signals: the first leads to a connection-lost event, the
// second also takes the peer out of the call.
void SessionTransport::ConnectSignals() {
  session_->SignalCandidateReady.connect(this, &SessionTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &SessionTransport::OnWritableStatus);
  session_->SignalRecvRTP.connect(this, &SessionTransport::OnRecvRtp);
  session_->SignalRecvRTCP.connect(this, &SessionTransport::OnRecvRtcp);
  session_->SignalSessionDisconnected.connect(this, &SessionTransport::OnDisconnected);
  session_->SignalChannelClosed.connect(this, &SessionTransport::OnClosed);
}

SessionTransport::~SessionTransport() {
  // The engine calls below need the real number, so it is kept in a local. From here on a send for
  // that number no longer matches channel_ and returns 0, and OnWritableStatus, seeing a negative
  // number, does not restart the channel.
  const int channel = channel_.exchange(-1);
  // The session's signals end before it goes; a send in progress finishes
  // first (it holds the session lock).
  disconnect_all();
  network::session::IP2PMediaSession* session;
  {
    // An exclusive lock waits for all shared holders, so no send or candidate call is still inside
    // the session when the pointer is taken.
    std::unique_lock lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  if (is_video()) {
    if (engine_ != nullptr) {
      engine_->StopVideoSend(channel);
      engine_->StopVideoReceive(channel);
    }
    delete session;
    if (engine_ != nullptr) {
      // The callbacks hear of a stop just when the engine answers 0.
      if (engine_->StopRender(channel) == 0) {
        owner_->ForEachCallbackLocked(
            [&](P2PCallback* callback) { callback->OnStopRender(peer_); });
      }
      engine_->DisconnectAudioChannel(channel);
      engine_->DeregisterVideoTransport(channel);
      engine_->RemoveRenderer(channel);
      engine_->DeleteVideoChannel(channel);
    }
    // Comes last because the video channel was tied to this transport's voice channel; the tie is
    // undone above before that channel is deleted. Its destructor runs the voice branch below.
    delete voice_;
  } else {
    if (engine_ != nullptr) {
      engine_->StopVoiceSend(channel);
      engine_->StopVoiceReceive(channel);
      engine_->StopVoicePlayout(channel);
    }
    delete session;
    // Follows the deletion of the session. In a video call this is reached through the voice
    // transport, when the video session is gone as well.
    StopAllPortAllocators();
    if (engine_ != nullptr) {
      engine_->DeregisterVoiceTransport(channel);
      engine_->DeleteVoiceChannel(channel);
    }
  }
  // Ending a video transport makes this call twice: first from the voice transport's destructor,
  // then from its own.
  if (owner_->engine_interface() != nullptr) owner_->engine_interface()->TransportReleased();
}

// The channel test runs without the lock, so the null test is still needed: a sender may pass the
// first with the old number, then wait while the destructor takes the session, and find null. The
// shared lock lets RTP and RTCP go out at the same time.
int SessionTransport::SendPacket(int channel, const void* data, int length) {
  if (channel != channel_.load()) return 0;
  std::shared_lock lock(session_lock_);
  if (session_ == nullptr) return 0;
  return session_->SendRTP(static_cast<const char*>(data), length);
}

int SessionTransport::SendRTCPPacket(int channel, const void* data, int length) {
  if (channel != channel_.load()) return 0;
  std::shared_lock lock(session_lock_);
  if (session_ == nullptr) return 0;
  return session_->SendRTCP(static_cast<const char*>(data), length);
}

int SessionTransport::ReceivedRTPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return is_video() ? engine_->ReceivedVideoRTP(channel_.load(), data, length)
                    : engine_->ReceivedVoiceRTP(channel_.load(), data, length);
}

int SessionTransport::ReceivedRTCPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return is_video() ? engine_->ReceivedVideoRTCP(channel_.load(), data, length)
                    : engine_->ReceivedVoiceRTCP(channel_.load(), data, length);
}

// A video transport's voice settings act on its voice transport.
int SessionTransport::VoiceSetting1(int value) {
  if (is_video()) return voice_->VoiceSetting1(value);
  return Setting(engine_->VoiceSetting1(channel_.load(), value));
}
int SessionTransport::VoiceSetting2(int value) {
  if (is_video()) return voice_->VoiceSetting2(value);
  return Setting(engine_->VoiceSetting2(channel_.load(), value));
}
int SessionTransport::VoiceSetting3(int value) {
  if (is_video()) return voice_->VoiceSetting3(value);
  return Setting(engine_->VoiceSetting3(channel_.load(), value));
}
// From here on the engine's number is one higher: 4 calls the engine's VoiceSetting5, and so on up
// to 8, which calls VoiceSetting9. The owner's own VoiceSetting4 takes no peer.
int SessionTransport::VoiceSetting4(int* result) {
  if (is_video()) return voice_->VoiceSetting4(result);
  return Setting(engine_->VoiceSetting5(result, channel_.load()));
}
int SessionTransport::VoiceSetting5(float value) {
  if (is_video()) return voice_->VoiceSetting5(value);
  return Setting(engine_->VoiceSetting6(channel_.load(), value));
}
int SessionTransport::VoiceSetting6(int value) {
  if (is_video()) return voice_->VoiceSetting6(value);
  return Setting(engine_->VoiceSetting7(channel_.load(), value));
}
int SessionTransport::VoiceSetting7(int value) {
  if (is_video()) return voice_->VoiceSetting7(value);
  return Setting(engine_->VoiceSetting8(channel_.load(), value));
}
int SessionTransport::VoiceSetting8(int value) {
  if (is_video()) return voice_->VoiceSetting8(value);
  return Setting(engine_->VoiceSetting9(channel_.load(), value));
}

// Needs an engine, as the settings do. Any nonzero engine result becomes 5. For video this is what
// starts sending, since OnWritableStatus starts just the receiving side.
int SessionTransport::StartSend() {
  const int channel = channel_.load();
  const int result =
      is_video() ? engine_->StartVideoSend(channel) : engine_->StartVoiceSend(channel);
  return result != 0 ? 5 : 0;
}

int SessionTransport::StopSend() {
  const int channel = channel_.load();
  const int result = is_video() ? engine_->StopVideoSend(channel) : engine_->StopVoiceSend(channel);
  return result != 0 ? 5 : 0;
}

// 7 is the answer to a video operation on a voice transport.
int SessionTransport::VideoSetting1(int value) {
  if (!is_video()) return 7;
  return Setting(engine_->VideoSetting1(channel_.load(), value));
}

int SessionTransport::VideoSetting2(int value) {
  if (!is_video()) return 7;
  return Setting(engine_->VideoSetting2(channel_.load(), value));
}

// 0 means that the renderer was added. Whether the picture started is told by OnStartRender, which
// is called when StartRender answers 0 and the window is not null; a failed start does not change
// the result.
int SessionTransport::SetRenderWindow(ui::HWND window, int zOrder, float left, float top,
                                      float right, float bottom) {
  if (!is_video()) return 7;
  const int channel = channel_.load();
  if (engine_->AddRenderer(window, channel, zOrder, left, top, right, bottom) != 0) return 7;
  const std::wstring text = owner_->OverlayText();
  if (!text.empty()) {
    engine_->SetRenderText(channel, text);
    engine_->SetRenderTextTimeout(channel, text, kOverlayTextMs);
  }
  if (engine_->StartRender(channel) == 0 && window != nullptr) {
    owner_->ForEachCallbackLocked([&](P2PCallback* callback) { callback->OnStartRender(peer_); });
  }
  return 0;
}

int SessionTransport::ConfigureRenderWindow(int zOrder, float left, float top, float right,
                                            float bottom) {
  if (!is_video()) return 7;
  return Setting(engine_->ConfigureRenderer(channel_.load(), zOrder, left, top, right, bottom));
}

// For video the renderer is removed whatever the engine answered to the stop; that answer just
// decides whether the callbacks are told.
int SessionTransport::StopRender() {
  const int channel = channel_.load();
  if (engine_->StopRender(channel) == 0) {
    owner_->ForEachCallbackLocked([&](P2PCallback* callback) { callback->OnStopRender(peer_); });
  }
  if (!is_video()) return 7;
  return Setting(engine_->RemoveRenderer(channel));
}

// Example: "voicertcp" reaching a video transport has no "video" in it and goes to the voice
// transport, which finds "voice", no "rtp", then "rtcp", and connects the RTCP half. A name with
// neither medium is dropped there.
void SessionTransport::AddRemoteCandidate(const std::string& name, int type,
                                          const std::string& address, int protocol) {
  // A video transport hands voice candidates to its voice transport.
  if (is_video() && name.find("video") == std::string::npos) {
    voice_->AddRemoteCandidate(name, type, address, protocol);
    return;
  }
  if (!is_video() && name.find("voice") == std::string::npos) return;
  Candidate candidate;
  candidate.address = AddressFrom(address);
  candidate.kind = type;
  candidate.protocol = protocol;
  // Shared is enough, as the pointer is just read; it keeps the destructor from deleting the
  // session during the calls below.
  std::shared_lock lock(session_lock_);
  if (session_ == nullptr) return;
  if (name.find("rtp") != std::string::npos) {
    session_->StartChannel();
    session_->ConnectRtpPeer(candidate);
  } else if (name.find("rtcp") != std::string::npos) {
    session_->StartChannel();
    session_->ConnectRtcpPeer(candidate);
  }
}

// The own lock is released before the voice transport is connected, so the two locks are not held
// together.
void SessionTransport::Connect() {
  {
    std::shared_lock lock(session_lock_);
    if (session_ != nullptr) session_->StartChannel();
  }
  if (is_video()) voice_->Connect();
}

// The worst value wins, with 100 as the ceiling and as the answer without an engine. Example:
// voice values 80 and 90 give 80; with video values 95 and 70 the video transport answers 70.
// Voice values 120 and 130 give 100.
int SessionTransport::GetQuality() {
  if (engine_ == nullptr) return 100;
  const int channel = channel_.load();
  if (is_video()) {
    return std::min({std::min(voice_->GetQuality(), 100), engine_->VideoQuality1(channel),
                     engine_->VideoQuality2(channel)});
  }
  return std::min(std::min(engine_->VoiceQuality1(channel), 100), engine_->VoiceQuality2(channel));
}

// A transport without a session counts as 0. For video the voice bytes are added: 3000 sent by the
// video session and 500 by the voice session give 3500. Both pointers are written unchecked and
// must not be null.
void SessionTransport::GetTraffic(int* sent, int* received) {
  *sent = 0;
  *received = 0;
  {
    std::shared_lock lock(session_lock_);
    if (session_ != nullptr) {
      *sent = session_->GetSentBytes();
      *received = session_->GetRecvBytes();
    }
  }
  if (is_video()) {
    int voice_sent = 0, voice_received = 0;
    voice_->GetTraffic(&voice_sent, &voice_received);
    *sent += voice_sent;
    *received += voice_received;
  }
}

// Tells the session through `result` whether the request went out: 0 when sent, -1 when not.
void SessionTransport::OnCandidateReady(std::string name, const Candidate& candidate,
                                        int32_t* result) {
  const std::string address = candidate.address.ToString();
  *result =
      owner_->SendPeerCandidate(peer_, name, candidate.kind, address, candidate.protocol) ? 0 : -1;
}

// The callbacks are told of both changes, with or without an engine, but just the change to
// writable touches the channel; losing it stops nothing here.
void SessionTransport::OnWritableStatus(bool writable) {
  const int channel = channel_.load();
  if (writable && engine_ != nullptr && channel >= 0) {
    if (is_video()) {
      engine_->StartVideoReceive(channel);
    } else {
      engine_->StartVoicePlayout(channel);
      engine_->StartVoiceReceive(channel);
      engine_->StartVoiceSend(channel);
    }
  }
  for (P2PCallback* callback : owner_->Callbacks())
    callback->OnConnected(peer_, is_video(), writable);
}

// Posts the event and leaves the member entry and the transport as they are.
void SessionTransport::OnDisconnected() { owner_->PostConnectionLost(is_video(), peer_); }

void SessionTransport::OnClosed(int32_t) {
  bool now_idle = false;
  // Asked before anything is posted, because the answer decides whether this is news. A peer
  // already out of the table gives false, so when both halves of a video call close, the second
  // posts no further failure.
  const bool was_member = owner_->DropMemberOnClose(peer_, &now_idle);
  // Set when this close emptied the member table, so the engine-wide calls below do not disturb a
  // call that still has members.
  if (now_idle && engine_ != nullptr) {
    if (is_video()) {
      engine_->EndVideo();
    } else {
      engine_->VoiceSetting8(-1, 0);
    }
  }
  if (was_member) owner_->PostConnectFailed(is_video(), peer_);
  // Posted for members and non-members alike. It has to be a task: removing the transport here
  // would delete the session while its own signal is still running.
  owner_->PostRemoveTransport(peer_);
}

}  // namespace p2p
