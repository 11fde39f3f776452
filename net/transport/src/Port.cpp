/*
 * Keeps the connections of one socket in a map by remote address and hands each datagram to the
 * connection it came from. The receive path takes a reference under lock_, calls the connection
 * with the lock dropped, and gives the reference back through ReleaseConnection. A datagram from
 * an unlisted address goes to OnUnknownAddress, which can recognise a peer that has moved.
 */
#include "net/transport/Port.h"

#include <algorithm>
#include <vector>

#include "LittleEndian.h"
#include "net/transport/Connection.h"

namespace network::transport {
bool ReleaseConnection(Connection* connection) {
  if (!connection->Release()) return false;
  // Unlisted before the delete: until then a thread searching the map under lock_ can still meet
  // this pointer and call AddRef on it.
  if (Port* port = connection->port()) port->RemoveConnection(connection);
  delete connection;
  return true;
}

namespace {
constexpr int kSocketBufferBytes = 4 << 20;
}  // namespace

Port::Port(int32_t kind, std::unique_ptr<network::base::AsyncPacketSocket> socket,
           network::base::Clock* clock)
    : kind_(kind), socket_(std::move(socket)), clock_(clock) {
  candidate_.kind = kind;
  // A reliable stream keeps up to a few megabytes in flight; the default
  // buffers (about 200 KB, some 90 full datagrams) overflow at the first
  // burst the poll thread is late to read. The system caps the value.
  socket_->SetOption(network::base::kOptRecvBuffer, kSocketBufferBytes);
  socket_->SetOption(network::base::kOptSendBuffer, kSocketBufferBytes);
  socket_->SignalReadPacket.connect(this, &Port::OnReadPacket);
  socket_->SignalReadBatchEnd.connect(this, &Port::OnReadBatchEnd);
}

Port::~Port() {
  StopReading();
  std::map<network::base::SocketAddress, Connection*> connections;
  {
    // The map is emptied under the lock, but DetachPort is called without it. The connections are
    // not deleted here: whoever drops the last reference does that, and ReleaseConnection skips
    // the unlisting once port() is null.
    std::lock_guard<std::mutex> hold(lock_);
    connections.swap(connections_);
  }
  for (auto& [address, connection] : connections) connection->DetachPort();
}

// RelayPort's destructor calls this too, so it may run twice for one port.
void Port::StopReading() {
  socket_->SignalReadPacket.disconnect(this);
  socket_->SignalReadBatchEnd.disconnect(this);
}

void Port::CoalesceReceives() { socket_->SetOption(network::base::kOptReceiveCoalescing, 1); }

Candidate Port::candidate() const {
  std::lock_guard<std::mutex> hold(lock_);
  return candidate_;
}

void Port::SetCandidate(const Candidate& candidate) {
  std::lock_guard<std::mutex> hold(lock_);
  candidate_ = candidate;
}

int Port::SendFromSocket(const void* data, size_t length, const network::base::SocketAddress& to) {
  return socket_->SendTo(data, length, to);
}

int Port::SendBatchFromSocket(const network::base::OutgoingDatagram* datagrams, int count,
                              const network::base::SocketAddress& to) {
  return socket_->SendBatchTo(datagrams, count, to);
}

// Returns null for a remote this port does not serve. A connection already listed for the address
// is handed back with one more reference; it keeps its own channel id and is not pinged again.
Connection* Port::CreateConnection(const Candidate& remote, int32_t channel_id) {
  if (!Serves(remote)) return nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = connections_.find(remote.address);
    // A failed AddRef counts as no connection: a new one is made and takes over the entry.
    if (it != connections_.end() && it->second->AddRef()) return it->second;
  }
  Connection* connection = MakeConnection(remote);
  connection->set_channel_id(channel_id);
  AddConnection(connection);
  // Pings go out only after the connection is listed, as Dispatch finds the receiver of an answer
  // through the map.
  for (int i = 0; i < PingsAtCreation(); ++i) connection->Ping();
  return connection;
}

void Port::AddConnection(Connection* connection) {
  std::lock_guard<std::mutex> hold(lock_);
  connections_[connection->remote().address] = connection;
}

// Compares pointers, not addresses: a moved connection is listed twice, and its address may
// already lead to a newer connection that has to stay.
void Port::RemoveConnection(Connection* connection) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    it = it->second == connection ? connections_.erase(it) : std::next(it);
  }
}

// Takes no reference, so the result may be used only while something else keeps the connection
// alive.
Connection* Port::GetConnection(const network::base::SocketAddress& remote) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = connections_.find(remote);
  return it == connections_.end() ? nullptr : it->second;
}

