// The office suite run headless as a child process to turn one document into
// another format (normally PDF).
//
// The document never reaches the command line under its own name: it is
// copied into the run's private folder as "input.<ext>" and the suite gets an
// argument vector (no shell). Every run has its own throw-away profile with
// macros switched off, so two runs never share state and a document cannot
// run code. The suite runs in a process group of its own: a time-out or a
// cancel kills the whole group, so no helper process outlives the run.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace docconv {

enum class OfficeOutcome {
  kConverted,   // the output file exists
  kFailed,      // the suite ran but wrote no output (or exited with an error)
  kTimedOut,    // killed after the time-out
  kCancelled,   // killed by Cancel()
  kNotStarted,  // the program could not be started or the input not copied
};

const char* OfficeOutcomeText(OfficeOutcome outcome);

struct OfficeOptions {
  // The suite's launcher, searched in PATH when it has no slash.
  std::string program = "soffice";
  std::chrono::milliseconds timeout = std::chrono::minutes(3);
  // Called on the converting thread once the child runs, with its process
  // group id (tests use it to see that nothing is left after a kill).
  std::function<void(pid_t group)> on_started = {};
};

// One conversion at a time; Cancel() may be called from any thread.
class OfficeProcess {
 public:
  explicit OfficeProcess(OfficeOptions options = {});
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  // Converts `input` with the suite's --convert-to `target` (e.g. "pdf" or a
  // filter text) inside `work_dir`, which must be a private folder; on
  // kConverted *output names the file written there.
  OfficeOutcome Convert(const std::filesystem::path& input, const std::string& target,
                        const std::filesystem::path& work_dir, std::filesystem::path* output);

  // Kills a running conversion (and makes the next one return kCancelled
  // until Reset()).
  void Cancel();
  void Reset();
  bool cancelled() const { return cancelled_.load(); }

 private:
  OfficeOptions options_;
  std::atomic<bool> cancelled_{false};
  int cancel_fd_ = -1;  // eventfd the waiting thread polls beside the child
};

}  // namespace docconv
