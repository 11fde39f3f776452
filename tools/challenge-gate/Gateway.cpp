#include "Gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace gate {

namespace {

// How long the listener rests when the process has no descriptor left: long
// enough not to burn a core, short enough that a freed descriptor is used soon.
constexpr std::chrono::milliseconds kDescriptorPause{100};
// Bytes read from one side before they are written to the other.
constexpr size_t kRelayChunk = 16384;
constexpr int kEventsPerWait = 256;

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

struct Gateway::Connection {
  Connections::iterator self;  // its place in connections_ or closed_
  int client = -1;
  int target = -1;
  enum class State { kChallenging, kConnecting, kRelaying } state = State::kChallenging;
  in_addr_t address = 0;
  bool unanswered = true;
  std::list<Connection*>::iterator deadline_entry;
  std::list<Connection*>::iterator address_entry;
  Clock::time_point deadline;
  Challenge challenge{};
  std::string answer;
  // Bytes waiting to be written to each side (the challenge too).
  std::string to_client, to_target;
  bool client_done = false, target_done = false;  // each side's sending half has ended
  bool client_shut = false, target_shut = false;  // that end was passed on
  bool closed = false;
  uint32_t client_interest = 0, target_interest = 0;
  Endpoint client_endpoint{this, false};
  Endpoint target_endpoint{this, true};
};

Gateway::Gateway(int listener, GateConfig config)
    : config_(std::move(config)), listener_(listener) {
  // A relayed connection holds two descriptors, an unanswered one one: the
  // unanswered never take more than half of what the process may open.
  unanswered_limit_ = std::max<size_t>(1, config_.max_unanswered);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    constexpr size_t kReserved = 16;  // listener, epoll, spare, standard streams
    const size_t room = files.rlim_cur > 2 * kReserved ? (files.rlim_cur - kReserved) / 2 : 1;
    unanswered_limit_ = std::min(unanswered_limit_, room);
  }
  config_.max_unanswered_per_address = std::max<size_t>(1, config_.max_unanswered_per_address);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;  // the listener
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
}

Gateway::~Gateway() {
  for (auto& connection : connections_) {
    if (connection->client >= 0) close(connection->client);
    if (connection->target >= 0) close(connection->target);
  }
  if (spare_fd_ >= 0) close(spare_fd_);
  if (epoll_ >= 0) close(epoll_);
  if (listener_ >= 0) close(listener_);
}

int Gateway::Run() {
  if (epoll_ < 0) return 1;
  epoll_event events[kEventsPerWait];
  for (;;) {
    const int n = epoll_wait(epoll_, events, kEventsPerWait, NextTimeoutMs());
    if (n < 0 && errno != EINTR) {
      std::perror("challenge-gate: epoll_wait");
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      auto* endpoint = static_cast<Endpoint*>(events[i].data.ptr);
      try {
        if (endpoint == nullptr) {
          AcceptAll();
        } else {
          OnEvent(endpoint, events[i].events);
        }
      } catch (const std::bad_alloc&) {
        // Out of memory: what needed it is refused, the rest goes on.
        if (endpoint == nullptr) {
          RefuseWaiting("out of memory");
        } else {
          std::fprintf(stderr, "challenge-gate: out of memory, closing a connection\n");
          Close(*endpoint->connection);
        }
      }
    }
    ExpireUnanswered();
    if (listener_resting_ && Clock::now() >= listener_wakes_) WakeListener();
    closed_.clear();
  }
}

int Gateway::NextTimeoutMs() const {
  Clock::time_point next = Clock::time_point::max();
  if (!unanswered_.empty()) next = unanswered_.front()->deadline;
  if (listener_resting_) next = std::min(next, listener_wakes_);
  if (next == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

void Gateway::AcceptAll() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Admit(fd, peer.sin_addr.s_addr);
      continue;
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        RefuseWaiting("out of descriptors");
        return;
      default:  // EAGAIN: nothing more waiting
        return;
    }
  }
}

