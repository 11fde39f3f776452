// Stand-in for the operator's UDP relay (the protocol of net/transport's
// RelayPort.h): one allocation socket; per client an allocation made of a
// data socket (the client's side) and a relayed socket (the peers' side).
// Datagrams from the client behind a peer's 24-byte record leave the
// relayed socket to that peer; datagrams reaching the relayed socket go to
// the client's data socket behind the sender's record. A zero record on the
// data socket is a keep-alive and is answered unless the server is silent.
//
// Threads: the sockets' signals, on the socket server's message threads; the
// setters from any thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/SocketServer.h"

namespace quorvane::relay {

class RelayServer : public qvsigslot::has_slots<> {
 public:
  // Listens for allocation requests at `listen`; sockets of allocations are
  // bound to `listen`'s IP on free ports.
  RelayServer(network::base::SocketServer* sockets, const network::base::SocketAddress& listen);
  ~RelayServer() override;

  network::base::SocketAddress address() const { return address_; }
  // Keep-alives go unanswered while silent (relayed data still flows).
  void SetSilent(bool silent) { silent_ = silent; }
  // Every allocation answer is sent twice.
  void SetDuplicateAnswers(bool duplicate) { duplicate_ = duplicate; }
  // Datagrams reaching a relayed address are lost with this probability (an
  // impaired path: each datagram to a client behind the relay reaches its
  // relayed address once); the draws follow `seed`.
  void SetLoss(double fraction, uint32_t seed = 1);
  size_t allocation_requests() const { return requests_; }
  size_t keep_alives() const { return keep_alives_; }
  // Datagrams that reached the clients' relayed addresses, and those of
  // them lost on purpose.
  size_t relayed() const { return relayed_; }
  size_t lost() const { return lost_; }

 private:
  struct Allocation : qvsigslot::has_slots<> {
    RelayServer* server = nullptr;
    std::unique_ptr<network::base::AsyncUDPSocket> data, relayed;
    network::base::SocketAddress client_data;  // learnt from the client's first datagram
    void OnData(network::base::AsyncPacketSocket*, const char* bytes, size_t size,
                const network::base::SocketAddress& from, int*);
    void OnRelayed(network::base::AsyncPacketSocket*, const char* bytes, size_t size,
                   const network::base::SocketAddress& from, int*);
  };
  std::unique_ptr<network::base::AsyncUDPSocket> Bind(uint16_t port);
  void OnAllocation(network::base::AsyncPacketSocket*, const char* bytes, size_t size,
                    const network::base::SocketAddress& from, int*);
  // Counts a datagram to relay; false when it is to be lost.
  bool Carry();

  network::base::SocketServer* const sockets_;
  std::unique_ptr<network::base::AsyncUDPSocket> listener_;
  network::base::SocketAddress address_;
  std::atomic<bool> silent_{false}, duplicate_{false};
  std::atomic<size_t> requests_{0}, keep_alives_{0}, relayed_{0}, lost_{0};
  std::mutex loss_lock_;
  double loss_ = 0;         // loss lock
  std::mt19937 loss_draws_;  // loss lock
  std::mutex lock_;
  std::map<network::base::SocketAddress, std::unique_ptr<Allocation>> allocations_;  // by client
};

}  // namespace quorvane::relay
