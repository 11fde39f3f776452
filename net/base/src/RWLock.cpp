#include "net/base/RWLock.h"

#include <cstdint>
#include <new>

#include "os/RWLock.h"

// The platform's reader/writer lock in a pool record, with APR results. The
// functions take and release holds across calls, which the thread-safety
// analysis cannot follow: they are left out of it.
struct RWLock {
  apr_pool_t* pool;
  os::RWLock lock;
};

namespace {

apr_status_t Cleanup(void* data) {
  static_cast<RWLock*>(data)->~RWLock();
  return APR_SUCCESS;
}

uint32_t Limit(int milliseconds) {
  return milliseconds < 0 ? os::kInfinite : static_cast<uint32_t>(milliseconds);
}

}  // namespace

apr_status_t RWLockCreate(RWLock** lock, apr_pool_t* pool) {
  void* memory = apr_palloc(pool, sizeof(RWLock));
  if (!memory) {
    *lock = nullptr;
    return APR_ENOMEM;
  }
  RWLock* created = new (memory) RWLock;
  created->pool = pool;
  apr_pool_cleanup_register(pool, created, Cleanup, apr_pool_cleanup_null);
  *lock = created;
  return APR_SUCCESS;
}

apr_status_t RWLockDestroy(RWLock* lock) {
  if (!lock) return APR_EINVAL;
  return apr_pool_cleanup_run(lock->pool, lock, Cleanup);
}

apr_status_t RWLockReadLockTimed(RWLock* lock, int milliseconds) NO_THREAD_SAFETY_ANALYSIS {
  return lock->lock.LockShared(Limit(milliseconds)) ? APR_SUCCESS : kRWLockTimeout;
}

apr_status_t RWLockReadLock(RWLock* lock) { return RWLockReadLockTimed(lock, -1); }

apr_status_t RWLockWriteLockTimed(RWLock* lock, int milliseconds) NO_THREAD_SAFETY_ANALYSIS {
  // One limit for the wait for other writers and for the readers.
  return lock->lock.Lock(Limit(milliseconds), Limit(milliseconds)) ? APR_SUCCESS : kRWLockTimeout;
}

apr_status_t RWLockWriteLock(RWLock* lock) { return RWLockWriteLockTimed(lock, -1); }

apr_status_t RWLockUnlock(RWLock* lock) NO_THREAD_SAFETY_ANALYSIS {
  return lock->lock.UnlockAny() ? APR_SUCCESS : kRWLockNotOwner;
}
