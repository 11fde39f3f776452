// A text control socket for the conference hall stand-in, so that scripts
// and a person can drive a running hall: one command per line on a TCP
// connection to 127.0.0.1, one answer line per command ("ok ..." or
// "error ..."). "help" lists the commands.
//
// Threads: one thread of its own serves the listening socket and every
// control connection; the halls it drives must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "hall/ConferenceHall.h"
#include "hall/DataHall.h"
#include "hall/WakePipe.h"

namespace hall {

class ControlServer {
 public:
  // Any of the halls may be null (its commands then answer an error).
  ControlServer(ConferenceHall* media, DataHall* chat, DataHall* whiteboard);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  uint16_t port() const { return port_; }

  // Runs one command line; the answer line without its line end.
  std::string Execute(const std::string& line);

 private:
  void Serve();

  ConferenceHall* const media_;
  DataHall* const chat_;
  DataHall* const whiteboard_;
  int listen_fd_ = -1;
  WakePipe wake_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace hall
