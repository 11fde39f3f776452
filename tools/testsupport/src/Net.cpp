#include "testsupport/Net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

bool BindTo(int fd, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// A socket of `type` bound to a free port of 127.0.0.1, and that port. Ports
// are taken below the kernel's ephemeral range (32768 and up) when one is
// free there, so that no outgoing connection can take a server's port while
// the server restarts on it; the kernel's choice is the fallback.
int BindFreePort(int type, uint16_t* port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> below_ephemeral(20000, 32767);
  bool bound = false;
  for (int i = 0; i < 32 && !bound; ++i)
    bound = BindTo(fd, static_cast<uint16_t>(below_ephemeral(random)));
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if ((!bound && !BindTo(fd, 0)) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind to a free port failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

uint16_t FreePort(int type) {
  uint16_t port = 0;
  close(BindFreePort(type, &port));
  return port;
}

}  // namespace

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

// Without SO_REUSEADDR on this socket no other socket can bind the port, and
// a bound socket that does not listen answers a connection with a reset.
RefusingTcpPort::RefusingTcpPort() { fd_ = BindFreePort(SOCK_STREAM, &port_); }

RefusingTcpPort::~RefusingTcpPort() { close(fd_); }

bool WaitForTcpListener(uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A listener has no readiness event a client can subscribe to: retry.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace testsupport
