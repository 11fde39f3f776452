// Locks used by the update manager and the HTTP downloader, over the
// platform's synchronisation objects: a re-entrant mutex, a reader/writer
// gate whose exclusive entry waits a bounded time, and an event created on
// first use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "os/RWLock.h"
#include "os/Sync.h"

// A re-entrant lock (the platform's critical section); making one also
// initialises the APR run time, which its users go on to need.
class CAPABILITY("mutex") AprMutex {
 public:
  AprMutex();
  ~AprMutex();
  AprMutex(const AprMutex&) = delete;
  AprMutex& operator=(const AprMutex&) = delete;

  void Lock() ACQUIRE() { section_.Enter(); }
  void Unlock() RELEASE() { section_.Leave(); }

 private:
  os::CriticalSection section_;
};

// Locks in its constructor, unlocks when it goes out of scope.
class SCOPED_CAPABILITY AprMutexGuard {
 public:
  explicit AprMutexGuard(AprMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~AprMutexGuard() RELEASE() { mutex_.Unlock(); }
  AprMutexGuard(const AprMutexGuard&) = delete;
  AprMutexGuard& operator=(const AprMutexGuard&) = delete;

 private:
  AprMutex& mutex_;
};

// An event whose object is made on first use (unnamed, with the stored
// reset kind and initial state). Making it is guarded, so two threads may
// first use it at once.
class LazyEvent {
 public:
  LazyEvent(bool manualReset, bool initiallySignalled)
      : manualReset_(manualReset), initiallySignalled_(initiallySignalled) {}

  bool Set();
  void Reset();
  // True only when the event was signalled within `timeoutMs`.
  bool Wait(uint32_t timeoutMs);
  // Drops the object; the next use makes a new one in its initial state.
  void Close();
  bool IsCreated();

 private:
  std::shared_ptr<os::Event> Get();

  const bool manualReset_;
  const bool initiallySignalled_;
  os::PlainMutex mutex_;
  std::shared_ptr<os::Event> event_ GUARDED_BY(mutex_);
};

// A gate many threads may enter shared and one thread exclusive. New shared
// entrants queue behind an exclusive holder or a waiting exclusive entrant;
// shared holders leave without waiting. The exclusive side is re-entrant and
// waits for other exclusive entrants without limit, for the shared holders
// at most the exclusive wait. It is the platform's reader/writer lock.
class RwGate {
 public:
  static constexpr uint32_t kDefaultExclusiveWaitMs = 60000;

  explicit RwGate(uint32_t exclusiveWaitMs = kDefaultExclusiveWaitMs);
  ~RwGate();
  RwGate(const RwGate&) = delete;
  RwGate& operator=(const RwGate&) = delete;

  bool EnterShared();  // always true
  // A thread that holds no shared entry changes nothing.
  void LeaveShared();
  // False when shared holders stayed for the whole wait (the gate is left as
  // it was).
  bool EnterExclusive();
  void LeaveExclusive();

  enum State { kFree = 0, kShared = 1, kExclusive = 2 };
  int state() const;
  std::size_t SharedHolderCount();

 private:
  const uint32_t exclusiveWaitMs_;
  os::RWLock lock_;
};

class RwGateSharedGuard {
 public:
  explicit RwGateSharedGuard(RwGate& gate) : gate_(gate), entered_(gate.EnterShared()) {}
  ~RwGateSharedGuard() {
    if (entered_) gate_.LeaveShared();
  }
  RwGateSharedGuard(const RwGateSharedGuard&) = delete;
  RwGateSharedGuard& operator=(const RwGateSharedGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  RwGate& gate_;
  bool entered_;
};

class RwGateExclusiveGuard {
 public:
  explicit RwGateExclusiveGuard(RwGate& gate) : gate_(gate), entered_(gate.EnterExclusive()) {}
  ~RwGateExclusiveGuard() {
    if (entered_) gate_.LeaveExclusive();
  }
  RwGateExclusiveGuard(const RwGateExclusiveGuard&) = delete;
  RwGateExclusiveGuard& operator=(const RwGateExclusiveGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  RwGate& gate_;
  bool entered_;
};

// Initialises the APR run time once per process (also done by the types
// above); the program may call it early itself.
void EnsureAprInitialized();
