// A registry of listener pointers, notified without its lock held.
//
//   // Fires on "ClientBase::ParseThread".
//   os::ListenerList<RosterListener> listeners_;
//   listeners_.Add(&contacts);
//   listeners_.Notify([&](RosterListener* l) { l->handleItemAdded(jid); });
//
// Every registry that owns one says on which thread its listeners are called.
//
// Rules:
// - Add and Remove may be called on any thread, also from inside a call.
// - When Remove (or Clear) returns, the listener is not called again and no
//   call into it is running on another thread, so its owner may destroy it
//   at once. A call running on the removing thread itself (a listener that
//   removes itself, or another one, from inside its call) is not waited for.
// - Notify calls the listeners in the order they were added; each is looked
//   up again right before its call, so one removed during the round is
//   skipped. A listener added during a round is called from the next one.
// - The caller of Remove must not hold a lock that a running call of that
//   listener waits for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <thread>
#include <vector>

#include "os/Sync.h"
#include "os/ThreadSafety.h"

namespace os {

// Calls in progress into objects (listeners, handlers), by thread, so that
// the removal of an object can wait for its calls on other threads. A
// registry marks a call with Begin while it still holds its own lock, after
// finding the object registered, and waits with WaitForOthers after it has
// dropped the object and released that lock.
class CallTracker {
 public:
  CallTracker() = default;
  CallTracker(const CallTracker&) = delete;
  CallTracker& operator=(const CallTracker&) = delete;

  // A call into `target` begins / ends on the calling thread (calls nest).
  void Begin(const void* target) EXCLUDES(mutex_);
  void End(const void* target) EXCLUDES(mutex_);
  // Waits until no thread but the caller is inside a call into `target`.
  // The caller's own calls are not waited for: an object removing itself or
  // another one from inside its call would wait for itself.
  void WaitForOthers(const void* target) EXCLUDES(mutex_);

 private:
  struct ActiveCall {
    std::thread::id thread;
    const void* target;
  };

  bool CalledElsewhere(const void* target) const REQUIRES(mutex_);

  PlainMutex mutex_;
  std::condition_variable calls_ended_;
  std::vector<ActiveCall> active_calls_ GUARDED_BY(mutex_);
};

// The bookkeeping behind ListenerList, for any listener type.
class ListenerRegistry {
 public:
  ListenerRegistry() = default;
  ListenerRegistry(const ListenerRegistry&) = delete;
  ListenerRegistry& operator=(const ListenerRegistry&) = delete;

  // False when `listener` is null or already registered.
  bool Add(const void* listener) EXCLUDES(mutex_);
  // False when `listener` was not registered; waits for its calls on other
  // threads either way.
  bool Remove(const void* listener) EXCLUDES(mutex_);
  // Removes every listener (waiting as Remove does).
  void Clear() EXCLUDES(mutex_);
  bool Contains(const void* listener) const EXCLUDES(mutex_);
  size_t Size() const EXCLUDES(mutex_);

  // The listeners registered now, in order.
  std::vector<const void*> Snapshot() const EXCLUDES(mutex_);
  // Marks a call into `listener` on this thread as running; false (nothing
  // marked) when it is no longer registered. Each true needs one EndCall.
  bool BeginCall(const void* listener) EXCLUDES(mutex_);
  void EndCall(const void* listener) EXCLUDES(mutex_);

 private:
  mutable PlainMutex mutex_;  // taken before the tracker's
  std::vector<const void*> listeners_ GUARDED_BY(mutex_);
  CallTracker calls_;
};

template <typename Listener>
class ListenerList {
 public:
  bool Add(Listener* listener) { return registry_.Add(listener); }
  bool Remove(Listener* listener) { return registry_.Remove(listener); }
  // Makes `listener` the only one (null: none).
  void Replace(Listener* listener) {
    for (const void* other : registry_.Snapshot()) {
      if (other != listener) registry_.Remove(other);
    }
    if (listener != nullptr) registry_.Add(listener);
  }
  void Clear() { registry_.Clear(); }
  bool Contains(Listener* listener) const { return registry_.Contains(listener); }
  bool Empty() const { return registry_.Size() == 0; }
  size_t Size() const { return registry_.Size(); }

  // Calls fn(listener) for every listener, on the calling thread.
  template <typename Fn>
  void Notify(Fn&& fn) {
    NotifyWhile([&](Listener* listener) {
      fn(listener);
      return true;
    });
  }
  // As Notify, but stops after the first call that returns false. Returns
  // false when a call stopped the round.
  template <typename Fn>
  bool NotifyWhile(Fn&& fn) {
    for (const void* entry : registry_.Snapshot()) {
      if (!registry_.BeginCall(entry)) continue;
      CallEnd end{registry_, entry};
      if (!fn(const_cast<Listener*>(static_cast<const Listener*>(entry)))) return false;
    }
    return true;
  }

 private:
  // Ends the call mark also when the listener throws.
  struct CallEnd {
    ListenerRegistry& registry;
    const void* listener;
    ~CallEnd() { registry.EndCall(listener); }
  };

  ListenerRegistry registry_;
};

}  // namespace os
