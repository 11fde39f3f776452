#include "net/base/RWLock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <new>

#include "net/base/Event.h"

using network::base::Event;

struct RWLock {
  apr_pool_t* pool;
  Event no_readers{true, true};
  Event writer_free{true, true};
  Event no_waiting_writers{true, true};
  int read_holds = 0;
  int write_recursion = 0;
  long writer = 0;
  std::list<long> holders;  // one entry per read hold, in taking order
  std::list<long> free_entries;
  std::recursive_mutex state_lock;
  int waiting_writers = 0;
};

namespace {

long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

apr_status_t Cleanup(void* data) {
  static_cast<RWLock*>(data)->~RWLock();
  return APR_SUCCESS;
}

// A wait on one of the lock's events: 0, or the time-out status.
apr_status_t WaitFor(Event& event, int milliseconds) {
  return event.Wait(milliseconds) ? APR_SUCCESS : kRWLockTimeout;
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

apr_status_t RWLockReadLockTimed(RWLock* lock, int milliseconds) {
  const long self = CurrentThreadId();
  for (;;) {
    bool writers_waiting;
    {
      std::lock_guard<std::recursive_mutex> guard(lock->state_lock);
      if ((lock->writer == 0 && lock->waiting_writers == 0) || lock->writer == self) {
        ++lock->read_holds;
        lock->no_readers.Reset();
        if (!lock->free_entries.empty()) {
          lock->holders.splice(lock->holders.end(), lock->free_entries, lock->free_entries.begin());
          lock->holders.back() = self;
        } else {
          lock->holders.push_back(self);
        }
        return APR_SUCCESS;
      }
      writers_waiting = lock->waiting_writers > 0;
    }
    if (writers_waiting) {
      if (apr_status_t rv = WaitFor(lock->no_waiting_writers, milliseconds)) return rv;
    }
    if (apr_status_t rv = WaitFor(lock->writer_free, milliseconds)) return rv;
  }
}

apr_status_t RWLockReadLock(RWLock* lock) { return RWLockReadLockTimed(lock, -1); }

apr_status_t RWLockWriteLockTimed(RWLock* lock, int milliseconds) {
  const long self = CurrentThreadId();
  {
    std::lock_guard<std::recursive_mutex> guard(lock->state_lock);
    ++lock->waiting_writers;
    lock->no_waiting_writers.Reset();
  }
  apr_status_t result = APR_SUCCESS;
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> guard(lock->state_lock);
      if (lock->writer == 0 && lock->read_holds == 0) {
        lock->writer = self;
        lock->writer_free.Reset();
        break;
      }
      if (lock->writer == self) {
        ++lock->write_recursion;
        break;
      }
    }
    if ((result = WaitFor(lock->no_readers, milliseconds)) != APR_SUCCESS) break;
    if ((result = WaitFor(lock->writer_free, milliseconds)) != APR_SUCCESS) break;
  }
  std::lock_guard<std::recursive_mutex> guard(lock->state_lock);
  --lock->waiting_writers;
  // Set also while other writers wait: woken readers recheck the count.
  lock->no_waiting_writers.Set();
  return result;
}

apr_status_t RWLockWriteLock(RWLock* lock) { return RWLockWriteLockTimed(lock, -1); }

apr_status_t RWLockUnlock(RWLock* lock) {
  const long self = CurrentThreadId();
  std::lock_guard<std::recursive_mutex> guard(lock->state_lock);
  for (auto it = lock->holders.begin(); it != lock->holders.end(); ++it) {
    if (*it == self) {
      lock->free_entries.splice(lock->free_entries.end(), lock->holders, it);
      if (--lock->read_holds == 0) lock->no_readers.Set();
      return APR_SUCCESS;
    }
  }
  if (lock->writer != self) return kRWLockNotOwner;
  if (lock->write_recursion > 0) {
    --lock->write_recursion;
  } else {
    lock->writer = 0;
    lock->writer_free.Set();
  }
  return APR_SUCCESS;
}