void Port::OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                        const network::base::SocketAddress& from, int* pointer) {
  Dispatch(data, size, from, pointer);
}

void Port::OnReadBatchEnd(network::base::AsyncPacketSocket*) {
  std::vector<Connection*> connections;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [address, connection] : connections_) {
      // A connection that moved to a new address is listed under both.
      if (std::find(connections.begin(), connections.end(), connection) != connections.end())
        continue;
      if (connection->AddRef()) connections.push_back(connection);
    }
  }
  // Done after lock_ is dropped: ReleaseConnection may call RemoveConnection, which takes the same
  // non-recursive mutex and would deadlock.
  for (Connection* connection : connections) {
    connection->OnReadBatchEnd();
    ReleaseConnection(connection);
  }
}

bool Port::HasConnections() {
  std::lock_guard<std::mutex> hold(lock_);
  return !connections_.empty();
}

// Compares each connection's present remote address, not the map key, which may be an address the
// peer has left.
bool Port::HasConnectionTo(const network::base::SocketAddress& address) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [key, connection] : connections_)
    if (connection->remote().address == address) return true;
  return false;
}

// Uses up the reference its caller took, so the caller must not touch the connection afterwards.
void Port::Deliver(Connection* connection, const char* data, size_t size, int* pointer) {
  connection->OnReadPacket(data, size, pointer);
  ReleaseConnection(connection);
}

void Port::Dispatch(const char* data, size_t size, const network::base::SocketAddress& from,
                    int* pointer) {
  Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = connections_.find(from);
    if (it != connections_.end() && it->second->AddRef()) connection = it->second;
  }
  if (connection) {
    Deliver(connection, data, size, pointer);
    return;
  }
  OnUnknownAddress(data, size, from, pointer);
}

void Port::OnUnknownAddress(const char* data, size_t size, const network::base::SocketAddress& from,
                            int* pointer) {
  // The fields read below are the type at byte 1, the tick at 2 to 5, the channel id at 6 to 9 and
  // the kind at 10, so kPingSize has to cover at least 11 bytes.
  if (size < kPingSize || static_cast<uint8_t>(data[0]) != kPingMark) return;
  const auto channel_id = static_cast<int32_t>(ReadLe32(data + 6));
  const auto kind = static_cast<int32_t>(static_cast<uint8_t>(data[10]));
  Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [address, candidate] : connections_) {
      const Candidate remote = candidate->remote();
      if (candidate->channel_id() == channel_id && remote.kind == kind && remote.address != from &&
          candidate->AddRef()) {
        connection = candidate;
        break;
      }
    }
  }
  if (!connection) return;
  const uint8_t type = static_cast<uint8_t>(data[1]);
  const auto tick = static_cast<uint32_t>(ReadLe32(data + 2));
  // A move takes two datagrams: a ping (type 0) from the new address only makes us probe it, and
  // the answer (type 1) with a matching tick makes the switch. The old entry stays, so late
  // datagrams from the old address still arrive.
  if (type == 1 && connection->TakeProbeAnswer(tick, from)) {
    // The peer answered the ping we sent to this address: it is there.
    connection->SetRemoteAddress(from);
    {
      std::lock_guard<std::mutex> hold(lock_);
      connections_.emplace(from, connection);  // an existing entry stays
    }
    Deliver(connection, data, size, pointer);
    return;
  }
  // Anyone can send a ping naming a channel id: check the address first.
  if (type == 0) connection->ProbeAddress(from);
  ReleaseConnection(connection);
}

UdpPort::UdpPort(std::unique_ptr<network::base::AsyncPacketSocket> socket,
                 network::base::Clock* clock)
    : Port(kPortUdp, std::move(socket), clock) {
  // Read through socket(), since the parameter of the same name was moved from when the base was
  // built.
  SetCandidate({this->socket()->GetLocalAddress(), kProtocolUdp, kPortUdp});
}

// The local address is known from construction, so the candidate is signalled at once, with no
// server to ask.
void UdpPort::PrepareAddress() { SignalCandidateReady(this, candidate()); }

bool UdpPort::Serves(const Candidate& remote) const {
  return remote.protocol == kProtocolUdp && (remote.kind == kPortUdp || remote.kind == kPortStun ||
                                             remote.kind == kPortUpnp || remote.kind == kPortRelay);
}

Connection* UdpPort::MakeConnection(const Candidate& remote) {
  return new UDPConnection(this, remote, clock());
}

}  // namespace network::transport
