// A server program started as a child on 127.0.0.1 and a port that child is
// seen to hold, for tests:
//
//   testsupport::StartedServer lighttpd = testsupport::StartServer(
//       {.name = "lighttpd"}, [&](uint16_t port) { return ProcessGuard({...}); });
//   connect to 127.0.0.1:lighttpd.port
//
// A port picked as free can be taken by another program before the child
// binds it; the child then cannot listen (it ends, or runs beside another
// program's listener). A port picked here is then replaced by a fresh one and
// the child started again; a port the caller fixed makes the start fail.
// The server counts as started only once a socket of the child itself holds
// the port, so a test never talks to another program's listener by mistake.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "testsupport/Process.h"

namespace testsupport {

enum class PortKind {
  kTcp,  // the child listens on the port
  kUdp,  // the child has a socket bound to the port
};

struct ServerStartOptions {
  std::string name = {};  // in error messages
  PortKind kind = PortKind::kTcp;
  // 0: a port picked by `pick_port` (FreeTcpPort or FreeUdpPort when empty),
  // picked again when it turns out taken.
  uint16_t port = 0;
  std::function<uint16_t()> pick_port = {};
  int attempts = 8;  // starts on picked ports before giving up
  // Bounds a hang of each start only.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Text added to an error, such as the server's log; may be empty.
  std::function<std::string()> describe = {};
};

struct StartedServer {
  ProcessGuard process;
  uint16_t port = 0;
};

// Calls `launch(port)` to start the child and waits until it holds the port.
// Throws std::runtime_error when it does not (it ended, the port is someone
// else's and cannot be replaced, or the time-out passed); the child is
// stopped then.
StartedServer StartServer(const ServerStartOptions& options,
                          const std::function<ProcessGuard(uint16_t port)>& launch);

// True when a socket of process `pid` listens on (TCP) or is bound to (UDP)
// `port`, on any local address.
bool ProcessHoldsPort(pid_t pid, PortKind kind, uint16_t port);

}  // namespace testsupport
