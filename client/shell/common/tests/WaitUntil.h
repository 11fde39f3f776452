// Waiting on a condition in tests, never on a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace shelltest {

// Spins (yielding) until `ready` or a generous deadline; false on time-out.
template <typename Ready>
bool WaitUntil(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace shelltest
