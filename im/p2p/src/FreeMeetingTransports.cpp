#include "FreeMeetingTransports.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <vector>

#include "FreeMeetingPort.h"
#include "P2PBase.h"
#include "imcore/Logging.h"

namespace p2p {

namespace {

constexpr uint8_t kVoiceKind = 0;
constexpr uint8_t kVideoKind = 1;

log4cplus::Logger MediaLogger(bool video) {
  return logging::LoggerConfig::GetLogger(video ? "FMVideoTransport" : "FMVoiceTransport");
}
log4cplus::Logger BoardLogger() { return logging::LoggerConfig::GetLogger("FMWBTransport"); }

network::transport::Candidate CandidateFrom(const std::string& address, int type, int protocol) {
  network::transport::Candidate candidate;
  PeerCandidate parsed;
  if (ParseCandidateAddress(address, &parsed)) {
    candidate.address = network::base::SocketAddress(parsed.ip, parsed.port);
  }
  candidate.kind = type;
  candidate.protocol = protocol;
  return candidate;
}

}  // namespace

// ---- voice and video ------------------------------------------------------------------

FMMediaTransport::FMMediaTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                                   network::session::IP2PMediaSession* session, bool video)
    : port_(port),
      member_(member),
      channel_(channel),
      video_(video),
      engine_(port->engine()),
      session_(session) {
  SetMediaKind(video_ ? kVideoKind : kVoiceKind);
  session_->SignalCandidateReady.connect(this, &FMMediaTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &FMMediaTransport::OnWritableStatus);
  session_->SignalRecvRTP.connect(this, &FMMediaTransport::OnRecvRtp);
  session_->SignalRecvRTCP.connect(this, &FMMediaTransport::OnRecvRtcp);
  session_->SignalChannelClosed.connect(this, &FMMediaTransport::OnClosed);
  if (engine_ != nullptr) {
    if (video_) {
      engine_->RegisterVideoTransport(channel_, this);
    } else {
      engine_->RegisterVoiceTransport(channel_, this);
    }
  }
  session_->SetChannelId(static_cast<uint16_t>(channel_));
}

FMMediaTransport::~FMMediaTransport() {
  if (engine_ != nullptr) {
    if (video_) {
      engine_->StopVideoSend(channel_);
      engine_->DeregisterVideoTransport(channel_);
    } else {
      engine_->StopVoiceSend(channel_);
      engine_->DeregisterVoiceTransport(channel_);
    }
  }
  disconnect_all();
  network::session::IP2PMediaSession* session;
  {
    std::lock_guard lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  // Only this member's session goes; the other members keep their ports.
  delete session;
  if (engine_ == nullptr) return;
  if (video_) {
    engine_->StopVideoReceive(channel_);
    engine_->StopRender(channel_);
    // The channel's renderer and its tie to the voice channel go with it.
    engine_->RemoveRenderer(channel_);
    engine_->DisconnectAudioChannel(channel_);
    engine_->DeleteVideoChannel(channel_);
  } else {
    engine_->StopVoicePlayout(channel_);
    engine_->StopVoiceReceive(channel_);
    engine_->DeleteVoiceChannel(channel_);
  }
}

int FMMediaTransport::SendPacket(int channel, const void* data, int length) {
  if (channel != channel_) return 0;
  std::lock_guard lock(session_lock_);
  return session_ != nullptr ? session_->SendRTP(static_cast<const char*>(data), length) : 0;
}

int FMMediaTransport::SendRTCPPacket(int channel, const void* data, int length) {
  if (channel != channel_) return 0;
  std::lock_guard lock(session_lock_);
  return session_ != nullptr ? session_->SendRTCP(static_cast<const char*>(data), length) : 0;
}

int FMMediaTransport::ReceivedRTPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return video_ ? engine_->ReceivedVideoRTP(channel_, data, length)
                : engine_->ReceivedVoiceRTP(channel_, data, length);
}

int FMMediaTransport::ReceivedRTCPPacket(char* data, int length) {
  if (engine_ == nullptr) return -1;
  return video_ ? engine_->ReceivedVideoRTCP(channel_, data, length)
                : engine_->ReceivedVoiceRTCP(channel_, data, length);
}

void FMMediaTransport::Connect() {
  std::lock_guard lock(session_lock_);
  if (session_ != nullptr) session_->StartChannel();
}

