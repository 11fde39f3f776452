/*
 * Puts the shared locks on top of the platform's objects. What it adds is the one-time start of
 * APR, an event made on demand and the time limit on the gate's exclusive entry. Set, Reset and
 * Wait each fetch the event through Get, so the guarding mutex is free again before any waiting
 * begins.
 */
#include "shell/AprSync.h"

#include <apr_general.h>

#include <mutex>

void EnsureAprInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { apr_initialize(); });
}

AprMutex::AprMutex() { EnsureAprInitialized(); }

AprMutex::~AprMutex() = default;

// The returned pointer shares ownership: a thread still in Wait keeps its event alive when Close
// drops it, though a later Set then reaches a new event.
std::shared_ptr<os::Event> LazyEvent::Get() {
  os::PlainMutexLock lock(mutex_);
  if (!event_) event_ = std::make_shared<os::Event>(manualReset_, initiallySignalled_);
  return event_;
}

bool LazyEvent::Set() {
  Get()->Set();
  return true;
}

void LazyEvent::Reset() { Get()->Reset(); }

bool LazyEvent::Wait(uint32_t timeoutMs) { return Get()->Wait(timeoutMs); }

void LazyEvent::Close() {
  os::PlainMutexLock lock(mutex_);
  event_.reset();
}

bool LazyEvent::IsCreated() {
  os::PlainMutexLock lock(mutex_);
  return event_ != nullptr;
}

// Entries and leaves pair across calls, which the thread-safety analysis
// cannot follow: they are left out of it.
RwGate::RwGate(uint32_t exclusiveWaitMs) : exclusiveWaitMs_(exclusiveWaitMs) {}

RwGate::~RwGate() = default;

bool RwGate::EnterShared() NO_THREAD_SAFETY_ANALYSIS { return lock_.LockShared(); }

void RwGate::LeaveShared() NO_THREAD_SAFETY_ANALYSIS { lock_.UnlockShared(); }

// The first limit covers other exclusive entrants, the second the shared holders.
bool RwGate::EnterExclusive() NO_THREAD_SAFETY_ANALYSIS {
  return lock_.Lock(os::kInfinite, exclusiveWaitMs_);
}

void RwGate::LeaveExclusive() NO_THREAD_SAFETY_ANALYSIS { lock_.Unlock(); }

int RwGate::state() const {
  if (lock_.IsWriteLocked()) return kExclusive;
  return lock_.ReaderCount() > 0 ? kShared : kFree;
}

std::size_t RwGate::SharedHolderCount() { return static_cast<std::size_t>(lock_.ReaderCount()); }
