/*
 * Drives the client-driver program over two pipes: a command goes out as one line, and the lines
 * coming back are split into events, which are collected, and the reply, which is returned.
 * Commands and their answers also go into a transcript for error messages. Finish ends the program
 * and is run by the destructor if the test has not called it.
 */
#include "testsupport/ClientDriver.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "testsupport/ChallengeGate.h"

namespace testsupport {

namespace {

// The -1 makes a second call harmless and tells Command and ReadLine that the pipe is gone.
void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ClientDriver::ClientDriver() : ClientDriver(Options{}) {}

ClientDriver::ClientDriver(Options options, std::filesystem::path program) {
  // A driver that ended must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ProcessGuard::Options process_options;
  process_options.extra_env = options.extra_env;
  // Set after extra_env was copied, so data_dir wins over an XDG_DATA_HOME given there.
  if (!options.data_dir.empty()) {
    process_options.extra_env["XDG_DATA_HOME"] = options.data_dir.string();
  }
  process_options.stop_timeout = std::chrono::milliseconds(15000);
  if (program.empty()) program = ToolPath("client-driver");
  PipedProcess piped = StartPiped({program.string()}, process_options);
  process_ = std::move(piped.process);
  to_driver_ = piped.to_child;
  from_driver_ = piped.from_child;
}

ClientDriver::~ClientDriver() { Finish(); }

// Later calls return the stored status. The order goes from gentle to firm: quit unless the test
// already sent it, end of input, a wait, then Stop. The output pipe is closed last, so the driver
// can still write while it ends.
int ClientDriver::Finish() {
  if (finished_) return exit_status_;
  finished_ = true;
  if (!quit_sent_ && process_.running()) Command("quit", std::chrono::seconds(30));
  // The end of its input also ends the driver.
  CloseQuietly(to_driver_);
  exit_status_ = process_.Wait(std::chrono::seconds(15));
  if (exit_status_ == -1) exit_status_ = process_.Stop();
  CloseQuietly(from_driver_);
  return exit_status_;
}

// One deadline covers all the lines read, so a stream of events cannot prolong the wait. If "event
// a" and then "ok" arrive, the first goes to events_ and "ok" is returned. Events behind the reply
// are picked up by the next command.
std::string ClientDriver::Command(const std::string& line, std::chrono::milliseconds timeout) {
  transcript_.push_back("> " + line);
  if (line == "quit") quit_sent_ = true;
  if (to_driver_ < 0 || !WriteAll(to_driver_, line + "\n")) return "error no reply";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string reply;
  while (ReadLine(&reply, deadline)) {
    transcript_.push_back(reply);
    // Searching from position 0 only matches at the start of the line.
    if (reply.rfind("event ", 0) == 0) {
      events_.push_back(reply);
      continue;
    }
    return reply;
  }
  return "error no reply";
}

bool ClientDriver::ReadLine(std::string* line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Buffered text comes first, as one read can bring several lines; a complete line is returned
    // even after the deadline.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    // Worked out again on each round, so interrupted or partial reads do not extend the time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || from_driver_ < 0) return false;
    pollfd ready{from_driver_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(from_driver_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the driver ended
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string ClientDriver::Transcript() const {
  std::string text;
  for (const std::string& line : transcript_) text += line + "\n";
  return text;
}

}  // namespace testsupport
