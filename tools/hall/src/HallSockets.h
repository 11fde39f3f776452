// What the hall stand-in's servers share: sockets bound to a free loopback
// port, discovery answers held back by a server's answer delay, and the
// passes the meeting service admitted members with.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hall::detail {

// A socket of `type` (SOCK_DGRAM or SOCK_STREAM, listening) on 127.0.0.1 and
// a free port, written to *port; throws std::runtime_error on failure.
int BoundSocket(int type, uint16_t* port);

// Answers due later, sent from one UDP socket. Not locked: its owner's lock
// guards it.
class DelayedAnswers {
 public:
  // Sends `frame` to `to` now when `delay_ms` is 0, else once it is due.
  void Add(int fd, int delay_ms, const sockaddr_in& to, std::string frame);
  // Sends every answer that is due.
  void SendDue(int fd);
  // Lowers *timeout_ms (-1: none yet) to the time until the next answer.
  void LowerTimeout(int* timeout_ms) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    sockaddr_in to;
    std::string frame;
  };
  std::vector<Pending> pending_;
};

// The pass each member of a hall session logs in with, as the meeting
// service announced it when the member joined. A member nobody announced
// logs in with the hall's own password. Not locked: its owner's lock guards
// it.
class Admissions {
 public:
  void Admit(uint32_t session, uint16_t channel, std::string pass) {
    passes_[{session, channel}] = std::move(pass);
  }
  bool Accepts(uint32_t session, uint16_t channel, const std::string& pass,
               const std::string& hall_password) const {
    const auto found = passes_.find({session, channel});
    return pass == (found != passes_.end() ? found->second : hall_password);
  }

 private:
  std::map<std::pair<uint32_t, uint16_t>, std::string> passes_;
};

}  // namespace hall::detail
