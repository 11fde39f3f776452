// One instance of the IM library in a child process, scripted over a pipe.
// The library's root object is one per process, so a test with several
// clients starts one driver per client (tools/client-driver):
//
//   testsupport::ClientDriver alice;
//   alice.Command("connect 127.0.0.1 " + port + " localhost " + ca_file);  // "ok"
//   alice.Command("login 10001 " + digest);                                 // "ok"
//   alice.Command("expect-event presence 10002@localhost");                 // "ok ..."
//
// Every command gets one reply line, "ok [detail]" or "error <what>"; the
// driver also writes "event <kind> ..." lines as the library reports things
// (the commands are listed in tools/client-driver/main.cpp). One thread
// uses a driver at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/Process.h"

namespace testsupport {

class ClientDriver {
 public:
  struct Options {
    // The library's data folder (XDG_DATA_HOME: its log files); empty: the
    // test's own.
    std::filesystem::path data_dir;
    std::map<std::string, std::string> extra_env;
  };

  // Starts the driver program (ToolPath("client-driver") by default);
  // throws std::runtime_error when it cannot be started.
  ClientDriver();
  explicit ClientDriver(Options options, std::filesystem::path program = {});
  // Sends "quit" and waits for the driver to end (killed after a time-out).
  ~ClientDriver();
  ClientDriver(const ClientDriver&) = delete;
  ClientDriver& operator=(const ClientDriver&) = delete;

  // Sends one command line and answers the driver's reply; event lines that
  // come before it are kept (events()). "error no reply" when the driver
  // ended or did not answer in time (the time-out only bounds a hang).
  std::string Command(const std::string& line,
                      std::chrono::milliseconds timeout = std::chrono::seconds(90));
  // Ends the driver ("quit" unless sent already) and answers its wait
  // status (a driver that does not end in time is stopped). Once; later
  // calls answer the same status.
  int Finish();
  // Every event line the driver wrote so far, in order.
  const std::vector<std::string>& events() const { return events_; }
  // Every line exchanged, commands prefixed "> ", for failure messages.
  std::string Transcript() const;
  // The driver program's process (its CPU time and memory for benchmarks).
  pid_t pid() const { return process_.pid(); }

 private:
  // The next line from the driver, or false at the end or the deadline.
  bool ReadLine(std::string* line, std::chrono::steady_clock::time_point deadline);

  int to_driver_ = -1;
  int from_driver_ = -1;
  ProcessGuard process_;
  bool quit_sent_ = false;
  bool finished_ = false;
  int exit_status_ = -1;
  std::string pending_;  // read and not yet a whole line
  std::vector<std::string> events_;
  std::vector<std::string> transcript_;
};

}  // namespace testsupport
