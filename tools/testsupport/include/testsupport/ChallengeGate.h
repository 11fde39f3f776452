// The connection-challenge gateway (tools/challenge-gate) started as a child
// process in front of a TCP server, for tests:
//
//   testsupport::ChallengeGate gate(server.c2s_port());   // key: the default
//   connect to 127.0.0.1:gate.port(): 26-byte challenge, answer, then XMPP.
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/Process.h"

namespace testsupport {

class ChallengeGate {
 public:
  // mode "base64": the answer is the Base64 text of the HMAC (XMPP);
  // mode "raw": the answer is the 20 raw HMAC bytes (file, avatar, hall).
  // listen_port 0 picks a free port.
  ChallengeGate(uint16_t target_port, std::string key = DefaultKey(),
                std::string mode = "base64", uint16_t listen_port = 0);
  ~ChallengeGate();

  uint16_t port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  const std::string& key() const { return key_; }
  // The connection key the client and the servers share by default.
  static std::string DefaultKey();

 private:
  std::string key_;
  uint16_t port_ = 0;
  ProcessGuard process_;
};

// Path of a built tool program (challenge-gate, controlservice, ...), taken
// from the build tree.
std::string ToolPath(const std::string& name);

}  // namespace testsupport
