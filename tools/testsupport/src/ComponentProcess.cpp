/*
 * Launches a service process and looks for its ready file every 20 ms, so the caller gets back a
 * guard whose service has already connected. No file may be at the ready path beforehand, since
 * its mere existence ends the wait.
 */
#include "ComponentProcess.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(30);  // bounds a hang only

}  // namespace

ProcessGuard StartComponentProcess(const std::string& name, std::vector<std::string> args,
                                   const std::filesystem::path& dir,
                                   const std::filesystem::path& ready) {
  ProcessGuard::Options options;
  options.stdout_file = dir / (name + ".out");
  options.stderr_file = dir / (name + ".out");
  ProcessGuard process(std::move(args), options);
  // The service writes the file once the server accepted the handshake.
  std::mutex mutex;
  // Nothing notifies this variable; waiting on it is a timed pause between two looks at the file.
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  while (!std::filesystem::exists(ready)) {
    if (!process.running() || std::chrono::steady_clock::now() >= deadline) {
      // A service that exits early ends up here without using up the timeout, and unwinding
      // destroys the guard, which stops one still running.
      throw std::runtime_error("the " + name + " did not connect");
    }
    never.wait_for(lock, std::chrono::milliseconds(20));
  }
  return process;
}

}  // namespace testsupport
