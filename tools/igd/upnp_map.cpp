// upnp-map: asks the machine's home gateway for a port mapping the way a
// UPnP port does, for the tests that run it beside a real gateway (in a
// network namespace of their own).
//
//   upnp-map <local ip:port>
//
// Binds a UDP socket there, lets a UPnP port map it and prints, one per
// line: "result <code>", "candidate <ip:port>", "mapped-for <internal
// client>" (what the gateway reports for the mapping), then, once the port
// is gone, "after-removal <code>" (the gateway's answer to a look-up of the
// removed mapping). Exit status 0 when the mapping was made.
#include <apr_general.h>
#include <apr_pools.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"
#include "net/transport/UpnpPort.h"

namespace {

using network::transport::CUPnpAsynThreadsResult;

struct Outcome : qvsigslot::has_slots<> {
  void OnResult(const CUPnpAsynThreadsResult& r) {
    std::lock_guard<std::mutex> hold(lock);
    result = r;
    done = true;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  CUPnpAsynThreadsResult result;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: upnp-map <local ip:port>\n");
    return 2;
  }
  network::base::SocketAddress local;
  if (!local.FromString(argv[1])) {
    std::fprintf(stderr, "upnp-map: bad address\n");
    return 2;
  }
  apr_initialize();
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  int status = 1;
  {
    network::base::MessageThreadPool threads(1, pool);
    threads.Start();
    network::base::APRSocketServer sockets(pool, &threads);
    network::base::SystemClock clock;
    auto* adapter = sockets.CreateUdpSocket();
    if (!adapter || adapter->Bind(local) != 0) {
      std::fprintf(stderr, "upnp-map: cannot bind %s\n", local.ToString().c_str());
      return 1;
    }
    auto port = std::make_unique<network::transport::UPNPPort>(
        std::make_unique<network::base::AsyncUDPSocket>(adapter), &clock,
        network::transport::UpnpSettings{});
    Outcome outcome;
    port->SignalMappingResult.connect(&outcome, &Outcome::OnResult);
    port->PrepareAddress();
    {
      std::unique_lock<std::mutex> hold(outcome.lock);
      outcome.changed.wait_for(hold, std::chrono::seconds(60), [&] { return outcome.done; });
    }
    const CUPnpAsynThreadsResult& r = outcome.result;
    std::printf("result %d\n", r.result);
    const network::transport::Candidate candidate = port->candidate();
    std::printf("candidate %s\n", candidate.address.ToString().c_str());
    std::string client;
    port->client()->GetSpecificPortMappingEntry(r.request.external_port, "UDP", &client);
    std::printf("mapped-for %s\n", client.c_str());
    port.reset();  // removes the mapping
    network::transport::UPnPClient checker;
    std::string after;
    const int32_t looked_up = checker.FindGateway() ? checker.GetSpecificPortMappingEntry(
                                                          r.request.external_port, "UDP", &after)
                                                    : network::transport::kUpnpNoGateway;
    std::printf("after-removal %d %d\n", looked_up, checker.gateway_error());
    std::fflush(stdout);
    status = r.result == 0 ? 0 : 1;
  }
  apr_pool_destroy(pool);
  apr_terminate();
  return status;
}
