// Kind 2: the public address of the port's socket as the STUN server sees
// it. PrepareAddress starts over: a binding request at once and then once a
// second, at most 15, until an answer arrives. Every answer, a late one too,
// announces the candidate again.
//
// Threads: the requests run through the Scheduler; answers are read on the
// socket's signal thread, where SignalCandidateReady then fires and the
// mapped-address callback runs, without the port's locks held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "net/base/MessageQueue.h"
#include "net/transport/Port.h"
#include "net/transport/Scheduler.h"

namespace network::transport {

class StunPort : public Port, public network::base::MessageHandler {
 public:
  static constexpr uint32_t kMsgBindingRequest = 32;
  static constexpr int kMaxRequests = 15;
  static constexpr int kRequestGapMs = 1000;
  // Told (local IPv4 of the socket, public IPv4 learnt) on every answer, so
  // that a port without a gateway mapping can fall back to it.
  using MappedAddressSink = std::function<void(uint32_t local_ip, uint32_t mapped_ip)>;

  // Takes the socket; `scheduler` outlives the port.
  StunPort(std::unique_ptr<network::base::AsyncPacketSocket> socket,
           const network::base::SocketAddress& stun_server, Scheduler* scheduler,
           MappedAddressSink on_mapped = {});
  ~StunPort() override;

  void PrepareAddress() override;
  void OnMessage(network::base::Message* msg) override;
  int requests_sent();

 protected:
  bool Serves(const Candidate& remote) const override;
  int PingsAtCreation() const override { return 0; }
  Connection* MakeConnection(const Candidate& remote) override;
  void OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                    const network::base::SocketAddress& from, int* pointer) override;

 private:
  void SendBindingRequest();
  void OnServerAnswer(const char* data, size_t size);

  const network::base::SocketAddress stun_server_;
  Scheduler* const scheduler_;
  const MappedAddressSink on_mapped_;
  std::mutex lock_;  // resolved_, requests_
  bool resolved_ = false;
  int requests_ = 0;
};

}  // namespace network::transport
