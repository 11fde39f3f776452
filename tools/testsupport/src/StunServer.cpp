/*
 * Runs coturn on a loopback UDP port and lets the constructor return only once the server answers
 * STUN. StartServer settles the port and waits until the process holds it; Answers then probes it
 * with binding requests, as a bound socket may not be served yet. The server's output goes to
 * files in dir_, and their text ends up in the exception when the start fails.
 */
#include "testsupport/StunServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "testsupport/ServerStart.h"

namespace testsupport {
namespace {

constexpr int kAsks = 300;  // 60 s in all: a bound on a hang
constexpr int kAnswerWaitMs = 200;

// Whether a binding request to 127.0.0.1:port is answered within the wait.
bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // Binding request, length 0, transaction id 1, 2, 3, ...
  unsigned char request[20] = {0x00, 0x01, 0x00, 0x00};
  // Bytes 4 to 19 become 1 to 16. Bytes 4 to 7 are thus not the magic cookie of newer STUN, and
  // the request has the older form with a 16-byte transaction id.
  for (int i = 4; i < 20; ++i) request[i] = static_cast<unsigned char>(i - 3);
  sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  pollfd wait{fd, POLLIN, 0};
  unsigned char answer[512];
  // A STUN header alone is 20 bytes, and type 0x0101 is a binding success; an error response does
  // not count as an answer.
  const bool answered = poll(&wait, 1, kAnswerWaitMs) == 1 &&
                        recv(fd, answer, sizeof(answer), 0) >= 20 && answer[0] == 0x01 &&
                        answer[1] == 0x01;
  close(fd);
  return answered;
}

}  // namespace

StunServer::StunServer() {
  ProcessGuard::Options options;
  options.working_dir = dir_.path();
  options.stdout_file = dir_.path() / "turnserver.log";
  options.stderr_file = dir_.path() / "turnserver.err";
  StartedServer started = StartServer(
      {.name = "turnserver", .kind = PortKind::kUdp, .describe = [this] { return Log(); }},
      [&](uint16_t port) {
        return ProcessGuard({"turnserver", "-n", "-S", "-L", "127.0.0.1", "--listening-port",
                             std::to_string(port), "--no-tls", "--no-dtls", "--no-cli",
                             "--log-file", "stdout", "--pidfile",
                             (dir_.path() / "turnserver.pid").string()},
                            options);
      });
  port_ = started.port;
  process_ = std::make_unique<ProcessGuard>(std::move(started.process));
  // The port is the server's own; its threads may still be starting.
  for (int ask = 0; ask < kAsks; ++ask) {
    // An ask without a reply waits out kAnswerWaitMs in poll, so the loop needs no sleep.
    if (Answers(port_)) return;
    if (!process_->running()) break;
  }
  throw std::runtime_error("coturn does not answer; its log:\n" + Log());
}

StunServer::~StunServer() = default;

// A file that does not exist yet reads as empty text, so this also works after a launch that wrote
// nothing.
std::string StunServer::Log() const {
  std::ifstream log(dir_.path() / "turnserver.log"), err(dir_.path() / "turnserver.err");
  return std::string(std::istreambuf_iterator<char>(log), {}) +
         std::string(std::istreambuf_iterator<char>(err), {});
}

}  // namespace testsupport
