// A meeting medium through the conference hall: two UDP sockets (RTP and
// RTCP) towards the hall server that the address discovery found, the login
// on both, the keep-alive, the media records around every RTP and RTCP
// packet, and the hall's control records (re-login, end of session, pause,
// resume and exclusive answers).
//
// Or, built over two channel adapters, a medium straight to one peer over
// two transport channels (RTP and RTCP): no hall records, the candidates
// go out and come in through the session, and a channel that stops being
// writable or closes is replaced by a new one from the PeerChannelMaker
// (the RTP channel once, the RTCP channel up to 20 times for voice and
// twice for video, counted since it was last writable); after that the
// media sink hears once that the medium is lost.
//
// Records are little-endian, starting with an int32 type. Hall times are
// 31-bit wall-clock times in 10 µs units; they wrap after about six hours
// and are compared as serial numbers (the later of two times within three
// hours of each other is the greater).
//
// Threads: received records arrive on the socket poll thread, and with them
// SignalConnectResult and the data signals; login rounds, keep-alives,
// request repeats, re-login, the full stop and SignalReconnected run on the
// session's message threads; sends run on the caller's thread. Peer-to-peer:
// received media, SignalWritable and SignalDisconnected come on the
// transport's threads; candidate offers and channel replacements run on the
// session's message threads. No signal is emitted with a lock of the
// session held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "net/base/Event.h"
#include "net/transport/Candidate.h"
#include "network/session/AddressSession.h"
#include "network/session/PeerChannels.h"

namespace network::session {

// Where a media session delivers received media instead of its own data
// signals. Called on the socket poll thread or a transport thread.
class MediaNetWorkChannel {
 public:
  virtual ~MediaNetWorkChannel() = default;
  virtual void OnRecvRTP(uint16_t channel, char* data, int32_t len) = 0;
  virtual void OnRecvRTCP(uint16_t channel, char* data, int32_t len) = 0;
  // At most once per session, when its channels are given up.
  virtual void OnMediaChannelClosed(int32_t channel) = 0;
  virtual void Reserved() {}
};

namespace hall {
// Record types of the hall's media protocol.
constexpr int32_t kLogin = 40002;
constexpr int32_t kRtpValidated = 30003;
constexpr int32_t kRtcpValidated = 30004;
constexpr int32_t kSessionEnded = 30005;
constexpr int32_t kOwnMedia = 40004;
constexpr int32_t kAddressedMedia = 40005;
constexpr int32_t kKeepAlive = 40006;
constexpr int32_t kLoginAgain = 40008;
constexpr int32_t kLogout = 40009;
constexpr int32_t kPause = 40010;
constexpr int32_t kResume = 40011;
constexpr int32_t kExclusive = 40012;
constexpr int32_t kValidateAgain = 9;

constexpr int kLoginRecordSize = 143;
constexpr int kPasswordOffset = 14;
constexpr int kMaxPasswordBytes = kLoginRecordSize - kPasswordOffset;  // 129
constexpr int kShortRecordSize = 10;
constexpr int kMaxPayload = 1496;

// The hall's clock: wall-clock microseconds / 10, 31 bits.
uint32_t HallTimeNow();
// True when `a` is `b` or later, across the 31-bit wrap.
bool HallTimeNotBefore(uint32_t a, uint32_t b);

// Where a received media record's payload lies and which channel it is
// reported for. `deliver` is false for records to drop: shorter than their
// header, empty, or a 40005 addressed to another channel than `own_channel`.
struct MediaPayload {
  bool deliver = false;
  uint16_t channel = 0;
  int offset = 0;
  int length = 0;
};
MediaPayload LocateMediaPayload(const char* record, int len, uint16_t own_channel);
}  // namespace hall

class MediaSession : public AddressSession {
 public:
  static constexpr uint32_t kMessageLogin = 5;
  static constexpr uint32_t kMessageKeepAlive = 6;
  static constexpr uint32_t kMessageClose = 7;
  static constexpr uint32_t kMessageEnded = 8;
  static constexpr uint32_t kMessageRelogin = 9;
  static constexpr uint32_t kMessagePause = 11;
  static constexpr uint32_t kMessageResume = 12;
  static constexpr uint32_t kMessageExclusive = 13;
  static constexpr uint32_t kMessageReconnected = 22;
  static constexpr int kKeepAliveMs = 500;

