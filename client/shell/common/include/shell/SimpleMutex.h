// SimpleMutex: the program's reader/writer lock.
//
//   SimpleMutex lock;
//   lock.LockShared();  ... read ...  lock.Unlock();
//   lock.Lock();        ... write ... lock.Unlock();
//
// Rules:
// - One Unlock serves both kinds of hold; each Lock or LockShared needs one.
// - The exclusive lock is re-entrant on its thread, and its holder may also
//   take shared holds.
// - Writers are preferred: once a writer asks, no new reader is admitted
//   (except a thread that already holds a shared hold, so nested reads cannot
//   deadlock against a waiting writer), and the writer proceeds when the
//   readers have left.
// - A thread that holds only shared holds cannot become a writer: Lock then
//   returns false at once and takes nothing (waiting would wait for its own
//   hold). Release the shared holds first.
// - Unlock by a thread that holds nothing is ignored.
// Every operation may be called on any thread.
// It is a thin wrapper over os::RWLock: reads take no internal mutex while no
// writer is there.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/RWLock.h"
#include "os/ThreadSafety.h"

// Results of WaitGate, as the original platform numbers its waits.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;

class CAPABILITY("rwlock") RwCriticalSection {
 public:
  RwCriticalSection() = default;
  ~RwCriticalSection() = default;
  RwCriticalSection(const RwCriticalSection&) = delete;
  RwCriticalSection& operator=(const RwCriticalSection&) = delete;

  // Takes the exclusive lock. False (nothing taken) when the calling thread
  // holds only shared holds of this lock.
  bool Lock() TRY_ACQUIRE(true);
  void LockShared() ACQUIRE_SHARED();
  // The two halves of LockShared for callers that wait themselves: WaitGate
  // waits for the lock's gate (kWaitObject0, or kWaitTimeout after
  // `timeoutMs`); AcquireShared(result) then admits the caller as a reader
  // and opens the gate again. kWaitTimeout gives false and takes nothing.
  uint32_t WaitGate(uint32_t timeoutMs);
  bool AcquireShared(uint32_t waitResult);
  // Releases the calling thread's exclusive hold (or gate) first, else one
  // of its shared holds.
  void Unlock() RELEASE_GENERIC();

  // Diagnostics: the thread id of the last exclusive holder (0 once
  // released) and the number of shared holds now taken.
  uint32_t OwnerThread() const { return ownerThread_.load(std::memory_order_relaxed); }
  int32_t ReaderCount() const { return lock_.ReaderCount(); }
  // True while a writer holds the lock or waits for the readers to leave.
  bool IsGateClosed() const { return lock_.IsSlotTaken(); }

 private:
  os::RWLock lock_{os::RWLock::Options{.nestedReadsPassWaitingWriters = true,
                                       .failWriteWhileReading = true}};
  std::atomic<uint32_t> ownerThread_{0};
};

class SimpleMutex : public RwCriticalSection {
 public:
  SimpleMutex() = default;
  virtual ~SimpleMutex() = default;
};

// Holds a SimpleMutex exclusively for its scope (the calling thread must not
// hold only shared holds of it).
class SimpleMutexLock {
 public:
  explicit SimpleMutexLock(SimpleMutex& lock) : lock_(lock) { lock_.Lock(); }
  ~SimpleMutexLock() { lock_.Unlock(); }
  SimpleMutexLock(const SimpleMutexLock&) = delete;
  SimpleMutexLock& operator=(const SimpleMutexLock&) = delete;

 private:
  SimpleMutex& lock_;
};
