// The crash filter: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) the first faulting thread has the dump helper write the stacks of
// every thread to "<data root>/Debug/Quorvane_<file time>.dmp", then starts
// the program's crash reporter and ends the process. A second faulting
// thread waits for the process to end. The handler itself only makes system
// calls that are safe in a signal handler; everything it needs is prepared
// by InstallCrashFilter.
//
// The crash reporter (RunCrashReporter, "Quorvane --crash-report DUMP") asks
// the user whether to send a report, has the crash mailer send it with the
// dump when the user agrees, and starts the program again, unless it was
// already restarted after a crash within kRestartGuardSeconds (a crash at
// start-up would otherwise loop for ever).
#pragma once

#include <filesystem>
#include <string>

struct CrashFilterPaths {
  std::filesystem::path program;     // started as the crash reporter
  std::filesystem::path dumpHelper;  // quorvane-stackdump
  std::filesystem::path debugDir;    // where dumps go
};

// Once, at start, on the application thread.
void InstallCrashFilter(const CrashFilterPaths& paths);
// The account of the current login request (any thread); the report names it.
void SetCrashReportUser(const std::string& account);

// "Quorvane_<file time>.dmp": 100-nanosecond intervals since 1601-01-01 UTC.
std::string CrashDumpName(int64_t unixSeconds, int64_t nanoseconds);

inline constexpr int64_t kRestartGuardSeconds = 60;

struct CrashReporterOptions {
  std::filesystem::path programDir;
  std::filesystem::path dump;
  std::string user;
};
// The crash reporter's whole run; returns the process's exit code.
int RunCrashReporter(const CrashReporterOptions& options);
