/*
 * Opens loopback sockets for the hall's servers and holds back UDP answers until their time has
 * come. A serving loop can shorten its poll timeout with LowerTimeout, wait, and then call SendDue
 * with the same socket it gave Add. Each Pending keeps its own copy of the address and the frame.
 */
#include "HallSockets.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace hall::detail {

int BoundSocket(int type, uint16_t* port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("hall: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
    ::close(fd);
    throw std::runtime_error("hall: cannot bind a socket");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void DelayedAnswers::Add(int fd, int delay_ms, const sockaddr_in& to, std::string frame) {
  if (delay_ms <= 0) {
    ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return;
  }
  pending_.push_back({Clock::now() + std::chrono::milliseconds(delay_ms), to, std::move(frame)});
}

void DelayedAnswers::SendDue(int fd) {
  const auto now = Clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Entries stand in order of arrival, not of due time, so a later one may be due first and the
    // scan goes on.
    if (it->due > now) {
      ++it;
      continue;
    }
    ::sendto(fd, it->frame.data(), it->frame.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
             sizeof it->to);
    it = pending_.erase(it);
  }
}

void DelayedAnswers::LowerTimeout(int* timeout_ms) const {
  const auto now = Clock::now();
  for (const Pending& answer : pending_) {
    // The cast drops the fraction, so 1 ms is added to avoid waking early: 2.7 ms left gives 3,
    // and 5 ms overdue gives 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(answer.due - now);
    const int ms = std::max<int>(0, static_cast<int>(wait.count()) + 1);
    *timeout_ms = *timeout_ms < 0 ? ms : std::min(*timeout_ms, ms);
  }
}

}  // namespace hall::detail
