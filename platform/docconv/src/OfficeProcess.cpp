/*
 * Runs the office suite on a private copy of one document and reports how the run ended. Convert
 * prepares the folders, profile, arguments and environment, spawns the suite as leader of a new
 * process group, and waits for its exit, the time-out or a cancel. It then kills the group and
 * looks in the output folder for the result. Cancel works through two shared pieces of state, a
 * flag tested before and after the run and an event descriptor that wakes the wait; both stay set
 * until Reset.
 */
#include "docconv/OfficeProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace docconv {
namespace fs = std::filesystem;

namespace {

// Settings of the throw-away profile: no macro of a document ever runs.
constexpr std::string_view kProfileSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

std::string FileUrl(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The extension kept for the copy: letters and digits only, so the suite
// still recognises the type but nothing of the outside name remains.
std::string SafeExtension(const fs::path& input) {
  std::string ext;
  for (char c : input.extension().string()) {
    // The leading dot is dropped here as well, so ".Docx" becomes "docx"; Convert puts a dot back.
    if (std::isalnum(static_cast<unsigned char>(c))) ext += static_cast<char>(std::tolower(c));
  }
  return ext.substr(0, 8);
}

// A negative id makes kill() address a whole process group. The guard matters because an id of 0
// would address the caller's own group.
void KillGroup(pid_t group) {
  if (group > 0) ::kill(-group, SIGKILL);
}

// A result of -1, from an old kernel or missing headers, is no error to the caller: WaitForChild
// then polls in short steps.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

enum class WaitResult { kExited, kTimedOut, kCancelled };

// Waits for the child, the cancel event or the time-out, whichever is first.
WaitResult WaitForChild(pid_t pid, int cancel_fd, std::chrono::milliseconds timeout, int* status) {
  // A fixed deadline on the steady clock keeps wake-ups and clock changes from stretching the
  // time-out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int pid_fd = OpenPidFd(pid);
  for (;;) {
    // The child is checked before the clock, so one that has just finished counts as exited even
    // at the deadline. On a normal exit this call also reaps it and fills *status.
    pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      if (pid_fd >= 0) ::close(pid_fd);
      return WaitResult::kExited;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pid_fd >= 0) ::close(pid_fd);
      return WaitResult::kTimedOut;
    }
    pollfd fds[2] = {{cancel_fd, POLLIN, 0}, {pid_fd, POLLIN, 0}};
    // Without a process descriptor the child's end is looked for again after
    // a short while; the cancel event still wakes the wait at once.
    int wait_ms = pid_fd >= 0 ? static_cast<int>(left.count())
                              : static_cast<int>(std::min<int64_t>(left.count(), 50));
    // The cancel event sits in slot 0 so that it is still polled when the count drops to 1. An
    // interrupted poll returns -1 and simply starts another round.
    int n = ::poll(fds, pid_fd >= 0 ? 2 : 1, wait_ms);
    if (n > 0 && (fds[0].revents & POLLIN)) {
      if (pid_fd >= 0) ::close(pid_fd);
      return WaitResult::kCancelled;
    }
  }
}

}  // namespace

const char* OfficeOutcomeText(OfficeOutcome outcome) {
  switch (outcome) {
    case OfficeOutcome::kConverted:
      return "converted";
    case OfficeOutcome::kFailed:
      return "the office suite wrote no output";
    case OfficeOutcome::kTimedOut:
      return "the office suite timed out";
    case OfficeOutcome::kCancelled:
      return "cancelled";
    case OfficeOutcome::kNotStarted:
      return "the office suite could not be started";
  }
  return "?";
}

OfficeProcess::OfficeProcess(OfficeOptions options)
    : options_(std::move(options)), cancel_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OfficeProcess::~OfficeProcess() {
  if (cancel_fd_ >= 0) ::close(cancel_fd_);
}

