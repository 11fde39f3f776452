// The network layer's reader/writer lock, in the APR style: plain functions
// over a record that lives in an APR pool; results are APR status numbers.
//
// Many threads may read at once; one thread writes. The writer may take the
// write lock again and may read while it writes. Once a writer waits, new
// readers of other threads wait until no writer waits and the lock is free.
//
// Callers' rules: a thread that holds read holds does not ask for the write
// lock (it would wait for itself), and does not take a second read hold
// while another thread may wait for the write lock.
#pragma once

#include <apr_errno.h>
#include <apr_pools.h>

// 0, or APR_OS_START_SYSERR (720000) plus a system error number.
inline constexpr apr_status_t kRWLockTimeout = 720000 + 258;   // a wait timed out
inline constexpr apr_status_t kRWLockWaitFailed = 719999;      // a wait failed
inline constexpr apr_status_t kRWLockNotOwner = 720000 + 288;  // unlock without a hold

struct RWLock;

// Makes the lock in `pool`; it is destroyed with the pool unless
// RWLockDestroy runs first.
apr_status_t RWLockCreate(RWLock** lock, apr_pool_t* pool);
// `milliseconds` -1: without limit; it bounds the whole wait.
apr_status_t RWLockReadLockTimed(RWLock* lock, int milliseconds);
apr_status_t RWLockReadLock(RWLock* lock);
apr_status_t RWLockWriteLockTimed(RWLock* lock, int milliseconds);
apr_status_t RWLockWriteLock(RWLock* lock);
// Releases one hold of the calling thread: a read hold first, else a write
// hold. A thread that holds nothing gets kRWLockNotOwner and nothing changes.
apr_status_t RWLockUnlock(RWLock* lock);
apr_status_t RWLockDestroy(RWLock* lock);
