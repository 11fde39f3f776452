// Kind 5: an address on the operator's relay server. The allocation socket
// asks the relay for an allocation; the data socket (the port's own) keeps it
// alive and carries the relayed datagrams, each behind a 24-byte address
// record of the peer. Wire format:
//   address record (24): uint32 IPv4 (a·2^24 + b·2^16 + c·2^8 + d) LE,
//                        uint16 port LE, 18 zero bytes
//   allocation request (49): 0, zero record, zero record
//   allocation answer (73, 55 read): 1, relay data address, relayed address
//                        for peers (the candidate), third address (zero)
//   relayed datagram: record of the peer, payload
//   keep-alive and its answer: a zero record alone
//
// Threads: the timers run through the Scheduler; reads on the sockets'
// signal threads. SignalCandidateReady fires on either.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/transport/Connection.h"
#include "net/transport/Port.h"
#include "net/transport/Scheduler.h"

namespace network::transport {

constexpr size_t kRelayRecordSize = 24;
constexpr size_t kRelayRequestSize = 49;
constexpr size_t kRelayAnswerSize = 73;
constexpr size_t kRelayAnswerMinimum = 55;

void PutRelayRecord(uint8_t* out, const network::base::SocketAddress& address);
network::base::SocketAddress ReadRelayRecord(const uint8_t* in);

class RelayPort : public Port, public network::base::MessageHandler {
 public:
  static constexpr int kPingsAtCreation = 10;
  static constexpr uint32_t kMsgAllocationStep = 33;
  static constexpr uint32_t kMsgKeepAlive = 35;
  static constexpr int kRetryStepMs = 300;
  static constexpr int kRetryLimitMs = 6000;
  static constexpr int kKeepAliveMs = 500;
  static constexpr int kMaxMissedKeepAlives = 30;

  // Takes both sockets; `scheduler` outlives the port.
  RelayPort(std::unique_ptr<network::base::AsyncPacketSocket> allocation_socket,
            std::unique_ptr<network::base::AsyncPacketSocket> data_socket,
            const network::base::SocketAddress& relay_server, Scheduler* scheduler);
  ~RelayPort() override;

  void PrepareAddress() override;
  void OnMessage(network::base::Message* msg) override;

  network::base::SocketAddress relay_data_address();
  Candidate relay_candidate();
  int SendRelayed(const void* data, size_t length, const network::base::SocketAddress& to);

 protected:
  bool Serves(const Candidate& remote) const override;
  int PingsAtCreation() const override { return kPingsAtCreation; }
  Connection* MakeConnection(const Candidate& remote) override;
  void OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                    const network::base::SocketAddress& from, int* pointer) override;

 private:
  struct Answer {
    network::base::SocketAddress data, relayed, third;
  };
  void SendAllocationRequest();
  void OnAllocationPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                          const network::base::SocketAddress& from, int*);
  void AllocationStep();
  void KeepAlive();

  std::unique_ptr<network::base::AsyncPacketSocket> allocation_socket_;
  const network::base::SocketAddress relay_server_;
  Scheduler* const scheduler_;

  mutable std::mutex lock_;  // everything below
  network::base::SocketAddress relay_data_;
  Candidate relay_candidate_;
  std::deque<Answer> answers_;
  int retry_interval_ms_ = kRetryStepMs;
  int missed_keep_alives_ = 0;
};

// Sends through the relay port's data socket: the remote address as a
// 24-byte record, then the datagram, to the relay data address.
class RelayUDPConnection : public UDPConnection {
 public:
  RelayUDPConnection(RelayPort* port, const Candidate& remote, network::base::Clock* clock);
  int SendTo(const void* data, size_t length, const network::base::SocketAddress& to) override;
  // Each datagram in its own relay record (through SendTo).
  int SendBatchTo(const network::base::OutgoingDatagram* datagrams, int count,
                  const network::base::SocketAddress& to) override {
    return Connection::SendBatchTo(datagrams, count, to);
  }

 private:
  const network::base::SocketAddress relay_data_;
};

}  // namespace network::transport
