#include "os/RWLock.h"

#include <chrono>

#include "ThreadReadHolds.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;
using detail::AddThreadReadHold;
using detail::RemoveThreadReadHold;
using detail::ThreadReadHolds;

std::atomic<uint64_t> g_nextLockId{1};

// A wait's end; kInfinite has none (and costs no look at the clock).
struct Limit {
  explicit Limit(uint32_t ms)
      : infinite(ms == kInfinite),
        end(infinite ? Clock::time_point() : Clock::now() + std::chrono::milliseconds(ms)) {}
  // One wait; false once the limit has passed.
  bool Wait(std::condition_variable& cv, PlainMutexLock& lock) const {
    if (infinite) {
      lock.Wait(cv);
      return true;
    }
    return lock.WaitUntil(cv, end);
  }
  const bool infinite;
  const Clock::time_point end;
};

}  // namespace

RWLock::RWLock(Options options)
    : options_(options), id_(g_nextLockId.fetch_add(1, std::memory_order_relaxed)) {}

void RWLock::AddReadHold() {
  state_.fetch_add(1, std::memory_order_acquire);
  AddThreadReadHold(id_);
}

void RWLock::UpdateWriterBit() {
  const bool writer_there =
      slot_owner_.load(std::memory_order_relaxed) != std::thread::id() ||
      writers_waiting_for_slot_ > 0;
  if (writer_there) {
    state_.fetch_or(kWriterBit, std::memory_order_acq_rel);
  } else {
    state_.fetch_and(~kWriterBit, std::memory_order_acq_rel);
  }
}

void RWLock::ReleaseSlot() {
  slot_owner_.store(std::thread::id(), std::memory_order_relaxed);
  write_held_ = false;
  slot_depth_ = 0;
  UpdateWriterBit();
  changed_.notify_all();
}

bool RWLock::WaitForSlot(uint32_t timeoutMs, PlainMutexLock& lock) {
  const Limit limit(timeoutMs);
  auto taken = [this]() REQUIRES(mutex_) {
    return slot_owner_.load(std::memory_order_relaxed) != std::thread::id();
  };
  ++writers_waiting_for_slot_;
  UpdateWriterBit();
  while (taken()) {
    if (!limit.Wait(changed_, lock) && taken()) {
      --writers_waiting_for_slot_;
      UpdateWriterBit();
      changed_.notify_all();  // readers held back by this writer may go on
      return false;
    }
  }
  --writers_waiting_for_slot_;
  slot_owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  slot_depth_ = 1;
  UpdateWriterBit();
  return true;
}

bool RWLock::LockShared(uint32_t timeoutMs) {
  // Fast path: no writer holds or wants the lock, so no rule needs the mutex.
  uint32_t s = state_.load(std::memory_order_relaxed);
  while (!(s & kWriterBit)) {
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      AddThreadReadHold(id_);
      return true;
    }
  }
  return LockSharedSlow(timeoutMs);
}

bool RWLock::LockSharedSlow(uint32_t timeoutMs) {
  const auto self = std::this_thread::get_id();
  const Limit limit(timeoutMs);
  PlainMutexLock lock(mutex_);
  for (;;) {
    const auto owner = slot_owner_.load(std::memory_order_relaxed);
    const bool writers_keep_out = owner != std::thread::id() || writers_waiting_for_slot_ > 0;
    const bool nested_pass =
        options_.nestedReadsPassWaitingWriters && !write_held_ && ThreadReadHolds(id_) > 0;
    if (owner == self || !writers_keep_out || nested_pass) {
      AddReadHold();
      return true;
    }
    if (!limit.Wait(changed_, lock)) {
      // One last look: the wait may have ended just as the lock came free.
      if (slot_owner_.load(std::memory_order_relaxed) == std::thread::id() &&
          writers_waiting_for_slot_ == 0) {
        AddReadHold();
        return true;
      }
      return false;
    }
  }
}

bool RWLock::Lock(uint32_t slotWaitMs, uint32_t readersWaitMs) {
  const Limit readers_limit(readersWaitMs);
  const uint32_t own_reads = ThreadReadHolds(id_);
  PlainMutexLock lock(mutex_);
  if (HoldsSlot()) {
    ++slot_depth_;
    if (write_held_) return true;
    // The slot was taken alone (TakeSlot): wait for the other threads'
    // readers; this thread's own read holds do not keep it out.
    while (ReadHolds() > own_reads) {
      if (!readers_limit.Wait(changed_, lock) && ReadHolds() > own_reads) {
        --slot_depth_;
        return false;
      }
    }
    write_held_ = true;
    return true;
  }
  if (options_.failWriteWhileReading && own_reads > 0) return false;
  if (!WaitForSlot(slotWaitMs, lock)) return false;
  while (ReadHolds() > 0) {
    if (!readers_limit.Wait(changed_, lock) && ReadHolds() > 0) {
      ReleaseSlot();
      return false;
    }
  }
  write_held_ = true;
  return true;
}

bool RWLock::TakeSlot(uint32_t timeoutMs) {
  PlainMutexLock lock(mutex_);
  if (HoldsSlot()) {
    ++slot_depth_;
    return true;
  }
  return WaitForSlot(timeoutMs, lock);
}

bool RWLock::ReadAndLeaveSlot() {
  PlainMutexLock lock(mutex_);
  if (!HoldsSlot()) return false;
  AddReadHold();
  if (--slot_depth_ == 0) ReleaseSlot();
  return true;
}

bool RWLock::UnlockShared() {
  if (!RemoveThreadReadHold(id_)) return false;
  const uint32_t before = state_.fetch_sub(1, std::memory_order_acq_rel);
  if (before & kWriterBit) {
    // A writer may be waiting for the readers to leave. Taking the mutex
    // orders this wake-up after its look at the count.
    PlainMutexLock lock(mutex_);
    changed_.notify_all();
  }
  return true;
}

bool RWLock::Unlock() {
  PlainMutexLock lock(mutex_);
  if (!HoldsSlot()) return false;
  if (--slot_depth_ == 0) ReleaseSlot();
  return true;
}

bool RWLock::UnlockAny() {
  if (UnlockShared()) return true;
  return Unlock();
}

int RWLock::ReaderCount() const { return static_cast<int>(ReadHolds()); }

bool RWLock::IsWriteLocked() const {
  PlainMutexLock lock(mutex_);
  return write_held_;
}

bool RWLock::IsSlotTaken() const {
  return slot_owner_.load(std::memory_order_relaxed) != std::thread::id();
}

bool RWLock::HoldsShared() const { return ThreadReadHolds(id_) > 0; }

bool RWLock::HoldsSlot() const {
  // Only this thread stores its own id there, and only it clears it.
  return slot_owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool RWLock::HoldsExclusive() const {
  PlainMutexLock lock(mutex_);
  return write_held_ && HoldsSlot();
}

}  // namespace os
