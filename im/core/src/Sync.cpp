// Event, recursive mutex and reader/writer lock of the IM library, over the
// platform's synchronisation objects.
#include <cstdint>
#include <memory>

#include "im/Types.h"
#include "os/RWLock.h"
#include "os/Sync.h"

namespace im {

// ---------------------------------------------------------------------------
// Event

// The platform's event; the IM library's own interface takes signed
// milliseconds and reports Set and Reset as succeeded.
struct Event::State {
  State(bool manual, bool signalled) : event(manual, signalled) {}
  os::Event event;
};

Event::Event(bool manualReset, bool initiallySignalled)
    : state_(std::make_unique<State>(manualReset, initiallySignalled)) {}

Event::~Event() = default;

// A waiter often owns the event (a waiter record on its stack) and may
// destroy it as soon as its wait returns: os::Event::Set notifies under its
// lock and touches nothing of the event after the unlock.
bool Event::Set() {
  state_->event.Set();
  return true;
}

bool Event::Reset() {
  state_->event.Reset();
  return true;
}

bool Event::Wait(int milliseconds) {
  return state_->event.Wait(milliseconds < 0 ? os::kInfinite : static_cast<uint32_t>(milliseconds));
}

// ---------------------------------------------------------------------------
// Mutex

struct Mutex::State {
  os::CriticalSection section;
};

Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() = default;
void Mutex::Lock() NO_THREAD_SAFETY_ANALYSIS { state_->section.Enter(); }
void Mutex::Unlock() NO_THREAD_SAFETY_ANALYSIS { state_->section.Leave(); }

// ---------------------------------------------------------------------------
// RWLock: the platform's reader/writer lock. A writer waits for other
// writers without limit and for the readers to leave for the writer wait; a
// thread that reads and asks to write waits that wait out.

struct RWLock::State {
  explicit State(int waitMs) : writerWaitMs(waitMs) {}
  const int writerWaitMs;
  os::RWLock lock;
};

RWLock::RWLock(int writerWaitMs) : state_(std::make_unique<State>(writerWaitMs)) {}

RWLock::~RWLock() = default;

// The wrappers' bodies hold the platform lock, which the analysis cannot
// relate to this object's capability.
bool RWLock::ReadLock() NO_THREAD_SAFETY_ANALYSIS { return state_->lock.LockShared(); }

void RWLock::ReadUnlock() NO_THREAD_SAFETY_ANALYSIS { state_->lock.UnlockShared(); }

bool RWLock::WriteLock() NO_THREAD_SAFETY_ANALYSIS {
  const int wait = state_->writerWaitMs;
  return state_->lock.Lock(os::kInfinite, wait < 0 ? os::kInfinite : static_cast<uint32_t>(wait));
}

void RWLock::WriteUnlock() NO_THREAD_SAFETY_ANALYSIS { state_->lock.Unlock(); }

}  // namespace im
