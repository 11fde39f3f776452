// The bridge between one media-engine channel (voice or video) and the
// peer-to-peer media session with one member of a discussion-group voice
// or a free meeting: the engine's packets go into the session, the
// session's packets to the engine, local candidates to the member through
// the owner's signalling, the member's candidates into the session; the
// engine channel starts when the session becomes writable. A closed session
// stops the channel and is reported to the owner, which replaces the
// transport by a task (never inside the session's signal).
//
// Threads: SendPacket/SendRTCPPacket on the engine's threads; the session's
// signals on the network layer's threads; construction, candidates and
// Connect on the thread handling the member's request. The session is read
// and cleared under the transport's lock, so a packet the engine hands over
// while the transport goes is answered 0 and never reaches a deleted
// session.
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

// A number no other transport of the process had: what a replacement task
// names the transport by (a deleted transport's address may come again).
uint64_t NewTransportSerial();

// What a media transport needs of the object that owns it.
class PeerMediaOwner {
 public:
  virtual engine::EngineWrapper* engine() = 0;
  // A local candidate of the session with `peer`, for the peer.
  virtual void SendLocalCandidate(const im::UID& peer, const std::string& name, int type,
                                  const std::string& address, int protocol) = 0;
  // The session of transport `serial` with `peer` closed (network thread).
  virtual void OnSessionClosed(const im::UID& peer, bool video, uint64_t serial) = 0;
  // Whether a writable video session starts sending the local video.
  virtual bool SendsVideo() { return false; }

 protected:
  ~PeerMediaOwner() = default;
};

class PeerMediaTransport : public im::Transport,
                           public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // Registers itself for `channel` and owns `session`. `logger`: the log's name.
  PeerMediaTransport(PeerMediaOwner* owner, const im::UID& peer, int channel,
                     network::session::IP2PMediaSession* session, bool video, const char* logger);
  ~PeerMediaTransport() override;
  PeerMediaTransport(const PeerMediaTransport&) = delete;
  PeerMediaTransport& operator=(const PeerMediaTransport&) = delete;

  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;
  int ReceivedRTPPacket(char* data, int length);
  int ReceivedRTCPPacket(char* data, int length);

  // A candidate the member announced: `session_type` names the medium and
  // the half ("voicertp", "videortcp", ...). It connects the session first;
  // a candidate of the other medium is dropped.
  void AddRemoteCandidate(const std::string& session_type, int type, const std::string& address,
                          int protocol);
  void Connect();
  // Closes the session as if its channels were lost (a replacement follows).
  void DropSession();

  int channel() const { return channel_; }
  uint64_t serial() const { return serial_; }
  const im::UID& peer() const { return peer_; }
  bool writable() const { return writable_.load(); }

 protected:
  engine::EngineWrapper* engine() const { return engine_; }

 private:
  void OnCandidateReady(std::string name, const network::transport::Candidate& candidate,
                        int32_t* result);
  void OnWritableStatus(bool writable);
  void OnRecvRtp(char* data, int32_t len) { ReceivedRTPPacket(data, len); }
  void OnRecvRtcp(char* data, int32_t len) { ReceivedRTCPPacket(data, len); }
  void OnClosed(int32_t error);

  PeerMediaOwner* const owner_;
  const im::UID peer_;
  const int channel_;
  const bool video_;
  const char* const logger_;
  const uint64_t serial_;
  engine::EngineWrapper* const engine_;
  std::atomic<bool> writable_{false};

  std::mutex session_lock_;
  network::session::IP2PMediaSession* session_;  // session lock
};

}  // namespace p2p
