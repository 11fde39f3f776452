// The stack's time server: chrony answering SNTP on 127.0.0.1 and a free UDP
// port, serving its own clock (it never sets the machine's), optionally
// shifted ahead through libfaketime so that a client's clock correction can
// be seen. Started by the constructor, which returns once it answers a
// request, and stopped with the object.
//
//   devserver::TimeServer time(7200);   // two hours ahead
//   clients ask 127.0.0.1:time.port()
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace devserver {

class TimeServer {
 public:
  // Throws std::runtime_error (with chrony's log) when it does not answer.
  explicit TimeServer(int64_t ahead_seconds = 0);
  ~TimeServer();
  TimeServer(const TimeServer&) = delete;
  TimeServer& operator=(const TimeServer&) = delete;

  uint16_t port() const { return port_; }
  int64_t ahead_seconds() const { return ahead_seconds_; }
  std::string Log() const;

 private:
  testsupport::TempDir dir_{"quorvane-chrony"};
  int64_t ahead_seconds_ = 0;
  uint16_t port_ = 0;
  std::unique_ptr<testsupport::ProcessGuard> process_;
};

}  // namespace devserver
