// The transports of one member of a free meeting: voice and video bridge an
// engine channel of the member and a peer-to-peer media session (as the
// call transports do), the whiteboard carries a peer-to-peer whiteboard
// session. A closed session stops the medium's engine channel and posts
// the port's renegotiation of that medium; nothing is deleted inside a
// session's signal.
//
// Threads: engine packets on the engine's threads; session signals on the
// network layer's threads; construction, candidates and Connect on the
// thread handling the member's request. The session is read and cleared
// under the transport's lock, so a send after destruction began is a no-op
// answering 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "im/Types.h"
#include "imcore/Transport.h"
#include "media/Engine.h"
#include "net/base/Sigslot.h"
#include "network/session/P2PSession.h"

namespace p2p {

class FreeMeetingPort;

// The media of a member in renegotiation tasks.
enum class SessionType : int { kVoice = 0, kVideo = 1, kWhiteBoard = 2 };

// Voice (video == false) or video of one member.
class FMMediaTransport : public im::Transport,
                         public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  FMMediaTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                   network::session::IP2PMediaSession* session, bool video);
  ~FMMediaTransport() override;
  FMMediaTransport(const FMMediaTransport&) = delete;
  FMMediaTransport& operator=(const FMMediaTransport&) = delete;

  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;
  int ReceivedRTPPacket(char* data, int length);
  int ReceivedRTCPPacket(char* data, int length);
  void Connect();
  // "…rtp" / "…rtcp" candidates of the member (the medium was chosen by the port).
  void AddRemoteCandidate(const std::string& name, int type, const std::string& address,
                          int protocol);
  // Closes the session as if its channels were lost (a renegotiation follows).
  void DropSession();

  int channel() const { return channel_; }
  bool writable() const { return writable_.load(); }

 private:
  void OnCandidateReady(std::string name, const network::transport::Candidate& candidate,
                        int32_t* result);
  void OnWritableStatus(bool writable);
  void OnRecvRtp(char* data, int32_t len) { ReceivedRTPPacket(data, len); }
  void OnRecvRtcp(char* data, int32_t len) { ReceivedRTCPPacket(data, len); }
  void OnClosed(int32_t error);

  FreeMeetingPort* const port_;
  const im::UID member_;
  const int channel_;
  const bool video_;
  engine::EngineWrapper* const engine_;
  std::atomic<bool> writable_{false};

  std::mutex session_lock_;
  network::session::IP2PMediaSession* session_;  // session lock
};

class FMVoiceTransport : public FMMediaTransport {
 public:
  FMVoiceTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                   network::session::IP2PVoiceSession* session)
      : FMMediaTransport(port, member, channel, session, false) {}
};

class FMVideoTransport : public FMMediaTransport {
 public:
  FMVideoTransport(FreeMeetingPort* port, const im::UID& member, int channel,
                   network::session::IP2PVideoSession* session)
      : FMMediaTransport(port, member, channel, session, true) {}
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

 private:
  void OnData(network::session::IP2PWBSession* session, const char* data, int32_t length);
  void OnClosed(network::session::IP2PWBSession* session, int32_t state);
  void OnCandidateReady(network::session::IP2PWBSession* session, std::string name,
                        const network::transport::Candidate& candidate);
  void OnWritableStatus(network::session::IP2PWBSession* session, bool writable);

  FreeMeetingPort* const port_;
  const im::UID member_;
  std::atomic<bool> writable_{false};
  // The session for the data signal's check, which must not wait for the
  // session lock (a send holds it while it waits for the channel's lock).
  std::atomic<network::session::IP2PWBSession*> own_;

  std::mutex session_lock_;
  network::session::IP2PWBSession* session_;  // session lock
};

}  // namespace p2p
