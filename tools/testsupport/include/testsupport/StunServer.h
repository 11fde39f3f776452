// A real STUN server for tests: coturn in STUN-only mode on 127.0.0.1 and a
// free port, started by the constructor, which returns once it answers a
// binding request, and stopped with the object.
//
//   testsupport::StunServer stun;
//   send binding requests to 127.0.0.1:stun.port()
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class StunServer {
 public:
  // Throws std::runtime_error (with the server's log) when no start of the
  // server answers.
  StunServer();
  ~StunServer();

  uint16_t port() const { return port_; }
  // What the server wrote so far.
  std::string Log() const;

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<ProcessGuard> process_;
};

}  // namespace testsupport
