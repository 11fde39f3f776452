/*
 * Learns the port's public address from a STUN server and publishes it as a candidate.
 * PrepareAddress posts a message that OnMessage turns into a binding request, and the requests
 * repeat until an answer arrives or kMaxRequests is reached. OnReadPacket hands the server's
 * packets to OnServerAnswer and the rest to Port::Dispatch. requests_ and resolved_ hold the
 * progress, guarded by lock_.
 */
#include "net/transport/StunPort.h"

#include <vector>

#include "net/transport/Connection.h"
#include "net/transport/StunClient.h"

namespace network::transport {

using network::base::SocketAddress;

StunPort::StunPort(std::unique_ptr<network::base::AsyncPacketSocket> socket,
                   const SocketAddress& stun_server, Scheduler* scheduler,
                   MappedAddressSink on_mapped)
    : Port(kPortStun, std::move(socket), scheduler->clock()),
      stun_server_(stun_server),
      scheduler_(scheduler),
      on_mapped_(std::move(on_mapped)) {
  SetCandidate({SocketAddress(), kProtocolUdp, kPortStun});
}

StunPort::~StunPort() {
  // Done here rather than left to the base class, because OnReadPacket and OnMessage resolve to
  // this class only until its destructor ends.
  StopReading();
  scheduler_->ClearAll(this);
  Shutdown(network::base::kHandlerShutdownWaitMs);
}

int StunPort::requests_sent() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void StunPort::PrepareAddress() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    requests_ = 0;
    resolved_ = false;
  }
  // A request round still pending would double the rate.
  scheduler_->Clear(this, kMsgBindingRequest);
  scheduler_->Post(this, kMsgBindingRequest, 0);
}

void StunPort::OnMessage(network::base::Message* msg) {
  if (msg->message_id == kMsgBindingRequest) SendBindingRequest();
}

void StunPort::SendBindingRequest() {
  bool again = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (resolved_ || requests_ >= kMaxRequests) return;
    // With kMaxRequests at 3, sends 1 and 2 schedule a follow-up and send 3 does not.
    again = ++requests_ < kMaxRequests;
  }
  std::vector<uint8_t> bytes;
  StunClient::EncodeMessage(StunClient::MakeBindingRequest(), &bytes, "");
  SendFromSocket(bytes.data(), bytes.size(), stun_server_);
  if (again) scheduler_->Post(this, kMsgBindingRequest, kRequestGapMs);
}

void StunPort::OnReadPacket(network::base::AsyncPacketSocket*, const char* data, size_t size,
                            const SocketAddress& from, int* pointer) {
  if (from == stun_server_) {
    OnServerAnswer(data, size);
    return;
  }
  Port::Dispatch(data, size, from, pointer);
}

void StunPort::OnServerAnswer(const char* data, size_t size) {
  StunMessage answer;
  if (!StunClient::ParseMessage(reinterpret_cast<const uint8_t*>(data), size, &answer)) return;
  // Our requests all carry 1 in the first id byte.
  if (answer.id[0] != 1) return;
  // An answer without a mapped address gives an empty candidate, yet it still ends the requests.
  const SocketAddress mapped =
      answer.mapped_address.present
          ? SocketAddress(answer.mapped_address.ipv4, answer.mapped_address.port)
          : SocketAddress();
  const Candidate candidate{mapped, kProtocolUdp, kPortStun};
  SetCandidate(candidate);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set before the Clear below, so a round already running that posts itself once more stops at
    // the resolved_ check.
    resolved_ = true;
  }
  scheduler_->Clear(this, kMsgBindingRequest);
  // lock_ is free again here, so a callback may call requests_sent() without deadlock.
  if (on_mapped_) on_mapped_(socket()->GetLocalAddress().ip(), mapped.ip());
  SignalCandidateReady(this, candidate);
}

bool StunPort::Serves(const Candidate& remote) const {
  return remote.protocol == kProtocolUdp &&
         (remote.kind == kPortStun || remote.kind == kPortUpnp || remote.kind == kPortRelay);
}

Connection* StunPort::MakeConnection(const Candidate& remote) {
  return new UDPConnection(this, remote, clock());
}

}  // namespace network::transport