void Gateway::RefuseWaiting(const char* why) {
  if (spare_fd_ >= 0) {
    close(spare_fd_);
    const int refused = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (refused >= 0) close(refused);
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  std::fprintf(stderr, "challenge-gate: %s, refusing connections for %lld ms\n", why,
               static_cast<long long>(kDescriptorPause.count()));
  RestListener(kDescriptorPause);
}

void Gateway::RestListener(std::chrono::milliseconds pause) {
  epoll_event event{};
  event.events = 0;
  event.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
  listener_resting_ = true;
  listener_wakes_ = Clock::now() + pause;
}

void Gateway::WakeListener() {
  if (spare_fd_ < 0) spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
  listener_resting_ = false;
}

void Gateway::Admit(int fd, in_addr_t address) {
  // Room for the newcomer: the oldest still unanswered goes, first of its
  // own address, then of all.
  const auto same = unanswered_per_address_.find(address);
  if (same != unanswered_per_address_.end() &&
      same->second.size() >= config_.max_unanswered_per_address) {
    Close(*same->second.front());
  }
  if (unanswered_.size() >= unanswered_limit_) Close(*unanswered_.front());
  // Everything the connection needs is allocated before it is entered
  // anywhere: a failure leaves nothing behind but the refused descriptor.
  Connections owned;
  std::list<Connection*> deadline_node, address_node;
  try {
    owned.push_back(std::make_unique<Connection>());
    Connection* made = owned.back().get();
    made->challenge = NewChallenge();
    made->to_client.assign(reinterpret_cast<const char*>(made->challenge.data()),
                           made->challenge.size());
    made->answer.reserve(AnswerSize(config_.mode));
    deadline_node.push_back(made);
    address_node.push_back(made);
    unanswered_per_address_[address];  // its list, if it has none yet
  } catch (const std::bad_alloc&) {
    close(fd);
    throw;  // the listener rests
  } catch (const std::exception& error) {
    close(fd);
    std::fprintf(stderr, "challenge-gate: no challenge to be had (%s), refused\n", error.what());
    return;
  }
  Connection& c = *owned.back();
  c.client = fd;
  c.address = address;
  c.deadline = Clock::now() + config_.answer_timeout;
  std::list<Connection*>& from_address = unanswered_per_address_[address];
  c.address_entry = address_node.begin();
  from_address.splice(from_address.end(), address_node);
  c.deadline_entry = deadline_node.begin();
  unanswered_.splice(unanswered_.end(), deadline_node);
  c.self = owned.begin();
  connections_.splice(connections_.end(), owned);
  NoDelay(fd);
  if (Flush(c, false)) Watch(c);
}

void Gateway::OnEvent(Endpoint* endpoint, uint32_t events) {
  Connection& c = *endpoint->connection;
  if (c.closed) return;
  if (endpoint->is_target && c.state == Connection::State::kConnecting) {
    OnTargetConnected(c);  // also tells a refused connect
    if (!c.closed) Watch(c);
    return;
  }
  if ((events & EPOLLERR) != 0) {  // a reset drops both sides
    Close(c);
    return;
  }
  const bool readable = (events & (EPOLLIN | EPOLLHUP)) != 0;
  const bool writable = (events & (EPOLLOUT | EPOLLHUP)) != 0;
  if (endpoint->is_target) {
    if (writable && !c.to_target.empty() && !Flush(c, true)) return;
    if (readable) Pump(c, true);
  } else {
    if (writable && !c.to_client.empty() && !Flush(c, false)) return;
    if (readable) {
      if (c.state == Connection::State::kChallenging) {
        ReadAnswer(c);
      } else if (c.state == Connection::State::kRelaying) {
        Pump(c, false);
      }
    }
  }
  if (c.closed) return;
  Watch(c);
  // A hung-up side that nothing more is wanted from would be reported again
  // and again: nothing can pass any more, so end the connection.
  const uint32_t interest = endpoint->is_target ? c.target_interest : c.client_interest;
  if ((events & EPOLLHUP) != 0 && (interest & ~kRegistered) == 0) Close(c);
}

void Gateway::ReadAnswer(Connection& c) {
  // Only the answer is read here: what follows it belongs to the target.
  const size_t size = AnswerSize(config_.mode);
  char buffer[64];
  const ssize_t n = recv(c.client, buffer, size - c.answer.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // A connection closed before it said anything (a port probe) is no event.
    if (!c.answer.empty()) std::fprintf(stderr, "challenge-gate: no answer, closing\n");
    Close(c);
    return;
  }
  c.answer.append(buffer, static_cast<size_t>(n));
  if (c.answer.size() < size) return;
  if (!AnswersEqual(c.answer, ExpectedAnswer(c.challenge, config_.key, config_.mode))) {
    std::fprintf(stderr, "challenge-gate: wrong answer, closing\n");
    Close(c);
    return;
  }
  LeaveUnanswered(c);
  ConnectTarget(c);
}

void Gateway::ConnectTarget(Connection& c) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(config_.target_port);
  if (inet_pton(AF_INET, config_.target_host.c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "challenge-gate: bad target address %s\n", config_.target_host.c_str());
    Close(c);
    return;
  }
  c.target = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.target < 0) {
    std::fprintf(stderr, "challenge-gate: no descriptor for the target, closing\n");
    Close(c);
    return;
  }
  c.state = Connection::State::kConnecting;
  const int rc = connect(c.target, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno != EINPROGRESS) {
    std::fprintf(stderr, "challenge-gate: target %s:%u refused\n", config_.target_host.c_str(),
                 config_.target_port);
    Close(c);
    return;
  }
  if (rc == 0) OnTargetConnected(c);
}

