/*
 * Provides an event and a recursive mutex whose waits can time out, both built from a plain mutex,
 * a condition variable and a state that is rechecked after every wake-up. Each wait fixes its
 * deadline once, so spurious wake-ups don't lengthen it.
 */
#include "os/Sync.h"

#include <chrono>

namespace os {
namespace {

// The end of a wait of `timeoutMs` (kInfinite: none) begun at construction.
class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == kInfinite),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // One wait on `cv`; false once the deadline has passed.
  bool Wait(std::condition_variable& cv, PlainMutexLock& lock) const {
    if (infinite_) {
      lock.Wait(cv);
      return true;
    }
    return lock.WaitUntil(cv, end_);
  }

 private:
  const bool infinite_;
  const std::chrono::steady_clock::time_point end_;
};

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::Set() {
  PlainMutexLock lock(mutex_);
  signalled_ = true;
  if (manualReset_) {
    signalled_cv_.notify_all();
  } else {
    signalled_cv_.notify_one();
  }
}

void Event::Reset() {
  PlainMutexLock lock(mutex_);
  signalled_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  PlainMutexLock lock(mutex_);
  const Deadline deadline(timeoutMs);
  while (!signalled_) {
    // The state is tested again after a timeout, so a Set that lands just as the deadline passes
    // still counts.
    if (!deadline.Wait(signalled_cv_, lock) && !signalled_) return false;
  }
  // An auto-reset event is consumed by the wait that succeeds, so one Set releases one waiter; a
  // manual one stays signalled until Reset.
  if (!manualReset_) signalled_ = false;
  return true;
}

WaitResult Mutex::Lock(uint32_t timeoutMs) {
  const auto self = std::this_thread::get_id();
  PlainMutexLock lock(mutex_);
  // Unlock clears the owner at depth 0, so a match means this thread still holds the mutex. Each
  // nested Lock needs its own Unlock.
  if (owner_ == self) {
    ++depth_;
    return WaitResult::kSignalled;
  }
  const Deadline deadline(timeoutMs);
  while (depth_ != 0) {
    if (!deadline.Wait(released_, lock) && depth_ != 0) return WaitResult::kTimeout;
  }
  owner_ = self;
  depth_ = 1;
  return WaitResult::kSignalled;
}

bool Mutex::Unlock() {
  PlainMutexLock lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
  return true;
}

bool Mutex::IsOwnedByCurrentThread() {
  PlainMutexLock lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace os
