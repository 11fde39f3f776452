// In-process synchronisation with the semantics the program's code expects
// of the original kernel objects: events with automatic or manual reset, a
// re-entrant mutex that knows its owner, and a critical section.
//
// All objects are thread-safe. Waits take milliseconds; kInfinite waits
// without a limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace os {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimeout };

// An event. With automatic reset a successful wait consumes the signal and
// Set wakes one waiter; with manual reset the event stays signalled, waking
// every waiter, until Reset.
class Event {
 public:
  Event(bool manualReset, bool initiallySignalled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within `timeoutMs`; 0 only looks.
  bool Wait(uint32_t timeoutMs);
  bool IsManualReset() const { return manualReset_; }

 private:
  std::mutex mutex_;
  std::condition_variable signalled_cv_;
  const bool manualReset_;
  bool signalled_;
};

// A re-entrant mutex: the owner may lock it again and must unlock it as often.
// Unlock by a thread that does not own it fails and changes nothing.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  WaitResult Lock(uint32_t timeoutMs = kInfinite);
  bool TryLock() { return Lock(0) == WaitResult::kSignalled; }
  // False (nothing released) when the calling thread is not the owner.
  bool Unlock();
  bool IsOwnedByCurrentThread();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
};

// A re-entrant critical section.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace os
