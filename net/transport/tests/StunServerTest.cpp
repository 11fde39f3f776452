// The STUN codec against a real STUN server: coturn in STUN-only mode on
// 127.0.0.1, started and stopped by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/transport/StunClient.h"
#include "testsupport/StunServer.h"

namespace network::transport {
namespace {

// Sends a STUN Binding request from a real loopback socket to a running coturn and checks that the
// codec reads back the sender's own address. UdpSocket wraps one datagram socket: it binds and
// learns its port on construction, carries raw bytes, and closes on destruction. The test encodes
// one request, repeats it until something comes back, then compares the parsed reply with the
// request's id and the socket's port.
class UdpSocket {
 public:
  UdpSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so the kernel picks a free port; getsockname below reads it back for
    // port().
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &size);
  }
  ~UdpSocket() { close(fd_); }
  void SendTo(const std::vector<uint8_t>& bytes, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // One datagram, waiting at most `ms`; empty on time-out.
  std::vector<uint8_t> Receive(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> bytes(2048);
    const ssize_t n = recv(fd_, bytes.data(), bytes.size(), 0);
    // A failed or empty recv yields an empty vector, the same result as a time-out.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  uint16_t port() const { return ntohs(local_.sin_port); }

 private:
  int fd_;
  sockaddr_in local_{};
};

TEST(StunServer, CoturnAnswersTheBindingRequestWithOurOwnAddress) {
  testsupport::StunServer server;
  UdpSocket socket;
  const StunMessage request = StunClient::MakeBindingRequest();
  std::vector<uint8_t> bytes;
  ASSERT_EQ(StunClient::EncodeMessage(request, &bytes, ""), 28u);
  // A datagram may be lost on a loaded machine: ask a few times.
  std::vector<uint8_t> answer;
  // At most 30 waits of 2 s, one minute in all. Each attempt sends the same bytes, so a late
  // answer to an earlier one still carries the expected id.
  for (int attempt = 0; attempt < 30 && answer.empty(); ++attempt) {
    socket.SendTo(bytes, server.port());
    answer = socket.Receive(2000);
  }
  ASSERT_FALSE(answer.empty()) << server.Log();
  StunMessage parsed;
  std::string diagnostic;
  ASSERT_TRUE(StunClient::ParseMessage(answer.data(), answer.size(), &parsed, &diagnostic))
      << diagnostic;
  EXPECT_EQ(parsed.type, 0x0101);
  EXPECT_EQ(parsed.id, request.id);
  ASSERT_TRUE(parsed.mapped_address.present);
  // The loopback address as one number, with 127 in the highest byte.
  EXPECT_EQ(parsed.mapped_address.ipv4, 0x7F000001u);
  EXPECT_EQ(parsed.mapped_address.port, socket.port());
  EXPECT_TRUE(parsed.server_name.present) << "coturn names itself";
}

}  // namespace
}  // namespace network::transport