  // Peer-to-peer messages.
  static constexpr uint32_t kMessageReplaceRtp = 15;
  static constexpr uint32_t kMessageReplaceRtcp = 16;
  static constexpr uint32_t kMessageOfferRtpCandidate = 17;
  static constexpr uint32_t kMessageOfferRtcpCandidate = 18;
  static constexpr int kCandidateOfferRetryMs = 1000;
  // Replacements of a closed channel before the medium is given up.
  static constexpr int kRtpReplacements = 1;
  static constexpr int kVoiceRtcpReplacements = 20;
  static constexpr int kVideoRtcpReplacements = 2;
  // Channel states of the peer-to-peer halves.
  enum ChannelState : int32_t {
    kChannelUnknown = 0,
    kChannelLost = 1,
    kChannelWritable = 2,
    kChannelGivenUp = 4
  };

  // Hall mode.
  MediaSession(bool audio, network::base::MessageQueue* queue, network::base::Clock* clock,
               SocketMaker maker);
  // Peer-to-peer mode over two adapters (owned; either may be null).
  MediaSession(bool audio, IChannelAdapter* rtp, IChannelAdapter* rtcp, PeerChannelMaker channels,
               network::base::MessageQueue* queue, network::base::Clock* clock);
  ~MediaSession() override;

  bool peer_to_peer() const { return peer_to_peer_; }

  // ---- peer-to-peer mode ----
  // Wires the two adapters given at construction to the session (before
  // the session is handed out).
  void BindAdapters();
  // Connects both channels, once (later calls do nothing); marks the
  // session validated (a peer needs no hall login).
  void StartChannel() override;
  // The payload as it is to the peer: 0 without the adapter, else the
  // adapter's result (negative on error).
  int SendRtpDirect(const char* data, int len);
  int SendRtcpDirect(const char* data, int len);
  // A candidate of the peer: kept (one per port kind) for a replacement
  // channel and handed to the current one.
  void AddRtpCandidate(const network::transport::Candidate& candidate);
  void AddRtcpCandidate(const network::transport::Candidate& candidate);
  // The names SignalCandidate gives the two channels.
  const char* rtp_channel_name() const { return audio_ ? "voicertp" : "videortp"; }
  const char* rtcp_channel_name() const { return audio_ ? "voicertcp" : "videortcp"; }
  ChannelState rtp_channel_state();
  ChannelState rtcp_channel_state();

  bool audio() const { return audio_; }

  // Posts the full stop; returns at once.
  void Stop() override;
  // The full stop: logout, sockets closed, signals disconnected. The chosen
  // hall and its session id remain for a later Login.
  void Close();
  // Logs in again on the chosen hall; false without hall session id,
  // channel id or hall addresses.
  bool Login();

  // Wraps `data` in a media record for `channel` (the member's own: 40004,
  // another: 40005) and sends it; len on success, 0 when not logged in,
  // above 1496 bytes or refused.
  int SendRtp(uint16_t channel, const char* data, int len);
  int SendRtcp(uint16_t channel, const char* data, int len);

  void RequestPause();
  void RequestResume();
  // 0 when the hall answered within timeout_ms, -1 otherwise (the request
  // keeps being repeated until answered or replaced).
  int RequestExclusive(int member, int timeout_ms);

  int32_t GetRecvBytes();
  int32_t GetSentBytes();
  void ResetRecvBytes();
  void ResetSentBytes();

  void SetMediaChannel(MediaNetWorkChannel* sink);

