#include "os/ListenerList.h"

#include <algorithm>

namespace os {

bool ListenerRegistry::Add(const void* listener) {
  if (listener == nullptr) return false;
  PlainMutexLock lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return false;
  listeners_.push_back(listener);
  return true;
}

bool ListenerRegistry::Remove(const void* listener) {
  if (listener == nullptr) return false;
  PlainMutexLock lock(mutex_);
  const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  const bool registered = found != listeners_.end();
  if (registered) listeners_.erase(found);
  while (CalledElsewhere(listener)) lock.Wait(calls_ended_);
  return registered;
}

void ListenerRegistry::Clear() {
  PlainMutexLock lock(mutex_);
  const std::vector<const void*> removed = std::move(listeners_);
  listeners_.clear();
  for (const void* listener : removed) {
    while (CalledElsewhere(listener)) lock.Wait(calls_ended_);
  }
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
  PlainMutexLock lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) return false;
  active_calls_.push_back(ActiveCall{std::this_thread::get_id(), listener});
  return true;
}

void ListenerRegistry::EndCall(const void* listener) {
  {
    PlainMutexLock lock(mutex_);
    const auto self = std::this_thread::get_id();
    // The innermost call of this thread into `listener` (calls may nest).
    for (auto it = active_calls_.rbegin(); it != active_calls_.rend(); ++it) {
      if (it->thread == self && it->listener == listener) {
        active_calls_.erase(std::next(it).base());
        break;
      }
    }
  }
  calls_ended_.notify_all();
}

bool ListenerRegistry::CalledElsewhere(const void* listener) const {
  const auto self = std::this_thread::get_id();
  return std::any_of(active_calls_.begin(), active_calls_.end(), [&](const ActiveCall& call) {
    return call.listener == listener && call.thread != self;
  });
}

}  // namespace os
