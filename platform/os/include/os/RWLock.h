// The reader/writer lock under the program's named reader/writer locks
// (im::RWLock, net/base's RWLock, RwGate, SimpleMutex): each of those is a
// thin wrapper that keeps its own result codes and rules.
//
//   os::RWLock lock;
//   if (lock.LockShared()) { ... read ...; lock.UnlockShared(); }
//   if (lock.Lock(os::kInfinite, 60000)) { ... write ...; lock.Unlock(); }
//
// Rules:
// - Many threads may hold read holds at once; one thread holds the write
//   lock. Holds are counted per thread; each needs its own unlock.
// - The writer may lock again (re-entrant) and may take read holds.
// - Writers come first: once a writer waits, no new reader of another thread
//   is let in, unless the lock was made with `nestedReadsPassWaitingWriters`
//   and that thread already holds a read hold (so nested reads cannot
//   deadlock against a waiting writer).
// - A writer waits first for the writer slot (other writers), then for the
//   readers to leave; each phase has its own limit. While it waits for the
//   readers it keeps the slot. A thread asking for the write lock while it
//   holds read holds fails at once when the lock was made with
//   `failWriteWhileReading`, else it waits out its limit.
// - The writer slot may also be taken on its own (TakeSlot) by a thread that
//   then enters as a reader (ReadAndLeaveSlot): new readers of other threads
//   wait meanwhile, readers already inside are not waited for.
// - Unlocking what the calling thread does not hold changes nothing and
//   returns false.
// Reads cost no internal mutex while no writer holds or wants the lock: the
// number of read holds and a "writer there" bit share one atomic word, and
// each thread keeps its own read holds in a thread-local table.
// Every operation may be called on any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include "os/Sync.h"
#include "os/ThreadSafety.h"

namespace os {

class CAPABILITY("rwlock") RWLock {
 public:
  struct Options {
    bool nestedReadsPassWaitingWriters = false;
    bool failWriteWhileReading = false;
  };

  RWLock() : RWLock(Options{}) {}
  explicit RWLock(Options options);
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  // False (nothing taken) after `timeoutMs`.
  bool LockShared(uint32_t timeoutMs = kInfinite) TRY_ACQUIRE_SHARED(true) EXCLUDES(mutex_);
  // False (nothing taken) when the writer slot stayed taken for `slotWaitMs`
  // or the readers stayed for `readersWaitMs`; both run from the call, so
  // equal limits bound the whole wait.
  bool Lock(uint32_t slotWaitMs = kInfinite, uint32_t readersWaitMs = kInfinite) TRY_ACQUIRE(true)
      EXCLUDES(mutex_);
  bool UnlockShared() RELEASE_SHARED() EXCLUDES(mutex_);
  // Releases one write hold, or one slot hold taken by TakeSlot.
  bool Unlock() RELEASE() EXCLUDES(mutex_);
  // Releases one read hold of the calling thread if it has one, else one
  // write hold.
  bool UnlockAny() RELEASE_GENERIC() EXCLUDES(mutex_);

  // The first half of a writer's entry on its own: waits (at most
  // `timeoutMs`) for the writer slot, re-entrant for its owner. False: nothing
  // taken. Release with ReadAndLeaveSlot or Unlock.
  bool TakeSlot(uint32_t timeoutMs) EXCLUDES(mutex_);
  // Takes a read hold and gives back one slot hold; false (nothing changed)
  // when the calling thread does not own the slot.
  bool ReadAndLeaveSlot() EXCLUDES(mutex_);

  // Diagnostics (a snapshot; other threads may change it at once).
  int ReaderCount() const;
  bool IsWriteLocked() const EXCLUDES(mutex_);
  // True while a writer holds the slot: holding the lock or waiting for the
  // readers to leave.
  bool IsSlotTaken() const;
  // The calling thread's own holds; exact, and without the internal mutex.
  bool HoldsShared() const;
  bool HoldsSlot() const;
  bool HoldsExclusive() const EXCLUDES(mutex_);

 private:
  static constexpr uint32_t kWriterBit = 0x80000000u;
  static constexpr uint32_t kCountMask = 0x7FFFFFFFu;

  bool LockSharedSlow(uint32_t timeoutMs) EXCLUDES(mutex_);
  bool WaitForSlot(uint32_t timeoutMs, PlainMutexLock& lock) REQUIRES(mutex_);
  void AddReadHold() REQUIRES(mutex_);
  void ReleaseSlot() REQUIRES(mutex_);
  // Sets the writer bit while a writer holds or waits for the slot.
  void UpdateWriterBit() REQUIRES(mutex_);
  uint32_t ReadHolds() const { return state_.load(std::memory_order_acquire) & kCountMask; }

  const Options options_;
  // Names this lock in the threads' tables of read holds; never reused, so
  // a lock made where a dead one was does not inherit its holds.
  const uint64_t id_;
  // The writer bit plus the number of read holds. Readers change the count
  // without the mutex only while the bit is clear; every other change to the
  // word is made under the mutex.
  std::atomic<uint32_t> state_{0};
  mutable PlainMutex mutex_;
  std::condition_variable changed_;
  // Written under the mutex; read without it by a thread asking whether it
  // is the owner itself, which only that thread can make true.
  std::atomic<std::thread::id> slot_owner_;  // the writer, holding or waiting
  bool write_held_ GUARDED_BY(mutex_) = false;
  int slot_depth_ GUARDED_BY(mutex_) = 0;  // Lock and TakeSlot holds of the owner
  int writers_waiting_for_slot_ GUARDED_BY(mutex_) = 0;
};

}  // namespace os
