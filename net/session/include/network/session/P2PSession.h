// Voice and video straight to one peer: what one-to-one calls and
// discussion groups see of a media session built over two transport
// channels (RTP and RTCP). The P2P layer exchanges the candidates with the
// peer, hands the peer's candidates in, starts the channels and carries
// media between these sessions and the media engine.
//
// Made by CreateP2PVoiceSession / CreateP2PVideoSession (SessionEntry.h)
// and deleted by their user; deleting one hands its inner session back to
// its manager, which disposes of it on the dispose thread.
//
// Threads: SignalRecvRTP, SignalRecvRTCP, SignalWritableStatus and
// SignalSessionDisconnected fire on the transport's threads;
// SignalCandidateReady on a transport thread or, when a candidate is offered
// again, on a session message thread; SignalChannelClosed on either. Every
// signal is emitted synchronously from the inner session's event; the data
// of SignalRecvRTP/RTCP live for the emission only.
#pragma once

#include <cstdint>
#include <string>

#include "net/base/Sigslot.h"
#include "net/transport/Candidate.h"
#include "network/session/WhiteBoardRecord.h"

namespace network::session {

class IP2PMediaSession {
 public:
  virtual ~IP2PMediaSession() = default;

  // Connects both channels, once.
  virtual void StartChannel() = 0;
  // Ends the session: both channels closed, no further signal. Answers false.
  virtual bool Close() = 0;
  // The payload as it is to the peer: 0 before there is an RTP (RTCP)
  // channel, else the bytes accepted or a negative error.
  virtual int32_t SendRTP(const char* data, int32_t len) = 0;
  virtual int32_t SendRTCP(const char* data, int32_t len) = 0;
  // The channel number the session reports received media for.
  virtual void SetChannelId(uint16_t channel) = 0;
  // A candidate of the peer for the RTP (RTCP) channel; kept for channels
  // that replace lost ones.
  virtual void ConnectRtpPeer(network::transport::Candidate candidate) = 0;
  virtual void ConnectRtcpPeer(network::transport::Candidate candidate) = 0;
  virtual int32_t GetRecvBytes() = 0;
  virtual int32_t GetSentBytes() = 0;
  virtual void ResetRecvBytes() = 0;
  virtual void ResetSentBytes() = 0;

  sigslot::signal2<uint16_t, bool> SignalSessionResult;
  sigslot::signal2<char*, int32_t> SignalRecvRTP;
  sigslot::signal2<char*, int32_t> SignalRecvRTCP;
  // The medium is lost: its channels were given up (once per session).
  sigslot::signal1<int32_t> SignalChannelClosed;
  sigslot::signal0<> SignalSessionReconnected;
  // (channel name, candidate, result): a local candidate for the peer; a
  // receiver that cannot pass it on yet sets the result to non-zero and
  // gets it again a second later.
  sigslot::signal3<std::string, const network::transport::Candidate&, int32_t*>
      SignalCandidateReady;
  // True once both channels are writable.
  sigslot::signal1<bool> SignalWritableStatus;
  // The RTP channel stopped being writable (it is being replaced).
  sigslot::signal0<> SignalSessionDisconnected;

 protected:
  IP2PMediaSession() = default;
  IP2PMediaSession(const IP2PMediaSession&) = delete;
  IP2PMediaSession& operator=(const IP2PMediaSession&) = delete;
};

// Channel names in SignalCandidateReady: "voicertp" and "voicertcp".
class IP2PVoiceSession : public IP2PMediaSession {};
// Channel names in SignalCandidateReady: "videortp" and "videortcp".
class IP2PVideoSession : public IP2PMediaSession {};

// Whiteboard records straight to one peer over one reliable transport
// channel. Made by CreateP2PWBSession (SessionEntry.h) and deleted by its
// user, like the media sessions above. Every signal passes the session
// first. Threads: the transport's threads (SignalCandidateReady also a
// session message thread); the data of SignalWBData live for the emission.
class IP2PWBSession {
 public:
  virtual ~IP2PWBSession() = default;

  // Connects the channel, once.
  virtual void StartChannel() = 0;
  // Ends the session: the channel closed, no further signal. Answers false.
  virtual bool Close() = 0;
  // One whiteboard record of 1 to 5000 bytes (its type field is set here):
  // `len` when it went whole, else -1.
  virtual int32_t SendData(_WhiteBoardPacket* record, int32_t len) = 0;
  // A candidate of the peer for the channel.
  virtual void ConnectPeer(network::transport::Candidate candidate) = 0;
  virtual bool IsWritable() = 0;
  // The channel's smoothed round-trip time in ms, -1 without a channel.
  virtual int32_t GetRtt() = 0;

  // (session, channel name "wb", candidate): a local candidate for the peer.
  sigslot::signal3<IP2PWBSession*, std::string, const network::transport::Candidate&>
      SignalCandidateReady;
  sigslot::signal2<IP2PWBSession*, bool> SignalWritableStatus;
  sigslot::signal3<IP2PWBSession*, const char*, int32_t> SignalWBData;
  // The channel was lost (once per session).
  sigslot::signal2<IP2PWBSession*, int32_t> SignalSessionClose;

 protected:
  IP2PWBSession() = default;
  IP2PWBSession(const IP2PWBSession&) = delete;
  IP2PWBSession& operator=(const IP2PWBSession&) = delete;
};

}  // namespace network::session