void Gateway::OnTargetConnected(Connection& c) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(c.target, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    std::fprintf(stderr, "challenge-gate: target %s:%u refused\n", config_.target_host.c_str(),
                 config_.target_port);
    Close(c);
    return;
  }
  NoDelay(c.target);
  c.state = Connection::State::kRelaying;
}

// Moves what one side sent to the other. A side that ends its sending half
// has that half ended towards the other side once everything is written, so
// TLS close-notify and stream ends pass; a reset drops both.
void Gateway::Pump(Connection& c, bool from_target) {
  const int from = from_target ? c.target : c.client;
  std::string& out = from_target ? c.to_client : c.to_target;
  bool& done = from_target ? c.target_done : c.client_done;
  if (done || !out.empty()) return;  // the other side has not taken the last bytes yet
  char buffer[kRelayChunk];
  const ssize_t n = recv(from, buffer, sizeof buffer, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Close(c);
    return;
  }
  if (n == 0) {
    done = true;
  } else {
    out.assign(buffer, static_cast<size_t>(n));
  }
  Flush(c, !from_target);
}

// Writes what waits for one side; false when the connection was closed.
bool Gateway::Flush(Connection& c, bool to_target) {
  const int fd = to_target ? c.target : c.client;
  std::string& out = to_target ? c.to_target : c.to_client;
  while (!out.empty()) {
    const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      Close(c);
      return false;
    }
    out.erase(0, static_cast<size_t>(n));
  }
  // Pass on the end of the other side's sending half once its bytes are out.
  const bool other_done = to_target ? c.client_done : c.target_done;
  bool& shut = to_target ? c.target_shut : c.client_shut;
  if (other_done && !shut && c.state == Connection::State::kRelaying) {
    shutdown(fd, SHUT_WR);
    shut = true;
  }
  if (c.client_shut && c.target_shut) {
    Close(c);
    return false;
  }
  return true;
}

// Asks epoll for what the connection can use next: output while bytes wait,
// input from a side only while the bytes it sent before have been passed on.
void Gateway::Watch(Connection& c) {
  uint32_t client = 0, target = 0;
  if (!c.to_client.empty()) client |= EPOLLOUT;
  switch (c.state) {
    case Connection::State::kChallenging:
      if (c.to_client.empty()) client |= EPOLLIN;
      break;
    case Connection::State::kConnecting:
      target |= EPOLLOUT;
      break;
    case Connection::State::kRelaying:
      if (!c.client_done && c.to_target.empty()) client |= EPOLLIN;
      if (!c.target_done && c.to_client.empty()) target |= EPOLLIN;
      if (!c.to_target.empty()) target |= EPOLLOUT;
      break;
  }
  SetInterest(c.client, &c.client_endpoint, client, c.client_interest);
  if (c.target >= 0) SetInterest(c.target, &c.target_endpoint, target, c.target_interest);
}

void Gateway::SetInterest(int fd, Endpoint* endpoint, uint32_t wanted, uint32_t& current) {
  // Registered once with a first (possibly empty) interest; changed when it changes.
  if ((current & kRegistered) != 0 && (current & ~kRegistered) == wanted) return;
  epoll_event event{};
  event.events = wanted;
  event.data.ptr = endpoint;
  epoll_ctl(epoll_, (current & kRegistered) != 0 ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
  current = wanted | kRegistered;
}

void Gateway::LeaveUnanswered(Connection& c) {
  if (!c.unanswered) return;
  c.unanswered = false;
  unanswered_.erase(c.deadline_entry);
  auto same = unanswered_per_address_.find(c.address);
  if (same != unanswered_per_address_.end()) {
    same->second.erase(c.address_entry);
    if (same->second.empty()) unanswered_per_address_.erase(same);
  }
}

void Gateway::Close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  LeaveUnanswered(c);
  // Closing a descriptor also takes it out of the epoll set.
  if (c.client >= 0) close(c.client);
  if (c.target >= 0) close(c.target);
  c.client = c.target = -1;
  closed_.splice(closed_.end(), connections_, c.self);
}

void Gateway::ExpireUnanswered() {
  const auto now = Clock::now();
  while (!unanswered_.empty() && unanswered_.front()->deadline <= now) {
    std::fprintf(stderr, "challenge-gate: no answer, closing\n");
    Close(*unanswered_.front());
  }
}

}  // namespace gate
