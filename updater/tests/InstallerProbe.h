// A test installer: a shell script that reports how it was started through a
// named pipe the test reads, so the test waits for the start itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace updatertest {

class InstallerProbe {
 public:
  explicit InstallerProbe(const std::filesystem::path& dir) : fifo_(dir / "installer-started") {
    mkfifo(fifo_.c_str(), 0600);
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~InstallerProbe() {
    if (fd_ >= 0) close(fd_);
  }
  InstallerProbe(const InstallerProbe&) = delete;
  InstallerProbe& operator=(const InstallerProbe&) = delete;

  // The installer's text: it writes its argument count into the pipe.
  std::string Script() const {
    return "#!/bin/sh\necho \"started $#\" > '" + fifo_.string() + "'\n";
  }
  // What the installer wrote; empty when it did not start within `bound`
  // (which only bounds a hang).
  std::string WaitForStart(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      if (n == 0 && text.empty()) break;  // writer gone without a word
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // True when nothing was written so far (the installer did not run).
  bool NothingYet() {
    char buffer[16];
    return read(fd_, buffer, sizeof buffer) <= 0;
  }

 private:
  std::filesystem::path fifo_;
  int fd_ = -1;
};

}  // namespace updatertest
