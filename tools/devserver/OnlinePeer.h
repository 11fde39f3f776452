// A demo account kept logged in by the stack itself (a client-driver
// process), so that a newcomer's contacts are online. Its session has a
// negative priority: calls and messages to the account's bare address go to
// the person's own programs when he logs in, never to this peer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/Process.h"

namespace devserver {

class OnlinePeer {
 public:
  struct Login {
    uint16_t gate_port = 0;
    std::string domain;
    std::filesystem::path ca_file;
    std::string user;
    std::string digest;
    std::filesystem::path data_dir;  // the library's folders
  };
  // Starts the driver and logs in; throws std::runtime_error naming the
  // driver's answer when it cannot.
  explicit OnlinePeer(const Login& login);
  // Ends the driver at once (it keeps nothing).
  ~OnlinePeer();
  OnlinePeer(const OnlinePeer&) = delete;
  OnlinePeer& operator=(const OnlinePeer&) = delete;

 private:
  // Stops the driver and the reader; once or more.
  void Shutdown();

  int to_driver_ = -1;
  int from_driver_ = -1;
  testsupport::ProcessGuard process_;
  // Reads the driver's lines for its whole life, so its events never fill
  // the pipe.
  std::thread reader_;
};

}  // namespace devserver
