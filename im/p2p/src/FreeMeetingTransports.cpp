/*
 * Carries the media of one member of a free meeting. Voice and video only choose the video flag
 * and a name and leave the work to PeerMediaTransport, while the whiteboard transport owns its
 * session, passes candidates both ways, sends records and hands received ones to the port. The
 * session pointer is kept twice: under session_lock_ for calls into the session, and as an atomic
 * for the check in the data signal.
 */
#include "FreeMeetingTransports.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <vector>

#include "FreeMeetingPort.h"
#include "P2PBase.h"
#include "imcore/Logging.h"

namespace p2p {

namespace {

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

// The bytes as a whiteboard record; sending writes its type field, so the
// caller's bytes are copied first.
network::session::_WhiteBoardPacket* AsRecord(std::vector<char>* bytes) {
  return reinterpret_cast<network::session::_WhiteBoardPacket*>(bytes->data());
}

}  // namespace

// ---- voice and video ------------------------------------------------------------------

FMVoiceTransport::FMVoiceTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                                   network::session::IP2PVoiceSession* session)
    : PeerMediaTransport(port, member, channel, session, false, "FMVoiceTransport") {}

FMVideoTransport::FMVideoTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                                   network::session::IP2PVideoSession* session)
    : PeerMediaTransport(port, member, channel, session, true, "FMVideoTransport") {}

// ---- whiteboard ---------------------------------------------------------------------------

FMWBTransport::FMWBTransport(FreeMeetingPort* port, const im::UID& member,
                             network::session::IP2PWBSession* session)
    : port_(port),
      member_(member),
      serial_(NewTransportSerial()),
      own_(session),
      session_(session) {
  session_->SignalCandidateReady.connect(this, &FMWBTransport::OnCandidateReady);
  session_->SignalWritableStatus.connect(this, &FMWBTransport::OnWritableStatus);
  session_->SignalWBData.connect(this, &FMWBTransport::OnData);
  session_->SignalSessionClose.connect(this, &FMWBTransport::OnClosed);
}

FMWBTransport::~FMWBTransport() {
  // Clearing own_ first makes OnData drop data that still arrives while the slots are being
  // disconnected. The session goes last because it is the source of these signals.
  own_.store(nullptr);
  disconnect_all();
  network::session::IP2PWBSession* session;
  {
    std::lock_guard lock(session_lock_);
    session = session_;
    session_ = nullptr;
  }
  // Deleted with session_lock_ released, so nothing waits on that lock during the session's
  // teardown. session_ is already null, so Connect, Send and AddRemoteCandidate then find no
  // session.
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
  // Before the channel becomes writable, and again after a close, a record is refused with -1;
  // nothing is queued here for later.
  if (session_ == nullptr || !writable_.load()) return -1;
  return session_->SendData(AsRecord(&record), length);
}

void FMWBTransport::OnData(network::session::IP2PWBSession* session, const char* data,
                           int32_t length) {
  if (session != own_.load()) return;
  port_->DeliverWhiteBoard(member_, data, length);
}

void FMWBTransport::OnClosed(network::session::IP2PWBSession*, int32_t) {
  writable_.store(false);
  // The port handles the close later, in a task, when the member may already have another
  // transport; the serial tells which one closed.
  port_->OnBoardClosed(member_, serial_);
}

void FMWBTransport::OnCandidateReady(network::session::IP2PWBSession*, std::string name,
                                     const network::transport::Candidate& candidate) {
  const std::string address = candidate.address.ToString();
  LOG4CPLUS_DEBUG(BoardLogger(), "WhiteBoard(" << member_.Jid() << ")" << address);
  port_->SendLocalCandidate(member_, name, candidate.kind, address, candidate.protocol);
}

void FMWBTransport::OnWritableStatus(network::session::IP2PWBSession*, bool writable) {
  writable_.store(writable);
  if (writable) LOG4CPLUS_DEBUG(BoardLogger(), "WhiteBoard:" << member_.Jid());
}

}  // namespace p2p
