/*
 * Starts child processes and sees them through to their end. ProcessGuard owns a long-running
 * child, StartPiped adds pipes for talking to it, and RunProgram runs a command to completion
 * while collecting its output. A guard's pid_ is positive while it holds a child not yet reaped
 * and -1 afterwards, so that a process number the kernel has given to someone else is not
 * signalled. Children receive SIGKILL when the thread that started them ends.
 */
#include "testsupport/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Inherited entries that extra also names are skipped before extra is appended, so an overridden
// variable appears once: with DISPLAY=:0 inherited and :5 in extra, the child sees just
// DISPLAY=:5.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos && extra.count(entry.substr(0, eq)) != 0) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

// The pointers refer to the caller's strings, which must outlive the result and stay unchanged.
// exec needs the null pointer at the end.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Waits for `pid` for up to `timeout`; returns the wait status or -1.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    // The deadline is checked after waitpid, so a timeout of zero still takes one look at the
    // child; RunProgram relies on that.
    if (Clock::now() >= deadline) return -1;
    // Reaping a child has no notification we can wait on portably without
    // taking over SIGCHLD for the whole test process; back off gently.
    std::this_thread::sleep_for(pause);
    // The pause doubles from 200 microseconds to 400, 800 and so on up to 20 ms, so a quick exit
    // is noticed quickly and a long wait costs little.
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// Clears the signal mask of a forked child before it execs (async-signal
// safe).
// Two close-on-exec pipes; throws std::runtime_error with neither left open.
void MakePipes(int first[2], int second[2]) {
  // dup2 clears close-on-exec on the copy it makes, so a child keeps the ends placed on its
  // standard descriptors and loses the rest at exec. A leftover write end would keep a reader from
  // seeing the end of the data.
  if (pipe2(first, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (pipe2(second, O_CLOEXEC) != 0) {
    close(first[0]);
    close(first[1]);
    throw std::runtime_error("pipe2 failed");
  }
}

void UnblockSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

ProcessGuard::ProcessGuard(const std::vector<std::string>& argv) : ProcessGuard(argv, Options{}) {}

// Returns only after the child has reached exec or reported why it could not. A successful exec
// closes the report pipe's write end, and the parent reads zero bytes; a failed chdir or exec
// sends its errno through the pipe, which becomes the exception.
ProcessGuard::ProcessGuard(const std::vector<std::string>& argv, const Options& options)
    : stop_timeout_(options.stop_timeout) {
  if (argv.empty()) throw std::invalid_argument("ProcessGuard: empty argument vector");
  // Everything that allocates memory is prepared before the fork, because the child may not
  // allocate between fork and exec.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = BuildEnvironment(options.extra_env);
  std::vector<char*> c_args = CStrings(args);
  std::vector<char*> c_env = CStrings(env);
  const std::string dir = options.working_dir.string();
  const std::string out = options.stdout_file.string();
  const std::string err = options.stderr_file.string();

  int report[2];  // carries errno of a failed exec back to the parent
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come any more; the
    // changed parent number reveals that.
    if (getppid() != parent) _exit(127);
    // A parent that waits for its stop signals with sigwait blocks them; the
    // child would inherit the mask and never see a SIGTERM.
    UnblockSignals();
    // The child leads a process group of its own, so that Stop can also reach the processes it
    // starts in turn.
    setpgid(0, 0);
    if (options.stdin_fd >= 0) dup2(options.stdin_fd, 0);
    if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
    // A file is applied after stdout_fd and so wins over it. Append mode lets stdout and stderr
    // name the same file without overwriting each other.
    if (!out.empty()) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 1);
    }
    if (!err.empty()) {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    // The directory changes after the files are opened, so relative output paths are resolved
    // against the parent's directory.
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    execvpe(c_args[0], c_args.data(), c_env.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  // The parent's copy of the write end must go first, or the read below would wait forever after a
  // successful exec.
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    // The failed child is reaped here, since no guard will own it.
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(child_errno));
  }
  pid_ = pid;
}

ProcessGuard::~ProcessGuard() { Stop(); }

