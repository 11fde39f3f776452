/*
 * Hands out UDP relay allocations and moves datagrams between a client and its peers. A request on
 * the listening socket reaches OnAllocation, which finds or makes the sender's pair of sockets and
 * answers with both addresses. From then on the two sockets' signals drive the Allocation
 * directly: OnData unwraps what the client sends, and OnRelayed wraps what peers send, after Carry
 * has decided whether it is lost. The client must send on its data socket first, since that is how
 * OnRelayed learns where to deliver.
 */
#include "RelayServer.h"

#include <cstring>
#include <string>

#include "net/transport/RelayPort.h"

namespace quorvane::relay {

using network::base::SocketAddress;
using network::transport::kRelayAnswerSize;
using network::transport::kRelayRecordSize;
using network::transport::kRelayRequestSize;
using network::transport::PutRelayRecord;
using network::transport::ReadRelayRecord;

RelayServer::RelayServer(network::base::SocketServer* sockets, const SocketAddress& listen)
    : sockets_(sockets), address_(listen) {
  // Bind takes its IP from address_, so that must already hold `listen`; afterwards the bound
  // address replaces it, turning a requested port 0 into the real one.
  listener_ = Bind(listen.port());
  if (listener_) {
    address_ = listener_->GetLocalAddress();
    listener_->SignalReadPacket.connect(this, &RelayServer::OnAllocation);
  }
}

RelayServer::~RelayServer() {
  if (listener_) listener_->SignalReadPacket.disconnect(this);
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [client, allocation] : allocations_) {
    allocation->data->SignalReadPacket.disconnect(allocation.get());
    allocation->relayed->SignalReadPacket.disconnect(allocation.get());
  }
}

std::unique_ptr<network::base::AsyncUDPSocket> RelayServer::Bind(uint16_t port) {
  network::base::AsyncUDPAdapter* adapter = sockets_->CreateUdpSocket();
  // Sockets of the socket server come created (the poll server has them
  // in its poll set already).
  if (!adapter || adapter->Bind(SocketAddress(address_.ip(), port)) != 0) return nullptr;
  return std::make_unique<network::base::AsyncUDPSocket>(adapter);
}

void RelayServer::OnAllocation(network::base::AsyncPacketSocket* socket, const char* bytes,
                               size_t size, const SocketAddress& from, int*) {
  if (size < kRelayRequestSize || bytes[0] != 0) return;
  ++requests_;
  Allocation* allocation;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A repeated request from the same address gets the existing allocation, so its answer names
    // the same sockets. If either bind fails, the empty slot is erased and a later request starts
    // afresh.
    auto& slot = allocations_[from];
    if (!slot) {
      auto made = std::make_unique<Allocation>();
      made->server = this;
      made->data = Bind(0);
      made->relayed = Bind(0);
      if (!made->data || !made->relayed) {
        allocations_.erase(from);
        return;
      }
      made->data->SignalReadPacket.connect(made.get(), &Allocation::OnData);
      made->relayed->SignalReadPacket.connect(made.get(), &Allocation::OnRelayed);
      slot = std::move(made);
    }
    allocation = slot.get();
  }
  uint8_t answer[kRelayAnswerSize] = {};
  answer[0] = 1;
  // The 24-byte records occupy bytes 1 to 24 (data address) and 25 to 48 (relayed address).
  PutRelayRecord(answer + 1, allocation->data->GetLocalAddress());
  PutRelayRecord(answer + 25, allocation->relayed->GetLocalAddress());
  const int copies = duplicate_ ? 2 : 1;
  for (int i = 0; i < copies; ++i) socket->SendTo(answer, sizeof answer, from);
}

void RelayServer::SetLoss(double fraction, uint32_t seed) {
  std::lock_guard<std::mutex> hold(loss_lock_);
  loss_ = fraction;
  loss_draws_.seed(seed);
}

bool RelayServer::Carry() {
  ++relayed_;
  std::lock_guard<std::mutex> hold(loss_lock_);
  // With loss_ 0.25, a draw of 0.1 loses the datagram and 0.25 keeps it. At zero loss no draw is
  // consumed.
  if (loss_ <= 0 || std::uniform_real_distribution<double>(0, 1)(loss_draws_) >= loss_) return true;
  ++lost_;
  return false;
}

void RelayServer::Allocation::OnData(network::base::AsyncPacketSocket* socket, const char* bytes,
                                     size_t size, const SocketAddress& from, int*) {
  if (size < kRelayRecordSize) return;
  // Refreshed by keep-alives too, so replies follow the client if its source address changes.
  client_data = from;
  const SocketAddress peer = ReadRelayRecord(reinterpret_cast<const uint8_t*>(bytes));
  if (peer.ip() == 0 && peer.port() == 0) {
    ++server->keep_alives_;
    if (!server->silent_) socket->SendTo(bytes, kRelayRecordSize, from);
    return;
  }
  relayed->SendTo(bytes + kRelayRecordSize, size - kRelayRecordSize, peer);
}

void RelayServer::Allocation::OnRelayed(network::base::AsyncPacketSocket*, const char* bytes,
                                        size_t size, const SocketAddress& from, int*) {
  if (client_data.port() == 0) return;  // the client has not spoken yet
  if (!server->Carry()) return;
  // A 100-byte payload becomes 124 bytes, the sender's record first.
  std::string datagram(kRelayRecordSize + size, '\0');
  PutRelayRecord(reinterpret_cast<uint8_t*>(datagram.data()), from);
  std::memcpy(datagram.data() + kRelayRecordSize, bytes, size);
  data->SendTo(datagram.data(), datagram.size(), client_data);
}

}  // namespace quorvane::relay
