// Child processes for tests: started with an argument vector (never a shell),
// killed when their guard goes out of scope, and killed by the kernel when the
// test process itself dies, so an aborted test leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Owns one child process. The destructor sends SIGTERM, waits up to
// `stop_timeout`, then SIGKILLs and reaps. The child also gets SIGKILL when
// the thread that started it exits (PR_SET_PDEATHSIG), so start servers from
// the test's main thread.
class ProcessGuard {
 public:
  struct Options {
    std::filesystem::path working_dir;
    std::map<std::string, std::string> extra_env;
    std::filesystem::path stdout_file;  // empty: inherit
    std::filesystem::path stderr_file;  // empty: inherit
    // Descriptors that become the child's stdin and stdout (pipes to script
    // it); -1: inherit (or stdout_file). The caller keeps and closes them.
    int stdin_fd = -1;
    int stdout_fd = -1;
    std::chrono::milliseconds stop_timeout{3000};
  };

  ProcessGuard() = default;
  // Starts argv[0] (searched in PATH) with the given arguments; throws
  // std::runtime_error when the program cannot be started.
  explicit ProcessGuard(const std::vector<std::string>& argv);
  ProcessGuard(const std::vector<std::string>& argv, const Options& options);
  ~ProcessGuard();
  ProcessGuard(ProcessGuard&& other) noexcept;
  ProcessGuard& operator=(ProcessGuard&& other) noexcept;
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Stops the child (SIGTERM, then SIGKILL after the stop time-out) and
  // returns its wait status; -1 when there was no child.
  int Stop();
  // Waits for the child to exit by itself; returns the wait status, or -1 on
  // time-out (the child keeps running).
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::chrono::milliseconds stop_timeout_{3000};
};

// A child whose standard input and output are pipes this process holds;
// the caller closes the two ends.
struct PipedProcess {
  ProcessGuard process;
  int to_child = -1;    // the child's standard input
  int from_child = -1;  // the child's standard output
};
// Starts argv with `options`, whose stdin_fd and stdout_fd become the
// pipes' ends; throws std::runtime_error when the pipes or the child cannot
// be made.
PipedProcess StartPiped(const std::vector<std::string>& argv, ProcessGuard::Options options);

// Writes the whole text to a pipe or socket, again after a signal; false
// once the reader has gone.
bool WriteAll(int fd, const std::string& text);

// Runs a program to completion and returns its exit status and output.
struct RunResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdin_text = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace testsupport
