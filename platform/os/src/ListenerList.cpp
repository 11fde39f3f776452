/*
 * Keeps a set of listener pointers and makes removal wait until calls into the removed listener
 * have finished on other threads. A caller brackets a call with BeginCall and EndCall; BeginCall
 * refuses a listener that is not registered, and CallTracker records the thread and target of each
 * running call. Remove and Clear first take listeners off the list and then wait, so no new call
 * starts meanwhile unless the listener is added again. A successful BeginCall needs its EndCall,
 * or a removal from another thread waits forever.
 */
#include "os/ListenerList.h"

#include <algorithm>

namespace os {

// --- CallTracker ---------------------------------------------------------------

void CallTracker::Begin(const void* target) {
  PlainMutexLock lock(mutex_);
  active_calls_.push_back(ActiveCall{std::this_thread::get_id(), target});
}

void CallTracker::End(const void* target) {
  PlainMutexLock lock(mutex_);
  const auto self = std::this_thread::get_id();
  // The innermost call of this thread into `target`.
  for (auto it = active_calls_.rbegin(); it != active_calls_.rend(); ++it) {
    if (it->thread == self && it->target == target) {
      // base() points one past the element a reverse iterator stands for, hence the step with next
      // before converting.
      active_calls_.erase(std::next(it).base());
      break;
    }
  }
  // Under the lock: a waiter may destroy the tracker's owner once it returns.
  calls_ended_.notify_all();
}

void CallTracker::WaitForOthers(const void* target) {
  if (target == nullptr) return;
  PlainMutexLock lock(mutex_);
  while (CalledElsewhere(target)) lock.Wait(calls_ended_);
}

bool CallTracker::CalledElsewhere(const void* target) const {
  const auto self = std::this_thread::get_id();
  // Calls of the current thread do not count, so a listener can remove itself from inside its own
  // call without waiting for itself.
  return std::any_of(active_calls_.begin(), active_calls_.end(), [&](const ActiveCall& call) {
    return call.target == target && call.thread != self;
  });
}

// --- ListenerRegistry ----------------------------------------------------------

bool ListenerRegistry::Add(const void* listener) {
  if (listener == nullptr) return false;
  PlainMutexLock lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return false;
  listeners_.push_back(listener);
  return true;
}

bool ListenerRegistry::Remove(const void* listener) {
  if (listener == nullptr) return false;
  bool registered = false;
  {
    PlainMutexLock lock(mutex_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    registered = found != listeners_.end();
    if (registered) listeners_.erase(found);
  }
  // Waits even when nothing was registered, since an earlier removal may still have a call
  // running. The registry mutex is free by now, so BeginCall for other listeners is not held up.
  calls_.WaitForOthers(listener);
  return registered;
}

void ListenerRegistry::Clear() {
  std::vector<const void*> removed;
  {
    PlainMutexLock lock(mutex_);
    removed.swap(listeners_);
  }
  for (const void* listener : removed) calls_.WaitForOthers(listener);
}

bool ListenerRegistry::Contains(const void* listener) const {
  PlainMutexLock lock(mutex_);
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

size_t ListenerRegistry::Size() const {
  PlainMutexLock lock(mutex_);
  return listeners_.size();
}

std::vector<const void*> ListenerRegistry::Snapshot() const {
  PlainMutexLock lock(mutex_);
  return listeners_;
}

bool ListenerRegistry::BeginCall(const void* listener) {
  // Checked and marked in one step, so that a removal either comes first or
  // waits for this call.
  PlainMutexLock lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) return false;
  calls_.Begin(listener);
  return true;
}

void ListenerRegistry::EndCall(const void* listener) { calls_.End(listener); }

}  // namespace os
