#include "net/base/Event.h"

#include <chrono>

namespace network::base {

Event::Event(bool manual_reset, bool initially_signaled)
    : manual_reset_(manual_reset), signaled_(initially_signaled) {}

// Notifies while holding the lock, so a waiter that sees the event set
// cannot go on to destroy it while this call still uses it.
bool Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  if (manual_reset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
  return true;
}

bool Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
  return true;
}

bool Event::Wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds < 0) {
    cv_.wait(lock, [this] { return signaled_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return signaled_; })) {
    return false;
  }
  if (!manual_reset_) signaled_ = false;
  return true;
}

}  // namespace network::base
