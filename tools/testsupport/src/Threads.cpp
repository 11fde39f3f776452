/*
 * Counts this process's threads as the entries of /proc/self/task, once or repeatedly until few
 * enough remain.
 */
#include "testsupport/Threads.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Gives up after 5 seconds and returns the last count, which may still exceed limit: the caller
// must compare it.
size_t SettledThreadCount(size_t limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t count = ThreadCount();
  while (count > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = ThreadCount();
  }
  return count;
}

}  // namespace testsupport
