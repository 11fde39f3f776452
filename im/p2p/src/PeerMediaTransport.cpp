/*
 * Ties one engine channel to one peer session for as long as the object lives. The constructor
 * wires the session's signals to the handlers below and registers with the engine; from then on
 * packets pass both ways, and the writable signal starts the channel. A close stops the channel
 * and hands the owner the serial, leaving the objects themselves to the destructor. The session
 * pointer is the state that senders and teardown share, so it is used under the lock; channel,
 * kind and engine are fixed at construction.
 */
#include "PeerMediaTransport.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "P2PBase.h"
#include "imcore/Logging.h"

namespace p2p {

namespace {

constexpr uint8_t kVoiceKind = 0;
constexpr uint8_t kVideoKind = 1;

// Starts at 1, and fetch_add gives the value before the addition: the first transport gets 1, the
// next 2.
std::atomic<uint64_t> g_next_serial{1};

}  // namespace

uint64_t NewTransportSerial() { return g_next_serial.fetch_add(1); }

// `session` is used unchecked and must not be null, while a null engine is allowed and leaves the
// transport without a channel to drive. The engine is read from the owner once. `logger` is kept
// as a pointer, so its text must outlive the transport.
PeerMediaTransport::PeerMediaTransport(PeerMediaOwner* owner, const im::UID& peer, int channel,
                                       network::session::IP2PMediaSession* session, bool video,
                                       const char* logger)
    : owner_(owner),
      peer_(peer),
      channel_(channel),
      video_(video),
      logger_(logger),
      serial_(NewTransportSerial()),
      engine_(owner->engine()),
      session_(session) {
  SetMediaKind(video_ ? kVideoKind : kVoiceKind);
  session_->SignalCandidateReady.connect(this, &PeerMediaTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &PeerMediaTransport::OnWritableStatus);
  session_->SignalRecvRTP.connect(this, &PeerMediaTransport::OnRecvRtp);
  session_->SignalRecvRTCP.connect(this, &PeerMediaTransport::OnRecvRtcp);
  session_->SignalChannelClosed.connect(this, &PeerMediaTransport::OnClosed);
  if (engine_ != nullptr) {
    if (video_) {
      engine_->RegisterVideoTransport(channel_, this);
    } else {
      engine_->RegisterVoiceTransport(channel_, this);
    }
  }
  session_->SetChannelId(static_cast<uint16_t>(channel_));
}

// The order matters. Sending stops and the transport is deregistered while the object is still
// whole, then the signals are cut so that no received packet is handed to the channel, and the
// channel is deleted last.
PeerMediaTransport::~PeerMediaTransport() {
  if (engine_ != nullptr) {
    if (video_) {
      engine_->StopVideoSend(channel_);
      engine_->DeregisterVideoTransport(channel_);
    } else {
      engine_->StopVoiceSend(channel_);
      engine_->DeregisterVoiceTransport(channel_);
    }
  }
  // The signals end before the session goes; a send in progress finishes
  // first (it holds the session lock). Only this member's session goes:
  // the other members' sessions keep their port allocators.
  disconnect_all();
  network::session::IP2PMediaSession* session;
  {
    std::lock_guard lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  // Deleted with the lock released, so a sender waiting for the lock gets its 0 without sitting
  // through the session's teardown.
  delete session;
  if (engine_ == nullptr) return;
  if (video_) {
    engine_->StopVideoReceive(channel_);
    engine_->StopRender(channel_);
    // The channel's renderer and its tie to a voice channel go with it.
    engine_->RemoveRenderer(channel_);
    engine_->DisconnectAudioChannel(channel_);
    engine_->DeleteVideoChannel(channel_);
  } else {
    engine_->StopVoiceReceive(channel_);
    engine_->StopVoicePlayout(channel_);
    engine_->DeleteVoiceChannel(channel_);
  }
}

// The lock is held through the send itself, which is what makes the destructor wait. RTP and RTCP
// share it, so they go out one at a time. It is not recursive: a send must not lead back into this
// object's locking methods on the same thread.
int PeerMediaTransport::SendPacket(int channel, const void* data, int length) {
  if (channel != channel_) return 0;
  std::lock_guard lock(session_lock_);
  return session_ != nullptr ? session_->SendRTP(static_cast<const char*>(data), length) : 0;
}

int PeerMediaTransport::SendRTCPPacket(int channel, const void* data, int length) {
  if (channel != channel_) return 0;
  std::lock_guard lock(session_lock_);
  return session_ != nullptr ? session_->SendRTCP(static_cast<const char*>(data), length) : 0;
}

int PeerMediaTransport::ReceivedRTPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return video_ ? engine_->ReceivedVideoRTP(channel_, data, length)
                : engine_->ReceivedVoiceRTP(channel_, data, length);
}

int PeerMediaTransport::ReceivedRTCPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return video_ ? engine_->ReceivedVideoRTCP(channel_, data, length)
                : engine_->ReceivedVoiceRTCP(channel_, data, length);
}