  network::base::SocketAddress rtp_hall_address();
  network::base::SocketAddress rtcp_hall_address();
  bool rtcp_paused() const { return rtcp_paused_.load(); }

  qvsigslot::signal1<MediaSession*> SignalReconnected;

 protected:
  void OnConnectResult(SessionBase* from, bool ok) override;
  bool OnHallAddress(const char* answer, int len, uint32_t* hall_session_id_out) override;
  void HandleMessage(network::base::Message* msg) override;

  virtual void OnRtpData(uint16_t, char*, int) {}
  virtual void OnRtcpData(uint16_t, char*, int) {}

 private:
  bool CreateSockets();
  // Takes both adapters out under the adapter lock; the caller deletes them
  // outside it (a delivery in progress holds the adapter's own lock).
  void TakeAdapters(AsyncSocketAdapter** rtp, AsyncSocketAdapter** rtcp);
  // Clears the closed login's validations and its reported result, once its
  // adapters are gone: the next login reports again.
  void ForgetLogin();
  void SendLogin();
  void SendKeepAlive();
  void SendLogout();
  void SendStateRequest(int32_t type);
  int SendMedia(bool rtp, uint16_t channel, const char* data, int len);
  void OnHallPacket(IChannelAdapter* adapter, const char* data, int len, int* result);
  void DeliverMedia(const char* record, int len, bool from_rtp);
  void OnChannelClosed(int error);
  void Relogin(uint32_t hall_time);
  void TellSinkChannelLost();

  // Peer-to-peer halves (MediaSessionPeer.cpp).
  void WireAdapter(IChannelAdapter* adapter, bool rtp);
  void UnwireAdapter(IChannelAdapter* adapter);
  int SendDirect(bool rtp, const char* data, int len);
  void OnPeerRtpRead(IChannelAdapter*, const char* data, int len, int*);
  void OnPeerRtcpRead(IChannelAdapter*, const char* data, int len, int*);
  void DeliverPeerMedia(bool rtp, const char* data, int len);
  void OnRtpCandidate(const network::transport::Candidate& candidate);
  void OnRtcpCandidate(const network::transport::Candidate& candidate);
  void OfferCandidate(bool rtp, const network::transport::Candidate& candidate);
  void AddCandidate(bool rtp, const network::transport::Candidate& candidate);
  void OnRtpWritable(bool writable);
  void OnRtcpWritable(bool writable);
  void OnRtpChannelClosed(int error);
  void OnRtcpChannelClosed(int error);
  void OnPeerChannelClosed(bool rtp);
  void GiveUpChannels();
  void ReplaceChannel(bool rtp);
  void TakePeerAdapters(IChannelAdapter** rtp, IChannelAdapter** rtcp);
  bool HandlePeerMessage(network::base::Message* msg);

  const bool audio_;

  std::shared_mutex adapter_lock_;
  AsyncSocketAdapter* rtp_ = nullptr;          // adapter lock
  AsyncSocketAdapter* rtcp_ = nullptr;         // adapter lock
  network::base::SocketAddress rtp_address_;   // adapter lock
  network::base::SocketAddress rtcp_address_;  // adapter lock
  std::atomic<int> login_attempts_{0};         // rounds may run on two threads
  bool relogin_pending_ = false;               // adapter lock

  std::atomic<bool> rtp_validated_{false};
  std::atomic<bool> rtcp_validated_{false};
  std::atomic<bool> result_reported_{false};
  std::atomic<bool> rtcp_paused_{false};
  std::atomic<uint32_t> login_time_{0};
  std::atomic<bool> sink_notified_{false};

  std::mutex samples_lock_;
  std::map<network::base::SocketAddress, std::vector<uint32_t>> rtp_samples_;     // samples lock
  std::map<network::base::SocketAddress, std::vector<uint32_t>> rtcp_samples_;    // samples lock
  std::map<network::base::SocketAddress, network::base::SocketAddress> rtcp_of_;  // samples lock

