// Loopback helpers for tests: free ports and waiting for a listener.
#pragma once

#include <chrono>
#include <cstdint>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free when asked (bound and released).
uint16_t FreeTcpPort();
// A UDP port on 127.0.0.1 that was free when asked.
uint16_t FreeUdpPort();
// A TCP port of 127.0.0.1 that refuses connections while the object lives:
// it stays bound, never listening, so no other program can take it (a port
// merely found free may meanwhile get a server of another test).
class RefusingTcpPort {
 public:
  RefusingTcpPort();
  ~RefusingTcpPort();
  RefusingTcpPort(const RefusingTcpPort&) = delete;
  RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Polls until a TCP connect to 127.0.0.1:port succeeds; false on time-out.
bool WaitForTcpListener(uint16_t port, std::chrono::milliseconds timeout);

}  // namespace testsupport
