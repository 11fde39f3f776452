// The session for traffic that is not real-time (meeting chat and
// whiteboard). Two modes, fixed at construction:
//
// - Hall mode (no adapter given): the address discovery finds the hall, the
//   session opens a TCP connection to it (the socket layer answers the
//   connection challenge), sends the conference validation, pings every
//   5000 ms and reconnects with growing delays (1 s, 2 s, 3 s, ... capped at
//   kMaxReconnectDelayMs) whenever the connection closes or six pings in a
//   row stay unanswered, until it is stopped.
// - Channel mode (an adapter over a reliable transport channel): no
//   validation, no ping; data, candidates and writability go upward.
//
// Sending: one send path per session. A frame the transport takes only in
// part is kept and its remainder goes out before any other frame (pings and
// validations included); the caller offers the same frame again until Send
// returns its length. A reconnection drops the remainder (the new stream
// starts clean).
//
// Threads: timers (reconnect, ping, opening the hall connection) run on the
// session's message threads; the adapter's signals arrive on the socket
// poll thread or a transport thread; Send, Login and Close on the callers'
// threads (one thread at a time may call Send).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "net/transport/Candidate.h"
#include "network/session/AddressSession.h"
#include "network/session/PacketFilter.h"

namespace network::session {

class NonRealSession : public AddressSession {
 public:
  static constexpr uint32_t kMessageReconnect = 10;
  static constexpr uint32_t kMessagePing = 21;
  static constexpr uint32_t kMessageOpenHall = 23;
  static constexpr int kPingPeriodMs = 5000;
  static constexpr int kMaxMissedPings = 6;
  static constexpr int kReconnectStepMs = 1000;
  static constexpr int kMaxReconnectDelayMs = 30000;
  static constexpr int kFailureGraceSeconds = 10;
  static constexpr int kMaxPasswordBytes = 128;

  // The delay before reconnection attempt `attempt` (1, 2, ...).
  static int ReconnectDelayMs(int attempt);

  // Hall mode.
  explicit NonRealSession(network::base::MessageQueue* queue = nullptr,
                          network::base::Clock* clock = nullptr,
                          SocketMaker maker = SocketMaker::FromBaseSingletons());
  // Channel mode over `adapter` (owned).
  NonRealSession(IChannelAdapter* adapter, network::base::MessageQueue* queue = nullptr,
                 network::base::Clock* clock = nullptr);
  ~NonRealSession() override;

  void Stop() override;
  // Queued messages cancelled, the adapter dropped, signals disconnected.
  // The hall address, session id and counters stay for a later Login.
  int Close();
  // False without hall session id or hall address; else opens the hall
  // connection when there is none and sends the validation.
  bool Login();
  void Reconnect();

  // See the send path above: len when the whole packet went, -1 for a
  // partial or refused send or a length of 0, 0 without a writable adapter.
  int Send(const char* data, int len) override;
  // Sends through the same path, waiting up to `wait_ms` for a blocked
  // transport; the bytes accepted.
  int SendAll(const char* data, int len, int wait_ms = 1000);

  void AttachAdapter(IChannelAdapter* adapter) override;
  IChannelAdapter* GetAdapter() override;
  void OnConnected() override;
  void StartChannel() override;
  bool IsWritable() override;
  int GetRtt();
  // Channel mode: a candidate of the peer for the channel.
  void AddRemoteCandidate(const network::transport::Candidate& candidate);

  bool closed() const { return closed_.load(); }
  int reconnect_count() const { return reconnect_count_.load(); }
  network::base::SocketAddress hall_address();

  int32_t GetRecvBytes();
  int32_t GetSentBytes();
  void ResetRecvBytes();
  void ResetSentBytes();

  qvsigslot::signal1<NonRealSession*> SignalReconnected;

 protected:
  void OnConnectResult(SessionBase* from, bool ok) override;
  bool OnHallAddress(const char* answer, int len, uint32_t* hall_session_id_out) override;
  void HandleMessage(network::base::Message* msg) override;

  // A validated record (hall mode).
  virtual void OnPacket(const char* data, int len, int* handled);
  virtual void OnChannelClosed(int error);
  virtual void OnWritableChanged(bool writable);
  // The channel name local candidates are announced under (channel mode).
  virtual std::string channel_name() const { return "chat"; }

  // The content's own records and frame decoder.
  virtual bool EncodeRecord(const void* record, std::vector<char>* frame) = 0;
  virtual IPacketFilter* CreatePacketFilter() = 0;

  void SendConferValid();
  void SendPing();

  // Every received packet in channel mode.
  virtual void OnChannelPacket(const char* data, int len, int* handled);

  std::shared_mutex& adapter_lock() { return adapter_lock_; }
  IChannelAdapter* adapter_locked() { return adapter_; }

 private:
  bool CreateTcpAdapter(const network::base::SocketAddress& hall);
  // Offers the rest of a partly sent frame; true when nothing is pending.
  // Adapter lock (read) and pending lock held.
  bool FlushPending();
  // One frame through the send path (a frame still pending is finished
  // first); adapter lock (read) held. A frame the transport took nothing of
  // is kept only when `keep_unsent`.
  int SendFrame(const char* data, int len, bool keep_unsent);
  void SendControl(const void* record);
  void OnHallPacket(IChannelAdapter* adapter, const char* data, int len, int* handled);
  void OnAdapterPacket(IChannelAdapter* adapter, const char* data, int len, int* handled);
  void OnAdapterClosed(int error);
  void OnAdapterWritable(bool writable);
  void OnAdapterCandidate(const network::transport::Candidate& candidate);
  void OnPingTick();
  void StartPings();
  void ScheduleReconnect();
  void DropAdapter();
  uint64_t NowSeconds();

  const bool channel_mode_;  // built over a transport channel rather than a hall
  std::atomic<int> missed_pings_{0};
  std::mutex ping_lock_;  // the ping tick's next post against StartPings
  std::shared_mutex adapter_lock_;
  IChannelAdapter* adapter_ = nullptr;  // adapter lock
  std::atomic<int> reconnect_count_{0};
  std::atomic<bool> result_reported_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> channel_started_{false};

  std::mutex pending_lock_;
  std::vector<char> pending_;  // pending lock
  size_t pending_sent_ = 0;    // pending lock

  std::mutex hall_lock_;
  network::base::SocketAddress hall_address_;                              // hall lock
  std::map<network::base::SocketAddress, std::vector<uint32_t>> samples_;  // hall lock
  std::atomic<uint64_t> first_failure_{0};

  std::mutex counter_lock_;
  int32_t received_bytes_ = 0;  // counter lock
  int32_t sent_bytes_ = 0;      // counter lock
};

}  // namespace network::session
