#include "SessionTransport.h"

#include <algorithm>

#include "P2PVoiceImpl.h"
#include "network/session/SessionContext.h"

namespace p2p {

using network::transport::Candidate;

namespace {

constexpr uint8_t kVoiceKind = 0;

// "a.b.c.d:port" as the session layer's address; 0.0.0.0:0 without a port.
network::base::SocketAddress AddressFrom(const std::string& text) {
  PeerCandidate parsed;
  if (!ParseCandidateAddress(text, &parsed)) return {};
  return network::base::SocketAddress(parsed.ip, parsed.port);
}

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
  session_->SignalCandidateReady.connect(this, &SessionTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &SessionTransport::OnWritableStatus);
  session_->SignalRecvRTP.connect(this, &SessionTransport::OnRecvRtp);
  session_->SignalRecvRTCP.connect(this, &SessionTransport::OnRecvRtcp);
  session_->SignalSessionDisconnected.connect(this, &SessionTransport::OnDisconnected);
  session_->SignalChannelClosed.connect(this, &SessionTransport::OnClosed);
  if (engine_ != nullptr) engine_->RegisterVoiceTransport(channel, this);
  session_->SetChannelId(static_cast<uint16_t>(channel));
}

SessionTransport::~SessionTransport() {
  const int channel = channel_.exchange(-1);
  // The session's signals end before it goes; a send in progress finishes
  // first (it holds the session lock).
  disconnect_all();
  network::session::IP2PVoiceSession* session;
  {
    std::unique_lock lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  if (engine_ != nullptr) {
    engine_->StopVoiceSend(channel);
    engine_->StopVoiceReceive(channel);
    engine_->StopVoicePlayout(channel);
  }
  delete session;
  StopAllPortAllocators();
  if (engine_ != nullptr) {
    engine_->DeregisterVoiceTransport(channel);
    engine_->DeleteVoiceChannel(channel);
  }
  if (owner_->engine_interface() != nullptr) owner_->engine_interface()->TransportReleased();
}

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
  return engine_ != nullptr ? engine_->ReceivedVoiceRTP(channel_.load(), data, length) : -1;
}

int SessionTransport::ReceivedRTCPPacket(char* data, int length) {
  return engine_ != nullptr ? engine_->ReceivedVoiceRTCP(channel_.load(), data, length) : -1;
}

int SessionTransport::VoiceSetting1(int value) {
  return Setting(engine_->VoiceSetting1(channel_.load(), value));
}
int SessionTransport::VoiceSetting2(int value) {
  return Setting(engine_->VoiceSetting2(channel_.load(), value));
}
int SessionTransport::VoiceSetting3(int value) {
  return Setting(engine_->VoiceSetting3(channel_.load(), value));
}
int SessionTransport::VoiceSetting4(int* result) {
  return Setting(engine_->VoiceSetting5(result, channel_.load()));
}
int SessionTransport::VoiceSetting5(float value) {
  return Setting(engine_->VoiceSetting6(channel_.load(), value));
}
int SessionTransport::VoiceSetting6(int value) {
  return Setting(engine_->VoiceSetting7(channel_.load(), value));
}
int SessionTransport::VoiceSetting7(int value) {
  return Setting(engine_->VoiceSetting8(channel_.load(), value));
}
int SessionTransport::VoiceSetting8(int value) {
  return Setting(engine_->VoiceSetting9(channel_.load(), value));
}

int SessionTransport::StartSend() { return engine_->StartVoiceSend(channel_.load()) != 0 ? 5 : 0; }

int SessionTransport::StopSend() { return engine_->StopVoiceSend(channel_.load()) != 0 ? 5 : 0; }

void SessionTransport::AddRemoteCandidate(const std::string& name, int type,
                                          const std::string& address, int protocol) {
  if (name.find("voice") == std::string::npos) return;
  Candidate candidate;
  candidate.address = AddressFrom(address);
  candidate.kind = type;
  candidate.protocol = protocol;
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

void SessionTransport::Connect() {
  std::shared_lock lock(session_lock_);
  if (session_ != nullptr) session_->StartChannel();
}

int SessionTransport::GetQuality() {
  if (engine_ == nullptr) return 100;
  const int channel = channel_.load();
  return std::min(std::min(engine_->VoiceQuality1(channel), 100), engine_->VoiceQuality2(channel));
}

void SessionTransport::GetTraffic(int* sent, int* received) {
  *sent = 0;
  *received = 0;
  std::shared_lock lock(session_lock_);
  if (session_ == nullptr) return;
  *sent = session_->GetSentBytes();
  *received = session_->GetRecvBytes();
}

void SessionTransport::OnCandidateReady(std::string name, const Candidate& candidate,
                                        int32_t* result) {
  const std::string address = candidate.address.ToString();
  *result =
      owner_->SendPeerCandidate(peer_, name, candidate.kind, address, candidate.protocol) ? 0 : -1;
}

void SessionTransport::OnWritableStatus(bool writable) {
  const int channel = channel_.load();
  if (writable && engine_ != nullptr && channel >= 0) {
    engine_->StartVoicePlayout(channel);
    engine_->StartVoiceReceive(channel);
    engine_->StartVoiceSend(channel);
  }
  for (P2PCallback* callback : owner_->Callbacks()) callback->OnConnected(peer_, false, writable);
}

void SessionTransport::OnDisconnected() { owner_->PostConnectionLost(false, peer_); }

void SessionTransport::OnClosed(int32_t) {
  bool now_idle = false;
  const bool was_member = owner_->DropMemberOnClose(peer_, &now_idle);
  if (now_idle && engine_ != nullptr) engine_->VoiceSetting8(-1, 0);
  if (was_member) owner_->PostConnectFailed(false, peer_);
  owner_->PostRemoveTransport(peer_);
}

}  // namespace p2p
