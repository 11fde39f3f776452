// A local port: one UDP socket, the local candidate it gives, and the
// connections from it to remote candidates, by remote address.
//
// Threads: datagrams are read on the socket's signal thread and handed to
// their connection there, without the port's lock held; CreateConnection and
// the connection map may be used from any thread. SignalCandidateReady fires
// on the thread that learned the candidate (PrepareAddress's caller for a
// UDP port).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/Clock.h"
#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"
#include "net/transport/Candidate.h"

namespace network::transport {

class Connection;

class Port : public qvsigslot::has_slots<> {
 public:
  // Takes the socket; `clock` outlives the port.
  Port(int32_t kind, std::unique_ptr<network::base::AsyncPacketSocket> socket,
       network::base::Clock* clock);
  // Detaches every connection still in the map (their sends answer -1).
  // Each concrete port calls StopReading() first in its own destructor.
  ~Port() override;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Starts learning the local candidate; SignalCandidateReady carries it.
  virtual void PrepareAddress() = 0;
  // A connection to `remote` for the channel `channel_id`: the existing one
  // for that address (with one more reference), a new one (one reference,
  // pinged at once), or none when this port does not serve the candidate.
  Connection* CreateConnection(const Candidate& remote, int32_t channel_id);
  void AddConnection(Connection* connection);
  void RemoveConnection(Connection* connection);
  Connection* GetConnection(const network::base::SocketAddress& remote);
  bool HasConnections();

  int SendFromSocket(const void* data, size_t length, const network::base::SocketAddress& to);
  // The datagrams to `to` in as few system calls as the socket can.
  int SendBatchFromSocket(const network::base::OutgoingDatagram* datagrams, int count,
                          const network::base::SocketAddress& to);
  // Asks the socket to take runs of datagrams from one sender in one read
  // (UDP receive coalescing), for a reliable stream's bulk; the datagrams
  // still arrive one by one, in one receive batch. A socket that cannot
  // does nothing.
  void CoalesceReceives();
  int32_t kind() const { return kind_; }
  Candidate candidate() const;
  network::base::Clock* clock() const { return clock_; }

  qvsigslot::signal2<Port*, const Candidate&> SignalCandidateReady;

 protected:
  virtual bool Serves(const Candidate& remote) const = 0;
  virtual int PingsAtCreation() const = 0;
  virtual Connection* MakeConnection(const Candidate& remote) = 0;
  void SetCandidate(const Candidate& candidate);
  network::base::AsyncPacketSocket* socket() const { return socket_.get(); }
  // A datagram from `from` (after any server traffic of the port is taken
  // out).
  void Dispatch(const char* data, size_t size, const network::base::SocketAddress& from,
                int* pointer);
  // Every datagram of the port's socket; ports that talk to a server take
  // its traffic out first.
  virtual void OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                            const network::base::SocketAddress& from, int* pointer);
  // The socket's receive batch ended: every connection is told.
  void OnReadBatchEnd(network::base::AsyncPacketSocket*);
  // Stops datagrams of the socket reaching the port; waits for one being
  // delivered. A concrete port calls it first in its destructor, before the
  // port's dynamic type changes under a delivery on the socket's thread.
  void StopReading();
  // Whether `address` is the remote address of one of the connections.
  bool HasConnectionTo(const network::base::SocketAddress& address);

 private:
  // A ping or pong from an address no connection knows: a connection moves
  // there only after the peer answered our own ping at that address.
  void OnUnknownAddress(const char* data, size_t size, const network::base::SocketAddress& from,
                        int* pointer);
  // Hands a datagram to `connection` with a reference held, deleting the
  // connection when that reference turned out to be the last.
  void Deliver(Connection* connection, const char* data, size_t size, int* pointer);

  const int32_t kind_;
  std::unique_ptr<network::base::AsyncPacketSocket> socket_;
  network::base::Clock* const clock_;
  mutable std::mutex lock_;  // candidate_, connections_
  Candidate candidate_;
  std::map<network::base::SocketAddress, Connection*> connections_;
};

// Kind 1: the host candidate is the socket's own address.
class UdpPort : public Port {
 public:
  static constexpr int kPingsAtCreation = 15;
  UdpPort(std::unique_ptr<network::base::AsyncPacketSocket> socket, network::base::Clock* clock);
  ~UdpPort() override { StopReading(); }
  void PrepareAddress() override;

 protected:
  bool Serves(const Candidate& remote) const override;
  int PingsAtCreation() const override { return kPingsAtCreation; }
  Connection* MakeConnection(const Candidate& remote) override;
};

// Releases one reference of `connection`; on the last one removes it from
// its port and deletes it. True when it was deleted.
bool ReleaseConnection(Connection* connection);

}  // namespace network::transport
