// One peer-to-peer channel: gathers the local candidates of its allocator's
// ports, connects to every remote candidate the peer announces, pings all
// connections, keeps the best one and carries the session's packets over it
// behind a 5-byte head {int32 channel id, type}. In reliable mode a CRUDP
// stream runs on top.
//
// Threads: the channel's messages (pings, sorts, candidates, the stream
// tick) run through its Scheduler, one at a time. SignalReadPacket and
// SignalDatagram fire on the connection's read thread; SignalCandidateReady
// on the thread that learned the candidate; SignalWritableState and
// SignalChannelEvent on the channel's message thread (or the read thread for
// a close from the peer), never with the channel's lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/Sigslot.h"
#include "net/transport/Candidate.h"
#include "net/transport/Connection.h"
#include "net/transport/PortAllocator.h"
#include "net/transport/ReliableStream.h"
#include "net/transport/Scheduler.h"

namespace network::transport {

// Channel flags.
constexpr int kChannelPortsKinds1To5 = 0x01;
constexpr int kChannelPortsKind6 = 0x02;
constexpr int kChannelReliable = 0x10;
constexpr int kChannelNoRelay = 0x40;

// Channel packet types.
enum ChannelPacketType : uint8_t {
  kChannelData = 4,
  kChannelKeepAlive = 5,
  kChannelKeepAliveAnswer = 6,
  kChannelClose = 7,
  kChannelCloseAnswer = 8,
  kChannelReserved = 9,
};
constexpr size_t kChannelHeadSize = 5;

// Channel events.
constexpr uint32_t kChannelEventDestroyed = 0;
constexpr uint32_t kChannelEventLost = 80002;

// Message ids of the channel.
enum ChannelMessage : uint32_t {
  kMsgPingPass = 16,
  kMsgSort = 17,
  kMsgAdoptPorts = 18,
  kMsgRemoteCandidate = 19,
  kMsgTcpRelayPorts = 20,
  kMsgStreamTick = 21,
  kMsgPeriodicSort = 22,
  // A port's candidate became known: pair it with the remote candidates
  // that came before it.
  kMsgPairLatePort = 23,
};

// What the sort knows of one connection.
struct ConnectionRank {
  int32_t write_state = 0;
  int32_t kind = 0;
  uint32_t rtt = 0;
};
// Whether `candidate` replaces the best connection: a lower write state
// wins; at the same state the round-trip time plus 20 ms per port kind must
// be more than 10 ms lower.
bool IsBetterConnection(const ConnectionRank& candidate, const ConnectionRank& best);

class BaseChannel : public network::base::MessageHandler,
                    public qvsigslot::has_slots<>,
                    private StreamChannel {
 public:
  static constexpr int kPingIntervalMs = 200;
  static constexpr int kWritablePingIntervalMs = 1000;
  static constexpr int kRemoteCandidateRetryMs = 100;
  static constexpr int kPeriodicSortMs = 1000;

  // `allocator` and `scheduler` outlive the channel.
  // `stream_options`: what the reliable stream offers its peer.
  BaseChannel(PortAllocator* allocator, Scheduler* scheduler, int flags,
              ReliableStreamOptions stream_options = {});
  ~BaseChannel() override;
  // Drops or waits for the channel's messages and leaves every signal it
  // hears (the allocator's, its ports', its connections'), waiting for an
  // emission in progress; idempotent. A class derived from the channel calls
  // it first in its destructor.
  void Quiesce();

  void SetSessionId(const std::string& id);
  void SetSessionKey(const std::string& key);
  void set_channel_id(int32_t id) { channel_id_ = id; }
  int32_t channel_id() const { return channel_id_; }
  bool reliable() const { return reliable_; }
  PortAllocator* allocator() const { return allocator_; }

  // Starts the channel once: adopts ports, pings, sorts, runs the stream.
  void Connect();
  void OnRemoteCandidate(const Candidate& candidate);
  // Reliable mode: the stream's Send. Else the packet {id, 4, data} over the
  // best connection: -1 without one or when it is not writable.
  int SendPacket(const void* data, size_t length);
  // The plain path with the 5-byte head, used by the stream.
  int SendDatagram(const void* data, size_t length) override;
  // Several at once over the best connection, in as few system calls as
  // its socket can.
  // Each goes with the channel head written into its head room.
  void SendDatagrams(const StreamPacket* datagrams, size_t count) override;
  int GetRtt();
  bool writable();
  // Waits until everything written on the stream is acknowledged (reliable
  // mode); answers the bytes still queued.
  uint32_t WaitAllAcked(uint32_t ms);
  // Reliable mode: waits until the stream's send queue takes a write again or
  // `ms` have passed; answers whether it does (true in plain mode).
  bool WaitSendRoom(uint32_t ms);
  std::vector<Connection*> Connections();
  Connection* best_connection();

  void OnMessage(network::base::Message* msg) override;

  qvsigslot::signal4<BaseChannel*, const uint8_t*, uint32_t, int*> SignalReadPacket;
  qvsigslot::signal2<BaseChannel*, const Candidate&> SignalCandidateReady;
  qvsigslot::signal2<BaseChannel*, uint32_t> SignalChannelEvent;
  qvsigslot::signal2<BaseChannel*, bool> SignalWritableState;
  qvsigslot::signal3<BaseChannel*, const uint8_t*, uint32_t> SignalDatagram;

 private:
  bool AllowsKind(int32_t kind) const;
  void OnPortReady(PortAllocator*, Port* port);
  void OnPortDestroyed(PortAllocator*, Port* port);
  void OnCandidateReady(Port* port, const Candidate& candidate);
  void AddRemoteCandidate(const Candidate& candidate);
  // Connections from every port that serves `candidate` now.
  void PairWithPorts(const Candidate& candidate);
  void OnPacketRead(Connection* connection, const uint8_t* data, uint32_t length, int* pointer);
  void OnReadBatchEnd(Connection* connection);
  void OnConnectionStateChange(Connection* connection);
  void OnConnectionDestroyed(Connection* connection);
  void PingPass();
  void Sort();
  void OnStreamRead(const char* data, size_t length) override;
  // The best connection with a reference held, or none.
  Connection* TakeBest();
  int SendWithHead(uint8_t type, const void* payload, size_t length);
  void Drop(Connection* connection);

  PortAllocator* const allocator_;
  Scheduler* const scheduler_;
  const int flags_;
  const bool reliable_;
  int32_t channel_id_ = 0;

  std::mutex lock_;  // everything below but the stream
  std::string session_id_, session_key_;
  std::vector<Port*> ports_;
  std::vector<Connection*> connections_;
  // The peer's candidates so far: a port whose own candidate comes later (a
  // relay port still allocating serves nobody) is paired with them then.
  std::vector<Candidate> remote_candidates_;
  Connection* best_ = nullptr;
  bool writable_ = false;
  bool sort_pending_ = false;
  bool started_ = false;

  std::unique_ptr<CRUDP> stream_;  // reliable mode; itself thread-safe
};

}  // namespace network::transport
