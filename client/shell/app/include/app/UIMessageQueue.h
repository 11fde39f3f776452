// The main window's UI queue: any thread appends a message record; the UI
// thread hands each record to the listener registered for the record's
// window handle, or to every listener (in ascending handle order) when the
// handle is null.
//
// A dispatch pass takes the records present when it starts and runs the
// listeners without the queue lock, so a producer never waits for a
// listener (a modal box in a listener would otherwise stall the XMPP parse
// thread) and a listener may post: what it posts is delivered by the next
// pass. The registry is looked up again before every call, so a listener
// removed by an earlier call of the same pass is never called.
//
// Threads: Post from any thread; AddListener, RemoveListener, Dispatch and
// Drain on the UI thread (listeners are called there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "os/Sync.h"
#include "os/ThreadSafety.h"
#include "mfc/Wnd.h"  // the window types without their namespace
#include "shell/MainFrameParts.h"

class UIMessageQueue {
 public:
  void Post(const MSG& msg);
  void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // A window whose handle is null does not register.
  void AddListener(HWND hwnd, IUserMessage* listener);
  void RemoveListener(HWND hwnd);
  bool HasListener(HWND hwnd) const;

  // Delivers the records present now, oldest first; returns how many.
  size_t Dispatch();
  // The destroy handler: delivers until the queue is empty, then forgets
  // every listener. Records posted afterwards are kept undelivered.
  void DrainAndClear();
  // Calls fn for every listener now registered (the WM_MOVE relay).
  void ForEachListener(const std::function<void(IUserMessage*)>& fn);

  size_t Size() const;

 private:
  void Deliver(const MSG& msg);
  IUserMessage* Find(uintptr_t key) const;

  mutable os::PlainMutex lock_;
  std::deque<MSG> queue_ GUARDED_BY(lock_);
  std::map<uintptr_t, IUserMessage*> listeners_ GUARDED_BY(lock_);
};
