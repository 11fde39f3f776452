#include "os/Sync.h"

#include <chrono>

namespace os {
namespace {

// Waits on `cv` until `ready` or the time-out; true when ready.
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Ready ready) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  if (manualReset_) {
    signalled_cv_.notify_all();
  } else {
    signalled_cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!WaitFor(signalled_cv_, lock, timeoutMs, [this] { return signalled_; })) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

WaitResult Mutex::Lock(uint32_t timeoutMs) {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (owner_ == self) {
    ++depth_;
    return WaitResult::kSignalled;
  }
  if (!WaitFor(released_, lock, timeoutMs, [this] { return depth_ == 0; })) {
    return WaitResult::kTimeout;
  }
  owner_ = self;
  depth_ = 1;
  return WaitResult::kSignalled;
}

bool Mutex::Unlock() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
  return true;
}

bool Mutex::IsOwnedByCurrentThread() {
  std::lock_guard lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace os
