// A list of handler pointers that is notified without its lock held.
// Remove() called on another thread than the notifying one waits until no
// notification is in flight, so a removed handler may be destroyed at once.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace update {

template <typename Handler>
class HandlerList {
 public:
  void Add(Handler* handler) {
    if (handler == nullptr) return;
    std::lock_guard lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end())
      handlers_.push_back(handler);
  }

  void Remove(Handler* handler) {
    if (handler == nullptr) return;
    std::unique_lock lock(mutex_);
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
    const auto self = std::this_thread::get_id();
    idle_.wait(lock, [&] {
      return std::find(notifying_.begin(), notifying_.end(), self) != notifying_.end() ||
             notifying_.empty();
    });
  }

  // Calls fn(handler) for every handler, in registration order.
  template <typename Fn>
  void Notify(Fn&& fn) {
    std::vector<Handler*> copy;
    {
      std::lock_guard lock(mutex_);
      copy = handlers_;
      notifying_.push_back(std::this_thread::get_id());
    }
    for (Handler* handler : copy) fn(handler);
    {
      std::lock_guard lock(mutex_);
      notifying_.erase(std::find(notifying_.begin(), notifying_.end(), std::this_thread::get_id()));
    }
    idle_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Handler*> handlers_;
  std::vector<std::thread::id> notifying_;  // threads inside Notify
};

}  // namespace update
