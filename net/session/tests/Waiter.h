// Waiting for something another thread does, bounded by a generous time-out
// that only ends a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace network::session::testing {

class Waiter {
 public:
  static constexpr auto kHangLimit = std::chrono::seconds(60);

  // Runs `change` under the lock and wakes the waiters.
  template <class Change>
  void Update(Change&& change) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      change();
    }
    changed_.notify_all();
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, kHangLimit, pred);
  }
  std::mutex& lock() { return lock_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

}  // namespace network::session::testing
