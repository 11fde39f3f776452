/*
 * Runs the challenge-gate tool as a child process that listens on one port and is given a target
 * port on 127.0.0.1. StartServer settles the listening port, and the object then keeps that port
 * and the process.
 */
#include "testsupport/ChallengeGate.h"

#include <stdexcept>

#include "testsupport/ServerStart.h"

namespace testsupport {

std::string ChallengeGate::DefaultKey() { return "quorvane-dev-key-000"; }

// Each tool has a folder of its own name, so the name appears twice in the path.
std::string ToolPath(const std::string& name) {
  return std::string(QUORVANE_TOOLS_BINARY_DIR) + "/" + name + "/" + name;
}

ChallengeGate::ChallengeGate(uint16_t target_port, std::string key, std::string mode,
                             uint16_t listen_port)
    : key_(std::move(key)) {
  ProcessGuard::Options opts;
  // The key travels in the environment, not on the command line, where any
  // user could read it.
  opts.extra_env["QUORVANE_CONNECTION_KEY"] = key_;
  // The lambda may run several times, each with a fresh port when listen_port is 0, so it must
  // leave its captures intact.
  StartedServer gate = StartServer(
      {.name = "challenge-gate", .port = listen_port}, [&](uint16_t port) {
        return ProcessGuard({ToolPath("challenge-gate"), "--listen", std::to_string(port),
                             "--target", "127.0.0.1:" + std::to_string(target_port), "--mode",
                             mode},
                            opts);
      });
  port_ = gate.port;
  process_ = std::move(gate.process);
}

ChallengeGate::~ChallengeGate() = default;

}  // namespace testsupport
