// Waiting in tests for something another thread does: state guarded by one
// mutex, changed with Update and awaited with WaitFor and a deadline.
//
//   testsupport::Monitor monitor;
//   std::vector<int> seen;                         // guarded by monitor
//   // callback thread:  monitor.Update([&] { seen.push_back(v); });
//   // test thread:      ASSERT_TRUE(monitor.WaitFor([&] { return seen.size() == 3; }));
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class Monitor {
 public:
  template <typename F>
  void Update(F&& change) {
    // Notified under the lock: a waiter may destroy the monitor as soon as
    // it sees the change.
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    cv_.notify_all();
  }
  template <typename P>
  bool WaitFor(P&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, predicate);
  }
  template <typename F>
  auto Read(F&& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    return read();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace testsupport