// The session type is matched by substring: a voice transport takes "voicertp" and "voicertcp" and
// drops "videortp".
void PeerMediaTransport::AddRemoteCandidate(const std::string& session_type, int type,
                                            const std::string& address, int protocol) {
  const log4cplus::Logger logger = logging::LoggerConfig::GetLogger(logger_);
  if (session_type.find(video_ ? "video" : "voice") == std::string::npos) {
    LOG4CPLUS_DEBUG(logger, "添加候选失败[User:" << peer_.Jid() << "]:候选类型错误");
    return;
  }
  PeerCandidate parsed;
  network::transport::Candidate candidate;
  // A text that does not parse leaves the address at its default; kind and protocol are filled in
  // either way.
  if (ParseCandidateAddress(address, &parsed)) {
    candidate.address = network::base::SocketAddress(parsed.ip, parsed.port);
  }
  candidate.kind = type;
  candidate.protocol = protocol;
  std::lock_guard lock(session_lock_);
  if (session_ == nullptr) {
    LOG4CPLUS_DEBUG(logger, "添加候选失败：Session为空");
    return;
  }
  session_->StartChannel();
  // "voicertcp" does not contain "rtp", since a c stands between the t and the p, so it falls
  // through to the RTCP branch.
  if (session_type.find("rtp") != std::string::npos) {
    session_->ConnectRtpPeer(candidate);
  } else if (session_type.find("rtcp") != std::string::npos) {
    session_->ConnectRtcpPeer(candidate);
  }
}

void PeerMediaTransport::Connect() {
  std::lock_guard lock(session_lock_);
  if (session_ != nullptr) session_->StartChannel();
}

// The session is closed but not deleted; it stays until the destructor. With no session left
// nothing is reported.
void PeerMediaTransport::DropSession() {
  {
    std::lock_guard lock(session_lock_);
    if (session_ == nullptr) return;
    session_->Close();
  }
  // Called directly, so the report does not depend on Close() raising the signal, and after the
  // lock is released, so the owner is not called with it held.
  OnClosed(0);
}

void PeerMediaTransport::OnCandidateReady(std::string name,
                                          const network::transport::Candidate& candidate,
                                          int32_t*) {
  const std::string address = candidate.address.ToString();
  LOG4CPLUS_DEBUG(logging::LoggerConfig::GetLogger(logger_),
                  "候选就绪[User:" << peer_.Jid() << ", Addr:" << address << "]");
  owner_->SendLocalCandidate(peer_, name, candidate.kind, address, candidate.protocol);
}

// Losing writability just clears the flag; the engine channel runs on until OnClosed or the
// destructor stops it.
void PeerMediaTransport::OnWritableStatus(bool writable) {
  writable_.store(writable);
  if (!writable) return;
  LOG4CPLUS_DEBUG(logging::LoggerConfig::GetLogger(logger_),
                  (video_ ? "Video:" : "Voice:") << peer_.Jid());
  if (engine_ == nullptr) return;
  if (video_) {
    // Receiving starts whatever the owner answers, so a member who sends no picture still sees the
    // peer's.
    if (owner_->SendsVideo()) engine_->StartVideoSend(channel_);
    engine_->StartVideoReceive(channel_);
  } else {
    engine_->StartVoicePlayout(channel_);
    engine_->StartVoiceReceive(channel_);
    engine_->StartVoiceSend(channel_);
  }
}

void PeerMediaTransport::OnClosed(int32_t) {
  writable_.store(false);
  if (engine_ != nullptr) {
    if (video_) {
      engine_->StopVideoSend(channel_);
      engine_->StopVideoReceive(channel_);
      engine_->StopRender(channel_);
    } else {
      engine_->StopVoiceSend(channel_);
      engine_->StopVoiceReceive(channel_);
      engine_->StopVoicePlayout(channel_);
    }
  }
  // Last, when the channel has already stopped. The serial lets the owner tell this transport from
  // a later one for the same peer.
  owner_->OnSessionClosed(peer_, video_, serial_);
}

}  // namespace p2p