void OfficeProcess::Cancel() {
  cancelled_ = true;
  uint64_t one = 1;
  // The event's counter stays readable until Reset drains it, so a cancel that arrives just before
  // the wait begins is still seen there.
  [[maybe_unused]] auto n = ::write(cancel_fd_, &one, sizeof one);
}

void OfficeProcess::Reset() {
  uint64_t value = 0;
  // The descriptor is non-blocking, so the read fails once the counter is zero and ends the loop.
  // An undrained event would cancel the next run at once.
  while (::read(cancel_fd_, &value, sizeof value) > 0) {
  }
  cancelled_ = false;
}

OfficeOutcome OfficeProcess::Convert(const fs::path& input, const std::string& target,
                                     const fs::path& work_dir, fs::path* output) {
  if (cancelled_) return OfficeOutcome::kCancelled;
  std::error_code ec;
  const fs::path in_dir = work_dir / "in";
  const fs::path out_dir = work_dir / "out";
  const fs::path profile = work_dir / "profile";
  fs::create_directories(in_dir, ec);
  fs::create_directories(out_dir, ec);
  fs::create_directories(profile / "user", ec);
  if (ec) return OfficeOutcome::kNotStarted;
  std::string ext = SafeExtension(input);
  const fs::path copy = in_dir / (ext.empty() ? std::string("input") : "input." + ext);
  if (!fs::is_regular_file(input, ec) ||
      !fs::copy_file(input, copy, fs::copy_options::overwrite_existing, ec)) {
    return OfficeOutcome::kNotStarted;
  }
  {
    // The inner scope closes the stream, which flushes the settings to the file before the suite
    // starts and reads them.
    std::ofstream settings(profile / "user" / "registrymodifications.xcu");
    settings << kProfileSettings;
  }

  std::vector<std::string> args = {
      options_.program, "--headless",  "--invisible", "--norestore",
      "--nolockcheck",  "--nodefault", "--nologo",    "-env:UserInstallation=" + FileUrl(profile),
      "--convert-to",   target,        "--outdir",    out_dir.string(),
      copy.string()};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not be changed or moved until the
  // spawn is done; envp depends on env_text in the same way.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The suite's environment: ours, with HOME in the private folder.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // Inherited values are left out so that the two entries added below are the only ones of their
    // name.
    if (entry.starts_with("HOME=") || entry.starts_with("SAL_USE_VCLPLUGIN=")) continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("HOME=" + work_dir.string());
  env_text.push_back("SAL_USE_VCLPLUGIN=svp");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string log = (work_dir / "office.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so standard error joins the log that was just
  // opened as descriptor 1.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Group 0 means a new group whose id is the child's pid, which is why the pid can be handed to
  // on_started and KillGroup as a group id.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // A blocked-signal mask survives exec, so the child gets an empty one instead of the calling
  // thread's.
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  // Failure comes back as an error number in the return value, not through errno.
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return OfficeOutcome::kNotStarted;

  if (options_.on_started) options_.on_started(pid);
  int status = 0;
  WaitResult waited = WaitForChild(pid, cancel_fd_, options_.timeout, &status);
  // Whatever happened, nothing of the run may stay behind.
  KillGroup(pid);
  if (waited != WaitResult::kExited) {
    // After a time-out or cancel the killed child has not been reaped yet; without this wait it
    // would remain a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return waited == WaitResult::kTimedOut ? OfficeOutcome::kTimedOut : OfficeOutcome::kCancelled;
  }
  // A cancel that came as the suite was finishing still wins over its result.
  if (cancelled_) return OfficeOutcome::kCancelled;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return OfficeOutcome::kFailed;
  // A zero exit status alone is not taken as success: a non-empty regular file must be there,
  // under whatever name the suite chose.
  for (const auto& entry : fs::directory_iterator(out_dir, ec)) {
    if (entry.is_regular_file() && entry.file_size() > 0) {
      if (output) *output = entry.path();
      return OfficeOutcome::kConverted;
    }
  }
  return OfficeOutcome::kFailed;
}

}  // namespace docconv
