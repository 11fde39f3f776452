#include "testsupport/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Reads the display number Xvfb writes on the descriptor once it accepts
// connections; empty when the server exits or says nothing in time.
std::string ReadDisplayNumber(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    text.append(buf, static_cast<size_t>(n));
  }
  text.resize(text.find('\n'));
  return text;
}

}  // namespace

PrivateDisplay::PrivateDisplay(int width, int height, int depth) {
  int fds[2];
  // The write end stays open across exec so the server can report on it.
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  try {
    ProcessGuard::Options options;
    options.stdout_file = "/dev/null";
    options.stderr_file = "/dev/null";
    server_ = ProcessGuard({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                            "-nolisten", "tcp", "-noreset"},
                           options);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  std::string number = ReadDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

void PrivateDisplay::UseInThisProcess() const { setenv("DISPLAY", name_.c_str(), 1); }

}  // namespace testsupport
