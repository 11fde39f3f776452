#include "testsupport/RawXmpp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "crypto/ConnectionChallenge.h"

namespace testsupport {

RawConnection::RawConnection(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + " failed");
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

void RawConnection::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<size_t>(n);
  }
}

bool RawConnection::ReadMore(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  // A negative timeout would make poll wait without end, so an expired deadline is caught first.
  // Less than one millisecond left rounds down to 0 and counts as expired.
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[4096];
  ssize_t r = recv(fd_, buf, sizeof buf, 0);
  if (r <= 0) return false;
  pending_.append(buf, static_cast<size_t>(r));
  return true;
}

// On failure the bytes received so far stay in pending_, where a later call can still use them.
std::string RawConnection::ReadExactly(size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.size() < n) {
    if (!ReadMore(deadline)) return {};
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, n);
  return out;
}

void RawConnection::ShutdownSending() { shutdown(fd_, SHUT_WR); }

// Hands out the whole buffer, including what came after needle, so a later read does not see those
// bytes again.
std::string RawConnection::ReadUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.find(needle) == std::string::npos) {
    if (!ReadMore(deadline)) return {};
  }
  std::string out;
  out.swap(pending_);
  return out;
}

bool RawConnection::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[256];
    ssize_t r = recv(fd_, buf, sizeof buf, 0);
    if (r == 0) return true;
    // A peer that closes with unread data resets the connection, so a reset counts as closed too.
    if (r < 0) return errno == ECONNRESET;
  }
}

std::string AnswerChallenge(const std::string& challenge, const std::string& key) {
  return crypto::ChallengeAnswerBase64(key, challenge);
}

}  // namespace testsupport
