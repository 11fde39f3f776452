/*
 * Wraps a reader-writer lock and records which thread holds it exclusively. A shared hold can be
 * taken in one call, or in two by passing WaitGate's result to AcquireShared.
 */
#include "shell/SimpleMutex.h"

#include "os/Sync.h"
#include "os/Thread.h"

bool RwCriticalSection::Lock() NO_THREAD_SAFETY_ANALYSIS {
  if (!lock_.Lock()) return false;
  ownerThread_.store(os::CurrentThreadId(), std::memory_order_relaxed);
  return true;
}

void RwCriticalSection::LockShared() NO_THREAD_SAFETY_ANALYSIS { lock_.LockShared(); }

uint32_t RwCriticalSection::WaitGate(uint32_t timeoutMs) {
  return lock_.TakeSlot(timeoutMs) ? kWaitObject0 : kWaitTimeout;
}

bool RwCriticalSection::AcquireShared(uint32_t waitResult) NO_THREAD_SAFETY_ANALYSIS {
  if (waitResult == kWaitTimeout) return false;
  return lock_.ReadAndLeaveSlot();
}

void RwCriticalSection::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  if (lock_.HoldsSlot()) {
    // Cleared while the lock is still held; done afterwards, it could wipe the id of the next
    // owner.
    ownerThread_.store(0, std::memory_order_relaxed);
    lock_.Unlock();
    return;
  }
  lock_.UnlockShared();  // false for a thread holding nothing: ignored
}