void FMMediaTransport::AddRemoteCandidate(const std::string& name, int type,
                                          const std::string& address, int protocol) {
  const network::transport::Candidate candidate = CandidateFrom(address, type, protocol);
  std::lock_guard lock(session_lock_);
  if (session_ == nullptr) return;
  if (name.find("rtp") != std::string::npos) {
    session_->ConnectRtpPeer(candidate);
  } else if (name.find("rtcp") != std::string::npos) {
    session_->ConnectRtcpPeer(candidate);
  }
}

void FMMediaTransport::DropSession() {
  {
    std::lock_guard lock(session_lock_);
    if (session_ == nullptr) return;
    session_->Close();
  }
  OnClosed(0);
}

void FMMediaTransport::OnCandidateReady(std::string name,
                                        const network::transport::Candidate& candidate, int32_t*) {
  const std::string address = candidate.address.ToString();
  LOG4CPLUS_DEBUG(MediaLogger(video_),
                  (video_ ? "Video(" : "Voice(") << member_.Jid() << ")" << address);
  port_->SendMemberCandidate(member_, name, candidate.kind, address, candidate.protocol);
}

void FMMediaTransport::OnWritableStatus(bool writable) {
  writable_.store(writable);
  if (!writable) return;
  LOG4CPLUS_DEBUG(MediaLogger(video_), (video_ ? "Video:" : "Voice:") << member_.Jid());
  if (engine_ == nullptr) return;
  if (video_) {
    if (port_->send_video()) engine_->StartVideoSend(channel_);
    engine_->StartVideoReceive(channel_);
  } else {
    engine_->StartVoicePlayout(channel_);
    engine_->StartVoiceReceive(channel_);
    engine_->StartVoiceSend(channel_);
  }
}

void FMMediaTransport::OnClosed(int32_t) {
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
  port_->PostReconnect(member_, video_ ? SessionType::kVideo : SessionType::kVoice, this);
}

// ---- whiteboard ---------------------------------------------------------------------------

FMWBTransport::FMWBTransport(FreeMeetingPort* port, const im::UID& member,
                             network::session::IP2PWBSession* session)
    : port_(port), member_(member), own_(session), session_(session) {
  session_->SignalCandidateReady.connect(this, &FMWBTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &FMWBTransport::OnWritableStatus);
  session_->SignalWBData.connect(this, &FMWBTransport::OnData);
  session_->SignalSessionClose.connect(this, &FMWBTransport::OnClosed);
}

FMWBTransport::~FMWBTransport() {
  own_.store(nullptr);
  disconnect_all();
  network::session::IP2PWBSession* session;
  {
    std::lock_guard lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  delete session;
}

void FMWBTransport::Connect() {
  std::lock_guard lock(session_lock_);
  if (session_ != nullptr) session_->StartChannel();
}

void FMWBTransport::AddRemoteCandidate(const std::string&, int type, const std::string& address,
                                       int protocol) {
  const network::transport::Candidate candidate = CandidateFrom(address, type, protocol);
  std::lock_guard lock(session_lock_);
  if (session_ != nullptr) session_->ConnectPeer(candidate);
}

int FMWBTransport::Send(const char* data, int length) {
  if (data == nullptr || length < 1) return -1;
  std::vector<char> record(data, data + length);
  std::lock_guard lock(session_lock_);
  if (session_ == nullptr || !writable_.load()) return -1;
  return session_->SendData(record.data(), length);
}

void FMWBTransport::OnData(network::session::IP2PWBSession* session, const char* data,
                           int32_t length) {
  if (session != own_.load()) return;
  port_->DeliverWhiteBoard(member_, data, length);
}

void FMWBTransport::OnClosed(network::session::IP2PWBSession*, int32_t) {
  writable_.store(false);
  port_->PostReconnect(member_, SessionType::kWhiteBoard, this);
}

void FMWBTransport::OnCandidateReady(network::session::IP2PWBSession*, std::string name,
                                     const network::transport::Candidate& candidate) {
  const std::string address = candidate.address.ToString();
  LOG4CPLUS_DEBUG(BoardLogger(), "WhiteBoard(" << member_.Jid() << ")" << address);
  port_->SendMemberCandidate(member_, name, candidate.kind, address, candidate.protocol);
}

void FMWBTransport::OnWritableStatus(network::session::IP2PWBSession*, bool writable) {
  writable_.store(writable);
  if (writable) LOG4CPLUS_DEBUG(BoardLogger(), "WhiteBoard:" << member_.Jid());
}

}  // namespace p2p
