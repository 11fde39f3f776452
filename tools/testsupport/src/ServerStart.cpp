#include "testsupport/ServerStart.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testsupport/Net.h"

namespace testsupport {
namespace {

constexpr const char* kTcpListen = "0A";  // TCP_LISTEN in /proc/net/tcp

// The inodes of the sockets on `port` that hold it: listening TCP sockets, or
// UDP sockets bound to it, over IPv4 and IPv6.
std::vector<std::string> SocketsOnPort(PortKind kind, uint16_t port) {
  std::vector<std::string> inodes;
  const bool tcp = kind == PortKind::kTcp;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  for (const char* table : tcp ? std::vector<const char*>{"/proc/net/tcp", "/proc/net/tcp6"}
                               : std::vector<const char*>{"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
      if (tcp && state != kTcpListen) continue;
      inodes.push_back(inode);
    }
  }
  return inodes;
}

// The socket inodes among the open descriptors of `pid`.
std::vector<std::string> SocketsOfProcess(pid_t pid) {
  std::vector<std::string> inodes;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (link_ec || target.rfind("socket:[", 0) != 0) continue;
    inodes.push_back(target.substr(8, target.size() - 9));
  }
  return inodes;
}

enum class Holder { kNobody, kChild, kOther };

Holder WhoHoldsPort(pid_t pid, PortKind kind, uint16_t port) {
  // The table first: a socket is among its owner's descriptors from its
  // creation on, before it can appear bound or listening there.
  const std::vector<std::string> on_port = SocketsOnPort(kind, port);
  if (on_port.empty()) return Holder::kNobody;
  const std::vector<std::string> own = SocketsOfProcess(pid);
  for (const std::string& inode : on_port) {
    if (std::find(own.begin(), own.end(), inode) != own.end()) return Holder::kChild;
  }
  return Holder::kOther;
}

enum class Outcome { kHolds, kPortTaken, kEnded, kTimedOut };

Outcome WaitUntilHeld(ProcessGuard& process, PortKind kind, uint16_t port,
                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t pid = process.pid();
    switch (pid > 0 ? WhoHoldsPort(pid, kind, port) : Holder::kNobody) {
      case Holder::kChild:
        return Outcome::kHolds;
      case Holder::kOther:
        return Outcome::kPortTaken;
      case Holder::kNobody:
        break;
    }
    if (!process.running()) return Outcome::kEnded;
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::kTimedOut;
    // Binding a port raises no event another process can wait for: looked
    // at again after a short, growing pause.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

bool ProcessHoldsPort(pid_t pid, PortKind kind, uint16_t port) {
  return WhoHoldsPort(pid, kind, port) == Holder::kChild;
}

StartedServer StartServer(const ServerStartOptions& options,
                          const std::function<ProcessGuard(uint16_t port)>& launch) {
  const bool fixed = options.port != 0;
  std::function<uint16_t()> pick = options.pick_port;
  if (!pick) pick = options.kind == PortKind::kTcp ? FreeTcpPort : FreeUdpPort;
  std::string failures;
  for (int attempt = 0; attempt < (fixed ? 1 : std::max(options.attempts, 1)); ++attempt) {
    StartedServer server;
    server.port = fixed ? options.port : pick();
    server.process = launch(server.port);
    const Outcome outcome =
        WaitUntilHeld(server.process, options.kind, server.port, options.timeout);
    if (outcome == Outcome::kHolds) return server;
    server.process.Stop();
    const std::string at = " on port " + std::to_string(server.port) + "\n";
    if (outcome == Outcome::kTimedOut) {
      // A server that hangs at start would hang again: no further try.
      failures += options.name + " did not hold the port in time" + at;
      break;
    }
    failures += outcome == Outcome::kPortTaken
                    ? "another program holds the port" + at
                    : options.name + " ended before it held the port" + at;
  }
  std::string message = options.name + " did not start:\n" + failures;
  if (options.describe) message += options.describe();
  throw std::runtime_error(message);
}

}  // namespace testsupport
