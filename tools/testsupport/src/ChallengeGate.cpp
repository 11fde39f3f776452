#include "testsupport/ChallengeGate.h"

#include <stdexcept>

#include "testsupport/Net.h"

namespace testsupport {

std::string ChallengeGate::DefaultKey() { return "quorvane-dev-key-000"; }

std::string ToolPath(const std::string& name) {
  return std::string(QUORVANE_TOOLS_BINARY_DIR) + "/" + name + "/" + name;
}

ChallengeGate::ChallengeGate(uint16_t target_port, std::string key, std::string mode,
                             uint16_t listen_port)
    : key_(std::move(key)), port_(listen_port != 0 ? listen_port : FreeTcpPort()) {
  ProcessGuard::Options opts;
  // The key travels in the environment, not on the command line, where any
  // user could read it.
  opts.extra_env["QUORVANE_CONNECTION_KEY"] = key_;
  process_ = ProcessGuard({ToolPath("challenge-gate"), "--listen", std::to_string(port_),
                           "--target", "127.0.0.1:" + std::to_string(target_port), "--mode", mode},
                          opts);
  if (!WaitForTcpListener(port_, std::chrono::seconds(10))) {
    throw std::runtime_error("challenge-gate did not start on port " + std::to_string(port_));
  }
}

ChallengeGate::~ChallengeGate() = default;

}  // namespace testsupport
