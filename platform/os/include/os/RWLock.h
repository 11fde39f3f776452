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
// - Unlocking what the calling thread does not hold changes nothing and
//   returns false.
// Every operation may be called on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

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
  explicit RWLock(Options options) : options_(options) {}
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
  bool Unlock() RELEASE() EXCLUDES(mutex_);
  // Releases one read hold of the calling thread if it has one, else one
  // write hold.
  bool UnlockAny() RELEASE_GENERIC() EXCLUDES(mutex_);

  // Diagnostics (a snapshot; other threads may change it at once).
  int ReaderCount() const EXCLUDES(mutex_);
  bool IsWriteLocked() const EXCLUDES(mutex_);
  // True while a writer holds the slot: holding the lock or waiting for the
  // readers to leave.
  bool IsSlotTaken() const EXCLUDES(mutex_);
  bool HoldsShared() const EXCLUDES(mutex_);  // the calling thread
  bool HoldsExclusive() const EXCLUDES(mutex_);

 private:
  struct ReadHolds {
    std::thread::id thread;
    int count;
  };

  int ReadHoldsOf(std::thread::id thread) const REQUIRES(mutex_);
  bool ReadersOtherThan(std::thread::id thread) const REQUIRES(mutex_);
  bool TakeReadHold() REQUIRES(mutex_);
  void ReleaseSlot() REQUIRES(mutex_);

  const Options options_;
  mutable PlainMutex mutex_;
  std::condition_variable changed_;
  std::vector<ReadHolds> readers_ GUARDED_BY(mutex_);
  int read_holds_ GUARDED_BY(mutex_) = 0;
  std::thread::id slot_owner_ GUARDED_BY(mutex_);  // the writer, holding or waiting
  bool write_held_ GUARDED_BY(mutex_) = false;
  int write_depth_ GUARDED_BY(mutex_) = 0;
  int writers_waiting_for_slot_ GUARDED_BY(mutex_) = 0;
};

}  // namespace os
