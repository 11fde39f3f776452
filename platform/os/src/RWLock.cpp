#include "os/RWLock.h"

#include <algorithm>
#include <chrono>

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// A wait's end; kInfinite has none.
struct Limit {
  explicit Limit(uint32_t ms)
      : infinite(ms == kInfinite), end(Clock::now() + std::chrono::milliseconds(ms)) {}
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

int RWLock::ReadHoldsOf(std::thread::id thread) const {
  for (const ReadHolds& holds : readers_) {
    if (holds.thread == thread) return holds.count;
  }
  return 0;
}

bool RWLock::ReadersOtherThan(std::thread::id thread) const {
  return read_holds_ > ReadHoldsOf(thread);
}

bool RWLock::TakeReadHold() {
  const auto self = std::this_thread::get_id();
  ++read_holds_;
  for (ReadHolds& holds : readers_) {
    if (holds.thread == self) {
      ++holds.count;
      return true;
    }
  }
  readers_.push_back(ReadHolds{self, 1});
  return true;
}

void RWLock::ReleaseSlot() {
  slot_owner_ = std::thread::id();
  write_held_ = false;
  write_depth_ = 0;
  changed_.notify_all();
}

bool RWLock::LockShared(uint32_t timeoutMs) {
  const auto self = std::this_thread::get_id();
  const Limit limit(timeoutMs);
  PlainMutexLock lock(mutex_);
  for (;;) {
    const bool writer_is_self = slot_owner_ == self;
    const bool writers_keep_out = slot_owner_ != std::thread::id() || writers_waiting_for_slot_ > 0;
    const bool nested_pass =
        options_.nestedReadsPassWaitingWriters && !write_held_ && ReadHoldsOf(self) > 0;
    if (writer_is_self || !writers_keep_out || nested_pass) return TakeReadHold();
    if (!limit.Wait(changed_, lock)) {
      // One last look: the wait may have ended just as the lock came free.
      if (slot_owner_ == std::thread::id() && writers_waiting_for_slot_ == 0) return TakeReadHold();
      return false;
    }
  }
}

bool RWLock::Lock(uint32_t slotWaitMs, uint32_t readersWaitMs) {
  const auto self = std::this_thread::get_id();
  const Limit slot_limit(slotWaitMs);
  const Limit readers_limit(readersWaitMs);
  PlainMutexLock lock(mutex_);
  if (slot_owner_ == self && write_held_) {
    ++write_depth_;
    return true;
  }
  if (options_.failWriteWhileReading && ReadHoldsOf(self) > 0) return false;
  ++writers_waiting_for_slot_;
  while (slot_owner_ != std::thread::id()) {
    if (!slot_limit.Wait(changed_, lock) && slot_owner_ != std::thread::id()) {
      --writers_waiting_for_slot_;
      changed_.notify_all();  // readers held back by this writer may go on
      return false;
    }
  }
  --writers_waiting_for_slot_;
  slot_owner_ = self;
  while (read_holds_ > 0) {
    if (!readers_limit.Wait(changed_, lock) && read_holds_ > 0) {
      ReleaseSlot();
      return false;
    }
  }
  write_held_ = true;
  write_depth_ = 1;
  return true;
}

bool RWLock::UnlockShared() {
  const auto self = std::this_thread::get_id();
  PlainMutexLock lock(mutex_);
  const auto found = std::find_if(readers_.begin(), readers_.end(),
                                  [&](const ReadHolds& holds) { return holds.thread == self; });
  if (found == readers_.end()) return false;
  if (--found->count == 0) readers_.erase(found);
  if (--read_holds_ == 0) changed_.notify_all();
  return true;
}

bool RWLock::Unlock() {
  PlainMutexLock lock(mutex_);
  if (slot_owner_ != std::this_thread::get_id() || !write_held_) return false;
  if (--write_depth_ == 0) ReleaseSlot();
  return true;
}

bool RWLock::UnlockAny() {
  if (UnlockShared()) return true;
  return Unlock();
}

int RWLock::ReaderCount() const {
  PlainMutexLock lock(mutex_);
  return read_holds_;
}

bool RWLock::IsWriteLocked() const {
  PlainMutexLock lock(mutex_);
  return write_held_;
}

bool RWLock::IsSlotTaken() const {
  PlainMutexLock lock(mutex_);
  return slot_owner_ != std::thread::id();
}

bool RWLock::HoldsShared() const {
  PlainMutexLock lock(mutex_);
  return ReadHoldsOf(std::this_thread::get_id()) > 0;
}

bool RWLock::HoldsExclusive() const {
  PlainMutexLock lock(mutex_);
  return write_held_ && slot_owner_ == std::this_thread::get_id();
}

}  // namespace os
