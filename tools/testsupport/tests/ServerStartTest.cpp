// Starting servers on ports picked as free: a port another program took
// between the pick and the server's bind is replaced, and a start is done
// only when the server itself holds its port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "testsupport/ChallengeGate.h"
#include "testsupport/Net.h"
#include "testsupport/RawXmpp.h"
#include "testsupport/ServerStart.h"

namespace testsupport {
namespace {

// A socket of another program on a free port of 127.0.0.1: bound only, or
// listening too (TCP).
class OtherHolder {
 public:
  OtherHolder(int type, bool listening) : fd_(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        (listening && listen(fd_, 8) != 0)) {
      throw std::runtime_error("cannot hold a port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~OtherHolder() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Python's own socket module as a small UDP server: binds the port it is
// given and waits.
ProcessGuard UdpServer(uint16_t port) {
  return ProcessGuard({"python3", "-c",
                       "import signal, socket, sys\n"
                       "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                       "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                       "signal.pause()\n",
                       std::to_string(port)});
}

ProcessGuard Gate(uint16_t port) {
  ProcessGuard::Options options;
  options.extra_env["QUORVANE_CONNECTION_KEY"] = ChallengeGate::DefaultKey();
  return ProcessGuard({ToolPath("challenge-gate"), "--listen", std::to_string(port), "--target",
                       "127.0.0.1:9", "--mode", "raw"},
                      options);
}

TEST(ServerStart, APickedPortTakenBeforeTheServerBindsItIsReplaced) {
  struct Case {
    const char* what;
    PortKind kind;
    bool listening;  // the other program's socket
  } cases[] = {
      {"a TCP listener", PortKind::kTcp, true},
      // The server's bind fails and it ends.
      {"a bound TCP socket", PortKind::kTcp, false},
      {"a bound UDP socket", PortKind::kUdp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool tcp = c.kind == PortKind::kTcp;
    OtherHolder other(tcp ? SOCK_STREAM : SOCK_DGRAM, c.listening);
    std::vector<uint16_t> picks = {other.port(), tcp ? FreeTcpPort() : FreeUdpPort()};
    std::vector<uint16_t> launched;
    StartedServer server = StartServer(
        {.name = "server", .kind = c.kind, .pick_port = [&] { return picks.at(launched.size()); }},
        [&](uint16_t port) {
          launched.push_back(port);
          return tcp ? Gate(port) : UdpServer(port);
        });
    EXPECT_EQ(launched, picks);
    EXPECT_EQ(server.port, picks[1]);
    EXPECT_TRUE(ProcessHoldsPort(server.process.pid(), c.kind, server.port));
    EXPECT_FALSE(ProcessHoldsPort(server.process.pid(), c.kind, other.port()));
    if (tcp) {
      // The gateway answers there, not the other program.
      RawConnection connection(server.port);
      EXPECT_EQ(connection.ReadExactly(26, std::chrono::seconds(60)).size(), 26u);
    }
  }
}

TEST(ServerStart, AFixedPortHeldByAnotherProgramFailsTheStart) {
  for (bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "listening" : "bound");
    OtherHolder other(SOCK_STREAM, listening);
    try {
      ChallengeGate gate(9, ChallengeGate::DefaultKey(), "base64", other.port());
      ADD_FAILURE() << "the gateway was taken for started on a port it does not hold";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("port " + std::to_string(other.port())),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(ServerStart, AServerThatEndsAtOnceIsRetriedThenReported) {
  int launches = 0;
  try {
    StartServer({.name = "false", .attempts = 3}, [&](uint16_t) {
      ++launches;
      return ProcessGuard({"false"});
    });
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("false ended before it held the port"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(launches, 3);
}

TEST(RefusingTcpPort, RefusesConnectionsAndCannotBeTakenMeanwhile) {
  RefusingTcpPort refusing;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(refusing.port());
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  EXPECT_NE(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  close(client);
  // A server binding the port, as servers do, with SO_REUSEADDR.
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  const int one = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  EXPECT_NE(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  close(server);
}

}  // namespace
}  // namespace testsupport
