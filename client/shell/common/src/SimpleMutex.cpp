#include "shell/SimpleMutex.h"

#include <chrono>
#include <utility>
#include <vector>

#include "os/Sync.h"
#include "os/Thread.h"

namespace {

// The calling thread's shared holds, per lock. The lock's decisions need to
// know whether the caller is a reader; a short per-thread table answers that
// without a shared structure. The table is plain data (no constructor), so
// reaching it costs no initialisation check; a thread that reads more locks
// at once than it holds spills into a vector.
struct SharedHold {
  const RwCriticalSection* lock;
  uint32_t count;
};
constexpr std::size_t kInlineHolds = 16;
struct HoldTable {
  SharedHold holds[kInlineHolds];
  std::size_t count;
  std::vector<SharedHold>* more;  // released at thread exit
};
// One thread-local block, so an operation finds it with one look-up.
thread_local HoldTable t_table;

struct MoreHoldsReleaser {
  ~MoreHoldsReleaser() { delete t_table.more; }
};

SharedHold* FindHold(HoldTable& table, const RwCriticalSection* lock) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.holds[i].lock == lock) return &table.holds[i];
  }
  if (table.more != nullptr) {
    for (auto& hold : *table.more) {
      if (hold.lock == lock) return &hold;
    }
  }
  return nullptr;
}

uint32_t OwnShared(const RwCriticalSection* lock) {
  const SharedHold* hold = FindHold(t_table, lock);
  return hold != nullptr ? hold->count : 0;
}

void AddOwnShared(const RwCriticalSection* lock) {
  HoldTable& table = t_table;
  if (SharedHold* hold = FindHold(table, lock)) {
    ++hold->count;
  } else if (table.count < kInlineHolds) {
    table.holds[table.count++] = {lock, 1};
  } else {
    thread_local MoreHoldsReleaser releaser;
    if (table.more == nullptr) table.more = new std::vector<SharedHold>();
    table.more->push_back({lock, 1});
  }
}

// False when the thread held no shared hold of the lock.
bool RemoveOwnShared(const RwCriticalSection* lock) {
  HoldTable& table = t_table;
  SharedHold* hold = FindHold(table, lock);
  if (hold == nullptr) return false;
  if (--hold->count > 0) return true;
  if (hold >= table.holds && hold < table.holds + kInlineHolds) {
    *hold = table.holds[--table.count];
  } else {
    *hold = table.more->back();
    table.more->pop_back();
  }
  return true;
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
  // Fast path: no writer holds or wants the lock.
  uint32_t s = state_.fetch_add(1, std::memory_order_acquire);
  if (!(s & kGateBit)) {
    AddOwnShared(this);
    return;
  }
  if (gateOwner_.load(std::memory_order_relaxed) == os::CurrentThreadId() || OwnShared(this) > 0) {
    // The writer itself, or a reader already inside: admitted.
    AddOwnShared(this);
    return;
  }
  // A writer is there: take the count back (it may be waiting for it to
  // drop) and wait for the gate to open.
  s = state_.fetch_sub(1, std::memory_order_relaxed) - 1;
  state_.notify_all();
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
  // Only while the gate is closed can the caller be its holder.
  if ((state_.load(std::memory_order_relaxed) & kGateBit) &&
      gateOwner_.load(std::memory_order_relaxed) == os::CurrentThreadId()) {
    ownerThread_.store(0, std::memory_order_relaxed);
    ReleaseGate();
    return;
  }
  if (!RemoveOwnShared(this)) return;  // holds nothing: ignored
  uint32_t before = state_.fetch_sub(1, std::memory_order_release);
  // A writer waits for the count to drop.
  if (before & kGateBit) state_.notify_all();
}
