// Finding the conference hall: a session probes every candidate hall server
// over UDP with an address request, three copies per server per round, on a
// fixed back-off table, until the derived session accepts an answer or 100
// rounds have gone out.
//
// Threads: Start runs on the caller's thread; the rounds (message 2) and the
// closing of the probe socket (message 3) on the session's message threads;
// answers arrive on the socket poll thread. SignalConnectResult fires on the
// thread that decided the result.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "net/base/SocketAddress.h"
#include "network/session/AddressCodec.h"
#include "network/session/ChannelAdapter.h"
#include "network/session/Session.h"

namespace network::session {

class AddressSession : public SessionBase {
 public:
  static constexpr uint32_t kMessageAddressRound = 2;
  static constexpr uint32_t kMessageCloseAddressSocket = 3;
  // Rounds after which the discovery gives up.
  static constexpr int kMaxRounds = 100;

  // The delay before the next round (or login round) after `attempts`
  // rounds have gone out.
  static int RetryDelayMs(int attempts);

  // `maker` makes the UDP sockets (by default through the base singletons);
  // `clock` gives the millisecond tick count the requests carry.
  explicit AddressSession(network::base::MessageQueue* queue = nullptr,
                          network::base::Clock* clock = nullptr,
                          SocketMaker maker = SocketMaker::FromBaseSingletons());
  ~AddressSession() override;

  void SetChannelId(int channel_id) { channel_id_.store(channel_id & 0xFFFF); }
  int channel_id() const { return channel_id_.load(); }
  uint32_t hall_session_id() const { return hall_session_id_.load(); }
  bool address_known() const { return address_known_.load(); }

  // Begins (or restarts) the discovery; an empty list reports failure at
  // once through OnConnectResult.
  void Start(const std::list<network::base::SocketAddress>& servers, uint32_t session_id,
             int64_t meeting_id, std::string password);
  // One probe round; also message 2.
  void SendAddressRequest();
  // 0 when a probe socket was closed, -1 without one.
  int CloseAddressSocket();

  // (code, ok): 0/false when discovery or login ran out; 1/ok for the first
  // validation result.
  qvsigslot::signal2<unsigned short, bool> SignalConnectResult;

 protected:
  virtual void OnConnectResult(SessionBase* from, bool ok) = 0;
  // Judges one decoded answer (20003 or 20004); true accepts it and stores
  // the hall session id through `hall_session_id_out`.
  virtual bool OnHallAddress(const char* answer, int len, uint32_t* hall_session_id_out) = 0;
  // The derived session's own messages.
  virtual void HandleMessage(network::base::Message*) {}

  void OnSessionMessage(network::base::Message* msg) final;

  // Closes the probe socket of this discovery on the session's message
  // thread (message 3). A close still queued, or already taken by a worker,
  // when a later Start begins the next discovery leaves its socket open.
  void CloseAddressSocketLater();

  uint64_t NowMs() { return clock_->NowMs(); }
  // The accepting answer's hall session id, known before the login starts.
  void set_hall_session_id(uint32_t id) { hall_session_id_.store(id); }
  std::list<network::base::SocketAddress> servers();
  std::string password();
  const SocketMaker& maker() const { return maker_; }

 private:
  bool CreateAddressSocket();
  // Closes the probe socket only while discovery `serial` is the current one.
  void CloseAddressSocketNumbered(uint64_t serial);
  void OnAddressPacket(IChannelAdapter* adapter, const char* data, int len, int* result);
  void OnAddressSocketClosed(int) {}

  network::base::Clock* const clock_;
  const SocketMaker maker_;
  UDPAddressCodec codec_;  // its own lock serves as the encoder and decoder locks

  std::atomic<bool> address_known_{false};
  std::shared_mutex address_lock_;
  AsyncSocketAdapter* address_adapter_ = nullptr;  // address lock
  uint64_t discovery_serial_ = 0;                   // address lock; one per Start

  std::mutex state_lock_;
  int attempts_ = 0;                                 // state lock
  std::list<network::base::SocketAddress> servers_;  // state lock
  uint32_t session_id_ = 0;                          // state lock
  int64_t meeting_id_ = 0;                           // state lock
  std::string password_;                             // state lock

  std::atomic<uint32_t> hall_session_id_{0};
  std::atomic<int> channel_id_{0};
};

}  // namespace network::session
