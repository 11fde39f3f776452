// One exchange with the control service: a short XML request over its own
// TCP connection, the answer read until the service closes the connection,
// and the XMPP server's address taken from it.
#pragma once

#include <mutex>
#include <string>
#include "os/Sync.h"

namespace im {

class ControlServiceQuery {
 public:
  // Answers larger than this are refused (-21): the service's answer is a
  // few hundred bytes.
  static constexpr size_t kMaxAnswerBytes = 64 * 1024;

  // Result codes beyond the exchange's own: the request could not be sent,
  // the answer was too large.
  static constexpr int kSendFailed = -20;
  static constexpr int kAnswerTooLarge = -21;

  ControlServiceQuery() = default;
  ControlServiceQuery(const ControlServiceQuery&) = delete;
  ControlServiceQuery& operator=(const ControlServiceQuery&) = delete;

  // Caller's thread, one query at a time. The whole exchange ends after
  // `timeoutMs`. 0 when the exchange took place (`ip` and `port` set only
  // from valid nodes of the answer), else a negative code.
  int Query(const std::string& host, int port, std::string& ip, int& serverPort, int timeoutMs);
  // Any thread: a running query fails at once; no effect between queries.
  void Cancel();

  // The request bytes.
  static std::string RequestDocument();
  // Takes the address out of an answer; false when it is not a document.
  static bool ParseAnswer(const std::string& answer, std::string& ip, int& port);

 private:
  std::mutex query_mutex_;  // one query at a time
  os::PlainMutex fd_mutex_;
  int fd_ GUARDED_BY(fd_mutex_) = -1;  // the socket of the running query
};

}  // namespace im