  std::mutex request_lock_;
  std::map<int32_t, uint32_t> request_times_;  // request lock
  uint16_t exclusive_member_ = 0;              // request lock
  int32_t last_state_request_ = 0;             // request lock: 40010 or 40011
  network::base::Event exclusive_answered_{true, false};

  std::mutex counter_lock_;
  int32_t received_bytes_ = 0;  // counter lock
  int32_t sent_bytes_ = 0;      // counter lock

  std::shared_mutex sink_lock_;
  MediaNetWorkChannel* sink_ = nullptr;  // sink lock

  // Peer-to-peer mode.
  const bool peer_to_peer_ = false;
  const PeerChannelMaker channel_maker_;
  IChannelAdapter* peer_rtp_ = nullptr;   // adapter lock
  IChannelAdapter* peer_rtcp_ = nullptr;  // adapter lock
  bool channels_started_ = false;         // adapter lock
  bool peer_closed_ = false;              // adapter lock: Close took the adapters

  std::mutex writable_lock_;
  bool rtp_writable_ = false;                  // writable lock
  bool rtcp_writable_ = false;                 // writable lock
  ChannelState rtp_state_ = kChannelUnknown;   // writable lock
  ChannelState rtcp_state_ = kChannelUnknown;  // writable lock
  int rtp_replacements_ = 0;                   // writable lock
  int rtcp_replacements_ = 0;                  // writable lock

  std::mutex rtp_candidates_lock_;
  std::map<int32_t, network::transport::Candidate> rtp_candidates_;  // its lock, by port kind
  std::mutex rtcp_candidates_lock_;
  std::map<int32_t, network::transport::Candidate> rtcp_candidates_;  // its lock, by port kind
};

// The concrete media sessions; they add the medium and the data signals.
class VoiceSession : public MediaSession {
 public:
  explicit VoiceSession(network::base::MessageQueue* queue = nullptr,
                        network::base::Clock* clock = nullptr,
                        SocketMaker maker = SocketMaker::FromBaseSingletons());
  // Peer-to-peer mode (the adapters are owned).
  VoiceSession(IChannelAdapter* rtp, IChannelAdapter* rtcp,
               PeerChannelMaker channels = PeerChannelMaker::FromTransportContext(),
               network::base::MessageQueue* queue = nullptr, network::base::Clock* clock = nullptr);
  ~VoiceSession() override;
  MediaSession* CreateSibling();

  // (session, payload, length, channel); the payload lives for the emission.
  qvsigslot::signal4<VoiceSession*, char*, int, unsigned short> SignalRtpData;
  qvsigslot::signal4<VoiceSession*, char*, int, unsigned short> SignalRtcpData;

 protected:
  void OnRtpData(uint16_t channel, char* data, int len) override;
  void OnRtcpData(uint16_t channel, char* data, int len) override;
};

class VideoSession : public MediaSession {
 public:
  explicit VideoSession(network::base::MessageQueue* queue = nullptr,
                        network::base::Clock* clock = nullptr,
                        SocketMaker maker = SocketMaker::FromBaseSingletons());
  // Peer-to-peer mode (the adapters are owned).
  VideoSession(IChannelAdapter* rtp, IChannelAdapter* rtcp,
               PeerChannelMaker channels = PeerChannelMaker::FromTransportContext(),
               network::base::MessageQueue* queue = nullptr, network::base::Clock* clock = nullptr);
  ~VideoSession() override;
  MediaSession* CreateSibling();

  qvsigslot::signal4<VideoSession*, char*, int, unsigned short> SignalRtpData;
  qvsigslot::signal4<VideoSession*, char*, int, unsigned short> SignalRtcpData;

 protected:
  void OnRtpData(uint16_t channel, char* data, int len) override;
  void OnRtcpData(uint16_t channel, char* data, int len) override;
};

}  // namespace network::session
