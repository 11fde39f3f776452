// Kind 3: the public address the home gateway forwards to the port's
// socket. PrepareAddress starts one mapping task on the port's own thread
// ("UPNPPortMappingThread"); a mapped port announces the gateway's external
// address and port, a failed one the public address a STUN port learnt for
// the same local address (with the local port), or nothing, in which case
// the next PrepareAddress tries again.
//
// Threads: the mapping task runs on the port's thread and holds the client
// lock for its whole run; SignalMappingResult and then SignalCandidateReady
// fire there, without the port's locks held. Destruction cancels a running
// task and waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "net/transport/Port.h"
#include "net/transport/UpnpClient.h"

namespace network::transport {

class UPNPPort : public Port {
 public:
  static constexpr int kPingsAtCreation = 15;
  static constexpr int kResultDelayMs = 100;  // the gateway settles before the address is used
  // The public IPv4 a STUN port learnt for a local IPv4, or 0.
  using MappedAddressSource = std::function<uint32_t(uint32_t local_ip)>;

  UPNPPort(std::unique_ptr<network::base::AsyncPacketSocket> socket, network::base::Clock* clock,
           UpnpSettings settings, MappedAddressSource mapped_address = {});
  ~UPNPPort() override;

  void PrepareAddress() override;
  // Queues a mapping task; false when one is still running.
  bool StartMapping(const UpnpMappingRequest& request);
  bool mapping_in_progress();
  UPnPClient* client() { return client_.get(); }

  // The mapping thread: a task's result.
  qvsigslot::signal1<const CUPnpAsynThreadsResult&> SignalMappingResult;

 protected:
  bool Serves(const Candidate& remote) const override;
  int PingsAtCreation() const override { return kPingsAtCreation; }
  Connection* MakeConnection(const Candidate& remote) override;

 private:
  void MappingThread(UpnpMappingRequest request);
  void OnMappingResult(const CUPnpAsynThreadsResult& result);

  const MappedAddressSource mapped_address_;
  std::unique_ptr<UPnPClient> client_;
  std::mutex mapping_lock_;  // in_progress_, mapped_
  bool in_progress_ = false;
  bool mapped_ = false;
  std::mutex task_lock_;  // task_
  std::thread task_;
};

}  // namespace network::transport
