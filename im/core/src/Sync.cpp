// Event, recursive mutex and reader/writer lock of the IM library, over the
// platform's synchronisation objects.
#include "os/Sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "im/Types.h"

namespace im {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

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
void Mutex::Lock() { state_->section.Enter(); }
void Mutex::Unlock() { state_->section.Leave(); }

// ---------------------------------------------------------------------------
// RWLock
//
// The writer mutex is held by a writer from WriteLock to WriteUnlock and,
// briefly, by every ReadLock; so a writer that waits for readers to leave
// keeps new readers out. Readers and writers meet on the state mutex: the
// writer waits on a condition of it for the reader list to empty, so a
// reader that leaves between the writer's check and its wait cannot be
// missed.

struct RWLock::State {
  explicit State(int waitMs) : writerWaitMs(waitMs) {}

  const int writerWaitMs;
  std::recursive_mutex writerMutex;
  std::mutex stateMutex;
  std::condition_variable readersLeft;
  int writerRecursion = 0;
  std::thread::id writer;
  std::list<std::thread::id> readers;  // one entry per read lock held
};

RWLock::RWLock(int writerWaitMs) : state_(std::make_unique<State>(writerWaitMs)) {}

RWLock::~RWLock() = default;

bool RWLock::ReadLock() {
  std::lock_guard<std::recursive_mutex> writer(state_->writerMutex);
  std::lock_guard<std::mutex> lock(state_->stateMutex);
  state_->readers.push_back(std::this_thread::get_id());
  return true;
}

void RWLock::ReadUnlock() {
  std::lock_guard<std::mutex> lock(state_->stateMutex);
  auto self = std::find(state_->readers.begin(), state_->readers.end(), std::this_thread::get_id());
  if (self == state_->readers.end()) return;  // this thread holds no read lock
  state_->readers.erase(self);
  if (state_->readers.empty()) state_->readersLeft.notify_all();
}

bool RWLock::WriteLock() {
  state_->writerMutex.lock();
  std::unique_lock<std::mutex> lock(state_->stateMutex);
  const bool recursive = state_->writerRecursion > 0;
  if (!recursive) {
    // One deadline for the whole wait, however often the wait wakes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(state_->writerWaitMs);
    if (!state_->readersLeft.wait_until(lock, deadline,
                                        [this] { return state_->readers.empty(); })) {
      lock.unlock();
      state_->writerMutex.unlock();
      return false;
    }
  }
  ++state_->writerRecursion;
  state_->writer = std::this_thread::get_id();
  return true;
}

void RWLock::WriteUnlock() {
  {
    std::lock_guard<std::mutex> lock(state_->stateMutex);
    if (state_->writerRecursion <= 0 || state_->writer != std::this_thread::get_id()) {
      return;  // not held by this thread: nothing to release
    }
    if (--state_->writerRecursion == 0) state_->writer = std::thread::id();
  }
  state_->writerMutex.unlock();
}

}  // namespace im
