/*
 * Starts a child process with its standard streams on two pipes, feeds it the input, gathers its
 * output until the end and then reaps it. Ends of file drive the order: each process must close
 * the pipe ends it does not use, or the other side would wait forever.
 */
#include "ToolRunner.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace storage_test {

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input) {
  // A tool that exits without reading its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  // If the child kept this writing end, it would never see the end of its own input.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // The argument array must end with a null pointer; the others point into argv, which outlives
  // the call.
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // While the parent held this end open, read below would never report the end of the output.
  close(fromChild[1]);
  if (rc != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }

  // Feed the input and read the output together, so neither pipe fills up.
  ToolResult result;
  size_t sent = 0;
  // With nothing to send, closing now gives the tool an immediate end of input.
  if (input.empty()) {
    close(toChild[1]);
    toChild[1] = -1;
  }
  for (;;) {
    pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {toChild[1], POLLOUT, 0}};
    // Once the input is closed, only the output pipe is polled.
    int count = toChild[1] >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(toChild[1], input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || sent == input.size()) {
        close(toChild[1]);
        toChild[1] = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
  }
  if (toChild[1] >= 0) close(toChild[1]);
  close(fromChild[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal has no exit status and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace storage_test
