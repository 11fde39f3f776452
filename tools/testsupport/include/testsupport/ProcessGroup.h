// The processes of a process group as /proc lists them, for tests that check
// that a killed child left nothing running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

// Processes of the group that have not ended (zombies not counted).
inline int LiveMembers(pid_t group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

// SIGKILL reaches the group at once, but a killed background child can still
// show as running until the kernel has torn it down (slow on a loaded
// machine): wait for that, bounded only against a hang.
inline int LiveMembersOnceKilled(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int live = LiveMembers(group);
  while (live > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    live = LiveMembers(group);
  }
  return live;
}

}  // namespace testsupport
