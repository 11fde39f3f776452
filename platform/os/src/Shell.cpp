/*
 * Starts child processes and hands a target to a configurable desktop opener. Both launch paths
 * share one spawn helper: one blocks for the exit code, the other returns the pid at once and
 * leaves a background thread to reap the child. The opener name is shared between threads, so its
 * mutex is held for both reads and changes.
 */
#include "os/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace os {
namespace {

std::mutex g_openerMutex;
std::string g_opener = "xdg-open";

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of owned, so that vector must be complete before the
  // loop and outlive the spawn call.
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

pid_t SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = Spawn(program, args);
  // Unless someone waits for it, a finished child stays a zombie for as long as this process runs.
  if (pid > 0) std::thread([pid] { WaitExit(pid); }).detach();
  return pid;
}

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = Spawn(program, args);
  if (pid <= 0) return -1;
  return WaitExit(pid);
}

void SetDesktopOpener(const std::string& program) {
  std::lock_guard lock(g_openerMutex);
  g_opener = program;
}

bool OpenWithDesktopHandler(const std::string& target, bool waitForOpener) {
  // A target with a leading dash would be read as an option by the opener. The explicit length 3
  // keeps the NUL in the search set.
  if (target.empty() || target.front() == '-' ||
      target.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return false;
  }
  std::string opener;
  {
    std::lock_guard lock(g_openerMutex);
    opener = g_opener;
  }
  if (waitForOpener) return SpawnAndWait(opener, {target}) == 0;
  return SpawnDetached(opener, {target}) > 0;
}

}  // namespace os
