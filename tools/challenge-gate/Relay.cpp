#include "Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace gate {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes within `timeout`; false on close or time-out.
bool ReadExactly(int fd, std::string& out, size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  out.clear();
  while (out.size() < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[64];
    ssize_t n = recv(fd, buf, size - out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

int ConnectTarget(const GateConfig& config) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(config.target_port);
  if (inet_pton(AF_INET, config.target_host.c_str(), &addr.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Copies bytes both ways. A side that closes its sending half has that half
// closed towards the other side, so TLS close-notify and stream ends pass.
void Pump(int a, int b) {
  bool a_open = true, b_open = true;
  char buf[16384];
  while (a_open || b_open) {
    pollfd p[2] = {{a, static_cast<short>(a_open ? POLLIN : 0), 0},
                   {b, static_cast<short>(b_open ? POLLIN : 0), 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      int from = i == 0 ? a : b, to = i == 0 ? b : a;
      bool& open = i == 0 ? a_open : b_open;
      ssize_t n = recv(from, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) return;  // reset: drop both
        open = false;
        shutdown(to, SHUT_WR);
        continue;
      }
      if (!SendAll(to, buf, static_cast<size_t>(n))) return;
    }
  }
}

}  // namespace

void ServeClient(int client_fd, const GateConfig& config) {
  Fd client(client_fd);
  int one = 1;
  setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const Challenge challenge = NewChallenge();
  if (!SendAll(client.get(), reinterpret_cast<const char*>(challenge.data()), challenge.size())) {
    return;
  }
  std::string answer;
  if (!ReadExactly(client.get(), answer, AnswerSize(config.mode), config.answer_timeout)) {
    std::fprintf(stderr, "challenge-gate: no answer, closing\n");
    return;
  }
  if (!AnswersEqual(answer, ExpectedAnswer(challenge, config.key, config.mode))) {
    std::fprintf(stderr, "challenge-gate: wrong answer, closing\n");
    return;
  }
  Fd target(ConnectTarget(config));
  if (target.get() < 0) {
    std::fprintf(stderr, "challenge-gate: target %s:%u refused\n", config.target_host.c_str(),
                 config.target_port);
    return;
  }
  Pump(client.get(), target.get());
}

}  // namespace gate
