#include "shell/SimpleMutex.h"

#include <chrono>
#include <utility>
#include <vector>

#include "os/Sync.h"
#include "os/Thread.h"

namespace {

// The calling thread's shared holds, per lock. The lock's decisions need to
// know whether the caller is a reader; a short per-thread list answers that
// without a shared structure on the fast path.
struct SharedHold {
  const RwCriticalSection* lock;
  uint32_t count;
};
thread_local std::vector<SharedHold> t_sharedHolds;

uint32_t OwnShared(const RwCriticalSection* lock) {
  for (const auto& hold : t_sharedHolds) {
    if (hold.lock == lock) return hold.count;
  }
  return 0;
}

void AddOwnShared(const RwCriticalSection* lock) {
  for (auto& hold : t_sharedHolds) {
    if (hold.lock == lock) {
      ++hold.count;
      return;
    }
  }
  t_sharedHolds.push_back({lock, 1});
}

// False when the thread held no shared hold of the lock.
bool RemoveOwnShared(const RwCriticalSection* lock) {
  for (auto it = t_sharedHolds.begin(); it != t_sharedHolds.end(); ++it) {
    if (it->lock != lock) continue;
    if (--it->count == 0) {
      *it = t_sharedHolds.back();
      t_sharedHolds.pop_back();
    }
    return true;
  }
  return false;
}

}  // namespace

uint32_t RwCriticalSection::WaitGate(uint32_t timeoutMs) {
  const uint32_t self = os::CurrentThreadId();
  if (gateOwner_.load(std::memory_order_relaxed) == self) {
    ++gateDepth_;
    return kWaitObject0;
  }
  std::unique_lock lock(gateMutex_);
  auto free = [this] { return gateOwner_.load(std::memory_order_relaxed) == 0; };
  if (timeoutMs == os::kInfinite) {
    gateFree_.wait(lock, free);
  } else if (!gateFree_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
    return kWaitTimeout;
  }
  gateOwner_.store(self, std::memory_order_relaxed);
  gateDepth_ = 1;
  state_.fetch_or(kGateBit, std::memory_order_acq_rel);
  return kWaitObject0;
}

void RwCriticalSection::ReleaseGate() {
  if (--gateDepth_ > 0) return;
  {
    std::lock_guard lock(gateMutex_);
    gateOwner_.store(0, std::memory_order_relaxed);
    state_.fetch_and(~kGateBit, std::memory_order_release);
  }
  gateFree_.notify_one();
  state_.notify_all();
}

bool RwCriticalSection::Lock() {
  const uint32_t self = os::CurrentThreadId();
  const uint32_t ownShared = OwnShared(this);
  if (ownShared > 0 && gateOwner_.load(std::memory_order_relaxed) != self) return false;
  WaitGate(os::kInfinite);
  // No new reader gets in now; wait for the others to leave. The holder's own
  // shared holds (taken while it held the lock) do not count.
  for (uint32_t s = state_.load(std::memory_order_acquire); (s & kCountMask) != ownShared;
       s = state_.load(std::memory_order_acquire)) {
    state_.wait(s, std::memory_order_acquire);
  }
  ownerThread_.store(self, std::memory_order_relaxed);
  return true;
}

void RwCriticalSection::AdmitReader() {
  state_.fetch_add(1, std::memory_order_acquire);
  AddOwnShared(this);
}

void RwCriticalSection::LockShared() {
  const uint32_t self = os::CurrentThreadId();
  if (gateOwner_.load(std::memory_order_relaxed) == self || OwnShared(this) > 0) {
    // The writer itself, or a reader already inside: admitted at once.
    AdmitReader();
    return;
  }
  uint32_t s = state_.load(std::memory_order_relaxed);
  while (true) {
    if (s & kGateBit) {
      state_.wait(s, std::memory_order_relaxed);
      s = state_.load(std::memory_order_relaxed);
      continue;
    }
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      break;
    }
  }
  AddOwnShared(this);
}

bool RwCriticalSection::AcquireShared(uint32_t waitResult) {
  if (waitResult == kWaitTimeout) return false;
  if (gateOwner_.load(std::memory_order_relaxed) != os::CurrentThreadId()) return false;
  AdmitReader();
  ReleaseGate();
  return true;
}

void RwCriticalSection::Unlock() {
  const uint32_t self = os::CurrentThreadId();
  if (gateOwner_.load(std::memory_order_relaxed) == self) {
    ownerThread_.store(0, std::memory_order_relaxed);
    ReleaseGate();
    return;
  }
  if (!RemoveOwnShared(this)) return;  // holds nothing: ignored
  uint32_t before = state_.fetch_sub(1, std::memory_order_release);
  // A writer waits for the count to drop.
  if (before & kGateBit) state_.notify_all();
}
