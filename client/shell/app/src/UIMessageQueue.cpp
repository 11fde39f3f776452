#include "app/UIMessageQueue.h"

#include <vector>

namespace {

uintptr_t KeyOf(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

}  // namespace

void UIMessageQueue::Post(const MSG& msg) {
  os::PlainMutexLock lock(lock_);
  queue_.push_back(msg);
}

void UIMessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  Post(msg);
}

void UIMessageQueue::AddListener(HWND hwnd, IUserMessage* listener) {
  if (!hwnd || !listener) return;
  os::PlainMutexLock lock(lock_);
  listeners_[KeyOf(hwnd)] = listener;
}

void UIMessageQueue::RemoveListener(HWND hwnd) {
  os::PlainMutexLock lock(lock_);
  listeners_.erase(KeyOf(hwnd));
}

bool UIMessageQueue::HasListener(HWND hwnd) const {
  os::PlainMutexLock lock(lock_);
  return listeners_.count(KeyOf(hwnd)) != 0;
}

size_t UIMessageQueue::Size() const {
  os::PlainMutexLock lock(lock_);
  return queue_.size();
}

IUserMessage* UIMessageQueue::Find(uintptr_t key) const {
  os::PlainMutexLock lock(lock_);
  auto it = listeners_.find(key);
  return it == listeners_.end() ? nullptr : it->second;
}

void UIMessageQueue::Deliver(const MSG& msg) {
  if (msg.hwnd) {
    if (IUserMessage* listener = Find(KeyOf(msg.hwnd))) listener->OnUserMessage(msg);
    return;
  }
  // Every listener in ascending handle order; the next one is looked up
  // after each call, so one removed meanwhile is skipped.
  uintptr_t after = 0;
  bool first = true;
  for (;;) {
    IUserMessage* listener = nullptr;
    {
      os::PlainMutexLock lock(lock_);
      auto it = first ? listeners_.begin() : listeners_.upper_bound(after);
      if (it == listeners_.end()) return;
      after = it->first;
      listener = it->second;
    }
    first = false;
    listener->OnUserMessage(msg);
  }
}

// Everything queued by the tick is delivered on it, oldest first, not one
// record a tick: a meeting posts a record for each member's video and audio
// state as it is joined, and at one record per 30 ms a meeting of a hundred
// members would show its members' states seconds late. The listeners run
// with the lock released (a listener may post, and no lock is held across a
// call into another window); records posted meanwhile wait for the next tick.
size_t UIMessageQueue::Dispatch() {
  std::deque<MSG> batch;
  {
    os::PlainMutexLock lock(lock_);
    batch.swap(queue_);
  }
  for (const MSG& msg : batch) Deliver(msg);
  return batch.size();
}

void UIMessageQueue::DrainAndClear() {
  while (Dispatch() != 0) {
  }
  os::PlainMutexLock lock(lock_);
  listeners_.clear();
}

void UIMessageQueue::ForEachListener(const std::function<void(IUserMessage*)>& fn) {
  std::vector<IUserMessage*> listeners;
  {
    os::PlainMutexLock lock(lock_);
    for (const auto& [key, listener] : listeners_) listeners.push_back(listener);
  }
  for (IUserMessage* listener : listeners) fn(listener);
}