ProcessGuard::ProcessGuard(ProcessGuard&& other) noexcept
    : pid_(other.pid_), stop_timeout_(other.stop_timeout_) {
  other.pid_ = -1;
}

// Stops the process held so far before taking over the other one, so an assignment can block for
// the stop timeout.
ProcessGuard& ProcessGuard::operator=(ProcessGuard&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    stop_timeout_ = other.stop_timeout_;
    other.pid_ = -1;
  }
  return *this;
}

// Finding the child ended also reaps it: its exit status is dropped, and a later Stop or Wait
// returns -1.
bool ProcessGuard::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return r == 0;
}

// Asks the group and the child to end with SIGTERM and turns to SIGKILL when stop_timeout_ passes.
// Returns the raw wait status, or -1 when no child is held, which makes repeated calls harmless.
int ProcessGuard::Stop() {
  if (pid_ <= 0) return -1;
  const pid_t pid = pid_;
  pid_ = -1;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  int status = WaitFor(pid, stop_timeout_);
  if (status == -1) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

// Sends no signal, and after a time-out the guard still owns the child, so the call can be
// repeated. The result is a raw wait status: exit code 3 arrives as 768 and needs WEXITSTATUS.
int ProcessGuard::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = WaitFor(pid_, timeout);
  if (status != -1) pid_ = -1;
  return status;
}

// The pipe ends replace any descriptors the caller set. stdout_file must stay empty, as a file
// would take the place of the reply pipe.
PipedProcess StartPiped(const std::vector<std::string>& argv, ProcessGuard::Options options) {
  int commands[2], replies[2];
  MakePipes(commands, replies);
  options.stdin_fd = commands[0];
  options.stdout_fd = replies[1];
  PipedProcess piped;
  try {
    piped.process = ProcessGuard(argv, options);
  } catch (...) {
    for (int fd : {commands[0], commands[1], replies[0], replies[1]}) close(fd);
    throw;
  }
  // The child has its own copies by now. Keeping replies[1] open here would hide the end of its
  // output from the reader.
  close(commands[0]);
  close(replies[1]);
  piped.to_child = commands[1];
  piped.from_child = replies[0];
  return piped;
}

// write may take just part of the text: if 4 of 10 bytes go out, the next round continues at byte
// 4. Returns false on an error, when a part may already have been written.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Collects stdout and stderr in one text, in the order they arrive. A program that cannot be
// started shows up as exit code 127 and not as an exception, unlike with ProcessGuard.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdin_text,
                     std::chrono::milliseconds timeout) {
  if (argv.empty()) throw std::invalid_argument("RunProgram: empty argument vector");
  int in[2], out[2];
  MakePipes(in, out);
  std::vector<std::string> args = argv;
  std::vector<char*> c_args = CStrings(args);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    UnblockSignals();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execvp(c_args[0], c_args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Feed stdin and read the output together so neither pipe can fill up.
  size_t written = 0;
  int in_fd = in[1];
  // With no input the pipe is closed at once, so a program that reads stdin sees its end and does
  // not wait.
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a long text could stall here while the child itself waits for its output
    // to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  RunResult result;
  const auto deadline = Clock::now() + timeout;
  bool out_open = true;
  while (out_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int n = poll(fds, in_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A hang-up without data must lead to a read as well, because the zero it returns is what ends
    // the loop.
    if (fds[0].revents != 0) {
      char buf[4096];
      ssize_t r = read(out[0], buf, sizeof buf);
      if (r > 0) {
        result.output.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        out_open = false;
      }
    }
    if (in_fd >= 0 && fds[1].revents != 0) {
      ssize_t w = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // Any other error gives up the remaining input by counting it as written, and the loop goes
      // on collecting output.
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = stdin_text.size();
      if (written >= stdin_text.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  // With the output still open the loop ended early, usually at the deadline, so the child gets a
  // single look. Otherwise it may take up to another timeout to exit.
  int status = WaitFor(pid, out_open ? std::chrono::milliseconds(0) : timeout);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.exit_code = -1;
    result.output += "\n[killed after time-out]";
    return result;
  }
  // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
