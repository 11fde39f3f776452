// A message queue on virtual time for schedule tests: posts are kept with
// their due times and run only when the test advances to them, so delays
// are checked exactly and nothing waits for real time. Posts may come from
// any thread (the socket poll thread too); the test thread runs them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"

namespace network::session::testing {

class VirtualTimeQueue : public network::base::MessageQueue {
 public:
  struct Entry {
    uint64_t due;
    uint64_t order;
    network::base::Message message;
  };

  explicit VirtualTimeQueue(network::base::ManualClock* clock) : clock_(clock) {}
  ~VirtualTimeQueue() override {
    Clear(nullptr, network::base::kMessageIdAny, nullptr);
    Unregister();
  }

  bool Post(network::base::MessageHandler* handler, uint32_t id, network::base::MessageData* data,
            bool keep) override {
    return PostDelayed(0, handler, id, data, keep);
  }
  bool PostDelayed(int delay_ms, network::base::MessageHandler* handler, uint32_t id,
                   network::base::MessageData* data, bool keep) override {
    std::lock_guard lock(lock_);
    network::base::Message message;
    message.handler = handler;
    message.message_id = id;
    message.data = data;
    message.removable = !keep;
    entries_.push_back(
        {clock_->NowMs() + static_cast<uint64_t>(std::max(delay_ms, 0)), next_++, message});
    changed_.notify_all();
    return true;
  }
  void Clear(network::base::MessageHandler* handler, uint32_t id,
             network::base::MessageList* removed) override {
    std::lock_guard lock(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool match = (handler == nullptr || it->message.handler == handler) &&
                         (id == network::base::kMessageIdAny || it->message.message_id == id) &&
                         it->message.removable;
      if (!match) {
        ++it;
        continue;
      }
      if (removed != nullptr) {
        removed->push_back(it->message);
      } else {
        delete it->message.data;
      }
      it = entries_.erase(it);
    }
  }

  // Waits (real time, bounding a hang only) until a message of `id` is
  // queued; its due time, or nothing.
  std::optional<uint64_t> WaitForQueued(
      uint32_t id, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(lock_);
    std::optional<uint64_t> due;
    changed_.wait_for(lock, limit, [&] {
      for (const Entry& entry : entries_) {
        if (entry.message.message_id == id) due = entry.due;
      }
      return due.has_value();
    });
    return due;
  }

  // Advances the clock to the earliest queued message of `id` (other
  // messages due before it run first, in order) and runs it; the virtual
  // time it ran at, or nothing when none is queued.
  std::optional<uint64_t> RunUntil(uint32_t id) {
    for (;;) {
      std::optional<Entry> next;
      {
        std::lock_guard lock(lock_);
        auto best = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
          if (best == entries_.end() || it->due < best->due ||
              (it->due == best->due && it->order < best->order)) {
            best = it;
          }
        }
        bool any_of_id = false;
        for (const Entry& entry : entries_) any_of_id |= entry.message.message_id == id;
        if (!any_of_id) return std::nullopt;
        next = *best;
        entries_.erase(best);
      }
      if (next->due > clock_->NowMs()) clock_->AdvanceTo(next->due);
      next->message.handler->Dispatch(&next->message);
      if (next->message.message_id == id) return next->due;
    }
  }

  uint64_t now() const { return clock_->NowMs(); }

  size_t Count(uint32_t id) {
    std::lock_guard lock(lock_);
    size_t count = 0;
    for (const Entry& entry : entries_) count += entry.message.message_id == id ? 1 : 0;
    return count;
  }

 private:
  network::base::ManualClock* const clock_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  uint64_t next_ = 0;
};

}  // namespace network::session::testing
