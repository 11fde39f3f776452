// In-process synchronisation with the semantics the program's code expects
// of the original kernel objects: events with automatic or manual reset, a
// re-entrant mutex that knows its owner, and a critical section.
//
// All objects are thread-safe. Waits take milliseconds; kInfinite waits
// without a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "os/ThreadSafety.h"

namespace os {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimeout };

// A plain, not re-entrant mutex that the thread-safety analysis knows: the
// lock of choice for an object's own data (members GUARDED_BY it).
class CAPABILITY("mutex") PlainMutex {
 public:
  PlainMutex() = default;
  PlainMutex(const PlainMutex&) = delete;
  PlainMutex& operator=(const PlainMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class PlainMutexLock;
  std::mutex mutex_;
};

// Holds a PlainMutex for its scope. Wait releases it while waiting on a
// condition variable and holds it again on return; callers loop on their
// own condition around it, so the analysis sees every guarded read.
class SCOPED_CAPABILITY PlainMutexLock {
 public:
  explicit PlainMutexLock(PlainMutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~PlainMutexLock() RELEASE() = default;
  PlainMutexLock(const PlainMutexLock&) = delete;
  PlainMutexLock& operator=(const PlainMutexLock&) = delete;

  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  // False when `deadline` passed.
  template <typename Clock, typename Duration>
  bool WaitUntil(std::condition_variable& cv,
                 const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// An event. With automatic reset a successful wait consumes the signal and
// Set wakes one waiter; with manual reset the event stays signalled, waking
// every waiter, until Reset.
class Event {
 public:
  Event(bool manualReset, bool initiallySignalled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() EXCLUDES(mutex_);
  void Reset() EXCLUDES(mutex_);
  // True when the event was signalled within `timeoutMs`; 0 only looks.
  bool Wait(uint32_t timeoutMs) EXCLUDES(mutex_);
  bool IsManualReset() const { return manualReset_; }

 private:
  PlainMutex mutex_;
  std::condition_variable signalled_cv_;
  const bool manualReset_;
  bool signalled_ GUARDED_BY(mutex_);
};

// A re-entrant mutex: the owner may lock it again and must unlock it as often.
// Unlock by a thread that does not own it fails and changes nothing.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  WaitResult Lock(uint32_t timeoutMs = kInfinite) EXCLUDES(mutex_);
  bool TryLock() { return Lock(0) == WaitResult::kSignalled; }
  // False (nothing released) when the calling thread is not the owner.
  bool Unlock() EXCLUDES(mutex_);
  bool IsOwnedByCurrentThread() EXCLUDES(mutex_);

 private:
  PlainMutex mutex_;  // guards the ownership record, not the data the Mutex protects
  std::condition_variable released_;
  std::thread::id owner_ GUARDED_BY(mutex_);
  uint32_t depth_ GUARDED_BY(mutex_) = 0;
};

// A re-entrant critical section.
class CAPABILITY("mutex") CriticalSection {
 public:
  void Enter() ACQUIRE() { mutex_.lock(); }
  bool TryEnter() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void Leave() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CriticalSection for its scope.
class SCOPED_CAPABILITY CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) ACQUIRE(section) : section_(section) {
    section_.Enter();
  }
  ~CriticalSectionLock() RELEASE() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace os
