/*
 * Delivers delayed messages to handlers, either through a message queue or from a map that RunDue
 * drains as its clock advances. The caller of Post gives up the payload pointer in both cases. The
 * clock-driven methods share the map under lock_, which is released while a handler runs.
 */
#include "net/transport/Scheduler.h"

#include <vector>

namespace network::transport {

void QueueScheduler::Post(network::base::MessageHandler* handler, uint32_t id, int delay_ms,
                          network::base::MessageData* data) {
  // A false result means the message was not accepted, so the payload is freed here rather than by
  // the caller.
  if (!handler->Post(queue_, delay_ms, id, data)) delete data;
}

void QueueScheduler::Clear(network::base::MessageHandler* handler, uint32_t id) {
  queue_->Clear(handler, id);
}

void QueueScheduler::ClearAll(network::base::MessageHandler* handler) { queue_->Clear(handler); }

ClockScheduler::~ClockScheduler() {
  for (auto& [key, msg] : pending_) delete msg.data;
}

void ClockScheduler::Post(network::base::MessageHandler* handler, uint32_t id, int delay_ms,
                          network::base::MessageData* data) {
  std::lock_guard<std::mutex> hold(lock_);
  network::base::Message msg;
  msg.handler = handler;
  msg.message_id = id;
  msg.data = data;
  // The sequence number breaks ties: two messages due at 1000 with numbers 4 and 5 get separate
  // keys and run in that order.
  pending_.emplace(Key{clock_->NowMs() + static_cast<uint64_t>(delay_ms), sequence_++}, msg);
}

void ClockScheduler::Clear(network::base::MessageHandler* handler, uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.handler == handler && it->second.message_id == id) {
      delete it->second.data;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void ClockScheduler::ClearAll(network::base::MessageHandler* handler) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.handler == handler) {
      delete it->second.data;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t ClockScheduler::RunDue() {
  size_t count = 0;
  for (;;) {
    network::base::Message msg;
    {
      // Removing the message under the lock but calling the handler after its release lets the
      // handler call Post or Clear without deadlock. The clock is read again each round, so a
      // message a handler posts that is already due runs in this same call.
      std::lock_guard<std::mutex> hold(lock_);
      if (pending_.empty() || std::get<0>(pending_.begin()->first) > clock_->NowMs()) break;
      msg = pending_.begin()->second;
      pending_.erase(pending_.begin());
    }
    msg.handler->OnMessage(&msg);
    delete msg.data;
    ++count;
  }
  return count;
}

std::optional<uint64_t> ClockScheduler::NextDueMs() {
  std::lock_guard<std::mutex> hold(lock_);
  if (pending_.empty()) return std::nullopt;
  return std::get<0>(pending_.begin()->first);
}

}  // namespace network::transport
