// The gateway's server: one thread and one epoll loop serve every connection
// (challenge, answer check, connect to the target, relay both ways), so no
// connection costs a thread and nothing can fail to start one.
//
// Exhaustion: a spare descriptor is kept so that, when accept runs out of
// descriptors, the waiting connection can still be taken and closed instead
// of being retried at full speed; the listener then rests for a moment.
// Connections that have not answered yet are limited per client address and
// in all; when a limit is reached the oldest unanswered connection (of that
// address, or of all) is closed to make room for the new one, so idle
// connections cannot keep out a client that answers: its connection is the
// newest and answers long before it would be the oldest. The limit in all
// also keeps half the process's descriptors for relayed connections.
// Memory: when the process can allocate no more, the connection that needed
// it is refused (closed) and the listener rests as it does without
// descriptors; closing a connection allocates nothing.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "ChallengeAnswer.h"

namespace gate {

struct GateConfig {
  std::string key;
  AnswerMode mode = AnswerMode::kBase64;
  std::string target_host = "127.0.0.1";
  uint16_t target_port = 0;
  std::chrono::milliseconds answer_timeout{10000};
  // Connections still to answer, per client address (many clients may share
  // one address behind a NAT) and in all; beyond either the oldest of them
  // is closed.
  size_t max_unanswered_per_address = 256;
  size_t max_unanswered = 1024;
};

class Gateway {
 public:
  // `listener` is a bound, listening socket; the gateway owns it from now on.
  Gateway(int listener, GateConfig config);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Serves until the process ends; returns only when epoll itself fails.
  int Run();

 private:
  struct Connection;
  struct Endpoint {
    Connection* connection;
    bool is_target;
  };
  using Clock = std::chrono::steady_clock;
  // Marks an interest word whose descriptor is in the epoll set.
  static constexpr uint32_t kRegistered = 1u << 31;

  void AcceptAll();
  // Takes one waiting connection with the spare descriptor and closes it,
  // then rests the listener: it is not offered again at once.
  void RefuseWaiting(const char* why);
  void RestListener(std::chrono::milliseconds pause);
  void WakeListener();
  void Admit(int fd, in_addr_t address);
  void OnEvent(Endpoint* endpoint, uint32_t events);
  void ReadAnswer(Connection& c);
  void ConnectTarget(Connection& c);
  void OnTargetConnected(Connection& c);
  void Pump(Connection& c, bool from_target);
  bool Flush(Connection& c, bool to_target);
  void Watch(Connection& c);
  void SetInterest(int fd, Endpoint* endpoint, uint32_t wanted, uint32_t& current);
  void LeaveUnanswered(Connection& c);
  void Close(Connection& c);
  void ExpireUnanswered();
  int NextTimeoutMs() const;

  GateConfig config_;
  int listener_ = -1;
  int epoll_ = -1;
  int spare_fd_ = -1;  // given up to take a connection when descriptors run out
  bool listener_resting_ = false;
  Clock::time_point listener_wakes_{};
  // Every open connection; a closed one is moved (spliced, which allocates
  // nothing) to closed_ and freed after each batch of events, which may
  // still name it.
  using Connections = std::list<std::unique_ptr<Connection>>;
  Connections connections_;
  // Unanswered connections in the order of their deadlines (all get the same
  // answer time, so the order of arrival).
  std::list<Connection*> unanswered_;
  // The same per client address, oldest first.
  std::unordered_map<in_addr_t, std::list<Connection*>> unanswered_per_address_;
  // max_unanswered, or less when the process has fewer descriptors.
  size_t unanswered_limit_ = 0;
  Connections closed_;
};

}  // namespace gate
