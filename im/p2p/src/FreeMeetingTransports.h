// The transports of one member of a free meeting: voice and video bridge an
// engine channel of the member and a peer-to-peer media session
// (PeerMediaTransport), the whiteboard carries a peer-to-peer whiteboard
// session. A closed session is renegotiated by the port's task; nothing is
// deleted inside a session's signal.
//
// Threads: session signals on the network layer's threads; construction,
// candidates and Connect on the thread handling the member's request; sends
// on the caller's thread. The session is read and cleared under the
// transport's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "PeerMediaTransport.h"
#include "im/Types.h"
#include "net/base/Sigslot.h"
#include "network/session/P2PSession.h"

namespace p2p {

class FreeMeetingPort;

// The media of a member in renegotiation tasks.
enum class SessionType : int { kVoice = 0, kVideo = 1, kWhiteBoard = 2 };

// Voice and video of one member (see PeerMediaTransport).
class FMVoiceTransport : public PeerMediaTransport {
 public:
  FMVoiceTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                   network::session::IP2PVoiceSession* session);
};

class FMVideoTransport : public PeerMediaTransport {
 public:
  FMVideoTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                   network::session::IP2PVideoSession* session);
};

class FMWBTransport : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  FMWBTransport(FreeMeetingPort* port, const im::UID& member,
                network::session::IP2PWBSession* session);
  ~FMWBTransport() override;
  FMWBTransport(const FMWBTransport&) = delete;
  FMWBTransport& operator=(const FMWBTransport&) = delete;

  void Connect();
  void AddRemoteCandidate(const std::string& name, int type, const std::string& address,
                          int protocol);
  // One whiteboard record to the member: its length when sent, else -1.
  int Send(const char* data, int length);
  bool writable() const { return writable_.load(); }
  uint64_t serial() const { return serial_; }

 private:
  void OnData(network::session::IP2PWBSession* session, const char* data, int32_t length);
  void OnClosed(network::session::IP2PWBSession* session, int32_t state);
  void OnCandidateReady(network::session::IP2PWBSession* session, std::string name,
                        const network::transport::Candidate& candidate);
  void OnWritableStatus(network::session::IP2PWBSession* session, bool writable);

  FreeMeetingPort* const port_;
  const im::UID member_;
  const uint64_t serial_;
  std::atomic<bool> writable_{false};
  // The session for the data signal's check, which must not wait for the
  // session lock (a send holds it while it waits for the channel's lock).
  std::atomic<network::session::IP2PWBSession*> own_;

  std::mutex session_lock_;
  network::session::IP2PWBSession* session_;  // session lock
};

}  // namespace p2p
