// Loopback helpers for tests: free ports and waiting for a listener.
#pragma once

#include <chrono>
#include <cstdint>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free when asked (bound and released).
uint16_t FreeTcpPort();
// A UDP port on 127.0.0.1 that was free when asked.
uint16_t FreeUdpPort();
// Polls until a TCP connect to 127.0.0.1:port succeeds; false on time-out.
bool WaitForTcpListener(uint16_t port, std::chrono::milliseconds timeout);

}  // namespace testsupport
