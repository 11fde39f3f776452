#include "app/CrashFilter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int64_t kUnixToFileTimeSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr size_t kAltStackBytes = 256 * 1024;

// Prepared at install; read by the handler only.
char gProgram[PATH_MAX];
char gHelper[PATH_MAX];
char gDebugDir[PATH_MAX];
std::atomic<bool> gArmed{false};
std::atomic<const char*> gUser{""};

// Every account text handed to the handler stays alive to the end.
std::mutex gUsersLock;
std::vector<std::unique_ptr<char[]>>& Users() {
  static auto* users = new std::vector<std::unique_ptr<char[]>>;
  return *users;
}

// ---- Signal-safe helpers ---------------------------------------------------

size_t Append(char* buffer, size_t at, size_t size, const char* text) {
  while (*text && at + 1 < size) buffer[at++] = *text++;
  buffer[at] = '\0';
  return at;
}

size_t AppendNumber(char* buffer, size_t at, size_t size, int64_t value) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative && at + 1 < size) buffer[at++] = '-';
  while (n > 0 && at + 1 < size) buffer[at++] = digits[--n];
  buffer[at] = '\0';
  return at;
}

// Ends the process at once. Not _exit: a call of a function that does not
// return is where AddressSanitizer's runtime unpoisons the stack, which
// allocates, and the signal may have interrupted the allocator holding its
// lock: the handler would wait for itself for ever. The raw system call
// touches no library state (and, not known to end the process, is no such
// call to the compiler).
void ExitNow(int status) { syscall(SYS_exit_group, status); }

// A child forked here inherits the handler's blocked signals, and exec keeps
// them: the restarted program would never see its own fatal signal.
void UnblockSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void OnFatalSignal(int signal, siginfo_t*, void*) {
  if (!gArmed.exchange(false)) {
    // Another thread is already writing the dump; the process ends with it.
    for (;;) pause();
  }
  const pid_t pid = getpid();
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char dump[PATH_MAX];
  size_t at = Append(dump, 0, sizeof dump, gDebugDir);
  at = Append(dump, at, sizeof dump, "/Quorvane_");
  at = AppendNumber(dump, at, sizeof dump,
                    (static_cast<int64_t>(now.tv_sec) + kUnixToFileTimeSeconds) * 10000000 +
                        now.tv_nsec / 100);
  Append(dump, at, sizeof dump, ".dmp");

  char pidText[24], tidText[24], signalText[24];
  AppendNumber(pidText, 0, sizeof pidText, pid);
  AppendNumber(tidText, 0, sizeof tidText, tid);
  AppendNumber(signalText, 0, sizeof signalText, signal);

  // The helper waits on the pipe until this process has allowed it to trace.
  int gate[2];
  if (pipe(gate) == 0) {
    const pid_t helper = static_cast<pid_t>(syscall(SYS_fork));
    if (helper == 0) {
      UnblockSignals();
      close(gate[1]);
      char go = 0;
      if (read(gate[0], &go, 1) != 1) ExitNow(126);
      close(gate[0]);
      char* argv[] = {gHelper, pidText, tidText, signalText, dump, nullptr};
      execve(gHelper, argv, environ);
      ExitNow(127);
    }
    close(gate[0]);
    if (helper > 0) {
      prctl(PR_SET_PTRACER, helper, 0, 0, 0);
      const char go = 1;
      if (write(gate[1], &go, 1) != 1) {
        // The helper ends on the closed pipe.
      }
      close(gate[1]);
      int status = 0;
      while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      close(gate[1]);
    }
  }

  // The reporter asks the user, mails with consent and restarts the program.
  const pid_t reporter = static_cast<pid_t>(syscall(SYS_fork));
  if (reporter == 0) {
    UnblockSignals();
    setsid();
    char option[] = "--crash-report";
    char userOption[] = "--crash-user";
    char* argv[] = {gProgram, option, dump, userOption, const_cast<char*>(gUser.load()), nullptr};
    execve(gProgram, argv, environ);
    ExitNow(127);
  }
  ExitNow(128 + signal);
}

}  // namespace

std::string CrashDumpName(int64_t unixSeconds, int64_t nanoseconds) {
  return "Quorvane_" +
         std::to_string((unixSeconds + kUnixToFileTimeSeconds) * 10000000 + nanoseconds / 100) +
         ".dmp";
}

void SetCrashReportUser(const std::string& account) {
  auto copy = std::make_unique<char[]>(account.size() + 1);
  std::memcpy(copy.get(), account.c_str(), account.size() + 1);
  std::lock_guard<std::mutex> lock(gUsersLock);
  gUser = copy.get();
  Users().push_back(std::move(copy));
}

void InstallCrashFilter(const CrashFilterPaths& paths) {
  Append(gProgram, 0, sizeof gProgram, paths.program.c_str());
  Append(gHelper, 0, sizeof gHelper, paths.dumpHelper.c_str());
  Append(gDebugDir, 0, sizeof gDebugDir, paths.debugDir.c_str());

  // The handler runs on its own stack, so a stack overflow still reaches it.
  static char* altStack = new char[kAltStackBytes];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = kAltStackBytes;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int signal : kFatalSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&fatal, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
  gArmed = true;
}
