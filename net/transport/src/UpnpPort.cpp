#include "net/transport/UpnpPort.h"

#include <chrono>
#include <cstring>

#include "net/transport/Connection.h"
#include "os/Thread.h"

namespace network::transport {

using network::base::SocketAddress;

UPNPPort::UPNPPort(std::unique_ptr<network::base::AsyncPacketSocket> socket,
                   network::base::Clock* clock, UpnpSettings settings,
                   MappedAddressSource mapped_address)
    : Port(kPortUpnp, std::move(socket), clock),
      mapped_address_(std::move(mapped_address)),
      client_(std::make_unique<UPnPClient>(std::move(settings))) {
  SetCandidate({SocketAddress(), kProtocolUdp, kPortUpnp});
  SignalMappingResult.connect(this, &UPNPPort::OnMappingResult);
}

UPNPPort::~UPNPPort() {
  StopReading();
  SignalMappingResult.disconnect(this);
  client_->Cancel();
  {
    std::lock_guard<std::mutex> hold(task_lock_);
    if (task_.joinable()) task_.join();
  }
  bool mapped = false;
  {
    std::lock_guard<std::mutex> hold(mapping_lock_);
    mapped = mapped_;
  }
  if (!mapped) return;
  client_->Resume();
  // Remove what we mapped, without waiting for the gateway's answers. A
  // cancelled client only sends when the gateway is already known.
  std::unique_lock<std::recursive_mutex> client(client_->lock(), std::try_to_lock);
  if (!client.owns_lock()) return;
  client_->set_answer_timeout_ms(0);
  client_->RemoveCachedMappings();
}

bool UPNPPort::mapping_in_progress() {
  std::lock_guard<std::mutex> hold(mapping_lock_);
  return in_progress_;
}

void UPNPPort::PrepareAddress() {
  const Candidate known = candidate();
  if (known.address.ip() != 0 && known.address.port() != 0) {
    SignalCandidateReady(this, known);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mapping_lock_);
    if (in_progress_) return;
    in_progress_ = true;
  }
  const SocketAddress local = socket()->GetLocalAddress();
  UpnpMappingRequest request;
  request.internal_port = local.port();
  request.external_port = local.port();
  // The gateway forwards to this port's own network, not to whichever
  // adapter has the default route.
  if (local.ip() != 0) request.internal_client = local.IPAsString();
  // When the task cannot start nothing is reported and the port stays
  // marked as mapping.
  StartMapping(request);
}

bool UPNPPort::StartMapping(const UpnpMappingRequest& request) {
  std::lock_guard<std::mutex> hold(task_lock_);
  if (task_.joinable()) {
    // Asked from the task's own result: it cannot wait for itself.
    if (task_.get_id() == std::this_thread::get_id()) return false;
    // A task that has reported may still be leaving.
    task_.join();
  }
  task_ = std::thread(&UPNPPort::MappingThread, this, request);
  return true;
}

void UPNPPort::MappingThread(UpnpMappingRequest request) {
  os::SetCurrentThreadName("UPNPPortMappingThread");
  std::lock_guard<std::recursive_mutex> client(client_->lock());
  CUPnpAsynThreadsResult result;
  result.result = client_->MapPort(&request, false);
  if (result.result == kUpnpGatewayError) result.gateway_error = client_->gateway_error();
  result.request = request;
  const std::string external = client_->GetExternalIPAddress();
  if (external.size() < sizeof(result.external_address))
    std::memcpy(result.external_address, external.c_str(), external.size() + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(kResultDelayMs));
  SignalMappingResult(result);
}

void UPNPPort::OnMappingResult(const CUPnpAsynThreadsResult& result) {
  const SocketAddress local = socket()->GetLocalAddress();
  Candidate found{SocketAddress(), kProtocolUdp, kPortUpnp};
  if (result.result == kUpnpOk) {
    uint32_t ip = 0;
    SocketAddress::StringToIP(result.external_address, &ip);
    found.address = SocketAddress(ip, result.request.external_port);
    std::lock_guard<std::mutex> hold(mapping_lock_);
    mapped_ = true;  // the in-progress mark stays: the port is done
  } else {
    {
      std::lock_guard<std::mutex> hold(mapping_lock_);
      in_progress_ = false;
    }
    const uint32_t learnt = mapped_address_ ? mapped_address_(local.ip()) : 0;
    if (learnt == 0) return;
    found.address = SocketAddress(learnt, result.request.internal_port);
  }
  SetCandidate(found);
  SignalCandidateReady(this, found);
}

bool UPNPPort::Serves(const Candidate& remote) const {
  return remote.protocol == kProtocolUdp &&
         (remote.kind == kPortStun || remote.kind == kPortUpnp || remote.kind == kPortRelay);
}

Connection* UPNPPort::MakeConnection(const Candidate& remote) {
  return new UDPConnection(this, remote, clock());
}

}  // namespace network::transport
