// impairment-relay: a user-space UDP forwarder between two peers that loses,
// delays, jitters and reorders datagrams (the kernel here has no netem).
//
//   impairment-relay <a-peer> <a-side> <b-side> <b-peer> [loss] [delay-ms]
//                    [jitter-ms] [reorder] [seed] [burst]
//
// Addresses are ip:port. Datagrams arriving on a-side (from A) leave b-side
// for b-peer; datagrams arriving on b-side leave a-side for a-peer. Each one
// is lost with an average probability `loss`, in bursts of `burst` datagrams
// on average (a Gilbert-Elliott channel per direction: a good state losing
// nothing and a bad one losing all; without `burst` each datagram is lost
// on its own),
// else delayed by delay-ms plus a uniform 0..jitter-ms, and with probability
// `reorder` held back by a further 5..20 ms, so that a datagram or two sent
// after it overtake it while it can still be played. Datagrams from other
// sources are dropped. A side given port 0 gets one from the kernel. Prints
// "ready <a-side port> <b-side port>" once both sides are bound; ends at the
// end of stdin or on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

bool ParseAddress(const std::string& text, sockaddr_in* out) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(std::stoi(text.substr(colon + 1))));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

bool Same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

int Bind(const sockaddr_in& at) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  int size = 1 << 22;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return fd;
}

unsigned BoundPort(int fd) {
  sockaddr_in at{};
  socklen_t size = sizeof at;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) return 0;
  return ntohs(at.sin_port);
}

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

struct Pending {
  uint64_t due_us;
  uint64_t order;
  int fd;
  sockaddr_in to;
  std::string bytes;
  bool operator>(const Pending& other) const {
    return due_us != other.due_us ? due_us > other.due_us : order > other.order;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: impairment-relay <a-peer> <a-side> <b-side> <b-peer> [loss] [delay-ms] "
                 "[jitter-ms] [reorder] [seed] [burst]\n");
    return 2;
  }
  sockaddr_in a_peer, a_side, b_side, b_peer;
  if (!ParseAddress(argv[1], &a_peer) || !ParseAddress(argv[2], &a_side) ||
      !ParseAddress(argv[3], &b_side) || !ParseAddress(argv[4], &b_peer)) {
    std::fprintf(stderr, "impairment-relay: bad address\n");
    return 2;
  }
  const double loss = argc > 5 ? std::stod(argv[5]) : 0.0;
  const uint64_t delay_us = argc > 6 ? std::stoull(argv[6]) * 1000 : 0;
  const uint64_t jitter_us = argc > 7 ? std::stoull(argv[7]) * 1000 : 0;
  const double reorder = argc > 8 ? std::stod(argv[8]) : 0.0;
  std::mt19937_64 random(argc > 9 ? std::stoull(argv[9]) : 1);
  const bool bursty = argc > 10;
  const double burst = bursty ? std::stod(argv[10]) : 1.0;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (loss < 0 || loss >= 1 || burst < 1) {
    std::fprintf(stderr, "impairment-relay: loss must be in [0, 1) and burst at least 1\n");
    return 2;
  }
  // Bad state: leaves after `burst` datagrams on average; good state: entered
  // often enough that the bad one holds `loss` of the time.
  const double leave_bad = 1.0 / burst;
  const double enter_bad = loss * leave_bad / (1.0 - loss);
  bool bad[2] = {false, false};

  const int a_fd = Bind(a_side), b_fd = Bind(b_side);
  if (a_fd < 0 || b_fd < 0) {
    std::fprintf(stderr, "impairment-relay: cannot bind\n");
    return 1;
  }
  std::printf("ready %u %u\n", BoundPort(a_fd), BoundPort(b_fd));
  std::fflush(stdout);

  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending;
  uint64_t order = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    int timeout_ms = -1;
    if (!pending.empty()) {
      const uint64_t now = NowUs();
      timeout_ms = pending.top().due_us <= now
                       ? 0
                       : static_cast<int>((pending.top().due_us - now + 999) / 1000);
    }
    pollfd fds[3] = {{a_fd, POLLIN, 0}, {b_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 3, timeout_ms) < 0) break;
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char ignored[256];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = recvfrom(fds[side].fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) continue;
      const sockaddr_in& expected = side == 0 ? a_peer : b_peer;
      if (!Same(from, expected)) continue;
      if (bursty) {
        bad[side] = chance(random) < (bad[side] ? 1.0 - leave_bad : enter_bad);
        if (bad[side]) continue;
      } else if (chance(random) < loss) {
        continue;
      }
      uint64_t wait = delay_us;
      if (jitter_us) wait += std::uniform_int_distribution<uint64_t>(0, jitter_us)(random);
      if (chance(random) < reorder)
        wait += std::uniform_int_distribution<uint64_t>(5000, 20000)(random);
      pending.push({NowUs() + wait, order++, side == 0 ? b_fd : a_fd, side == 0 ? b_peer : a_peer,
                    std::string(buffer.data(), static_cast<size_t>(n))});
    }
    const uint64_t now = NowUs();
    while (!pending.empty() && pending.top().due_us <= now) {
      const Pending& p = pending.top();
      sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
             sizeof p.to);
      pending.pop();
    }
  }
  close(a_fd);
  close(b_fd);
  return 0;
}
