#include "net/base/MessageQueue.h"

#include <algorithm>

#include "os/TickCount.h"

namespace network::base {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<MessageQueue*> queues;
};

// Never destroyed: queues may leave it during static destruction.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

// ---------------------------------------------------------------- handler

MessageHandler::MessageHandler() = default;
// A message thread may still be leaving Dispatch (it sets the idle event,
// which Shutdown waits for, under the pending lock): wait until it is out.
MessageHandler::~MessageHandler() {
  std::lock_guard<std::recursive_mutex> dispatch(dispatch_lock_);
  std::lock_guard<std::mutex> pending(pending_lock_);
}

bool MessageHandler::Post(MessageQueue* queue, int delay_ms, uint32_t id, MessageData* data,
                          bool keep) {
  std::lock_guard<std::mutex> lock(post_lock_);
  if (closing_ || !queue) return false;
  if (delay_ms != 0) return queue->PostDelayed(delay_ms, this, id, data, keep);
  return queue->Post(this, id, data, keep);
}

void MessageHandler::Dispatch(Message* msg) {
  {
    std::lock_guard<std::recursive_mutex> lock(dispatch_lock_);
    OnMessage(msg);
    delete msg->data;
    msg->data = nullptr;
  }
  RemovePending();
}

bool MessageHandler::Shutdown(int milliseconds) {
  {
    std::lock_guard<std::mutex> lock(post_lock_);
    closing_ = true;
  }
  MessageQueue::Instances::ClearHandler(this);
  int elapsed = 0;
  // Kept messages (and ones already handed to a pool thread) still run;
  // re-clear while waiting in case one of them posted again.
  while (!idle_event_.Wait(1)) {
    if (milliseconds >= 0 && elapsed >= milliseconds) return false;
    idle_event_.Wait(10);
    MessageQueue::Instances::ClearHandler(this);
    elapsed += 10;
  }
  return true;
}

int MessageHandler::PendingCount() {
  std::lock_guard<std::mutex> lock(pending_lock_);
  return pending_;
}

void MessageHandler::AddPending() {
  std::lock_guard<std::mutex> lock(pending_lock_);
  if (pending_++ == 0) idle_event_.Reset();
}

void MessageHandler::RemovePending() {
  std::lock_guard<std::mutex> lock(pending_lock_);
  if (--pending_ == 0) idle_event_.Set();
}

// ---------------------------------------------------------------- registry

void MessageQueue::Instances::Add(MessageQueue* queue) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  registry.queues.push_back(queue);
}

void MessageQueue::Instances::Remove(MessageQueue* queue) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  registry.queues.erase(std::remove(registry.queues.begin(), registry.queues.end(), queue),
                        registry.queues.end());
}

void MessageQueue::Instances::ClearHandler(MessageHandler* handler) {
  MessageList removed;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    for (MessageQueue* queue : registry.queues) queue->Clear(handler, kMessageIdAny, &removed);
  }
  for (Message& msg : removed) delete msg.data;
}

// ---------------------------------------------------------------- queue

// Registered at construction rather than at the first post, so a post never
// takes the registry lock inside the queue's post lock (clearing a handler
// everywhere takes them the other way round).
MessageQueue::MessageQueue() {
  Instances::Add(this);
  registered_ = true;
}

MessageQueue::~MessageQueue() {
  {
    std::lock_guard<std::recursive_mutex> lock(post_lock_);
    quitting_ = true;
  }
  SignalQueueDestroyed.emit();
  if (registered_) Instances::Remove(this);
  // Everything left goes, dispose messages included (their objects are
  // deleted here rather than leaked), after the locks are released.
  MessageList doomed;
  {
    std::lock_guard<std::recursive_mutex> queue_lock(queue_lock_);
    std::lock_guard<std::recursive_mutex> post_lock(post_lock_);
    if (peek_kept_) Discard(kept_, &doomed);
    peek_kept_ = false;
    for (Message& msg : posted_) Discard(msg, &doomed);
    for (DelayedRecord& rec : incoming_) Discard(rec.msg, &doomed);
    for (DelayedRecord& rec : delayed_) Discard(rec.msg, &doomed);
    posted_.clear();
    incoming_.clear();
    delayed_.clear();
  }
  for (Message& msg : doomed) delete msg.data;
}

void MessageQueue::Quit() {
  std::lock_guard<std::recursive_mutex> lock(post_lock_);
  quitting_ = true;
  wake_event_.Set();
}

bool MessageQueue::IsQuitting() {
  std::lock_guard<std::recursive_mutex> lock(post_lock_);
  return quitting_;
}

void MessageQueue::Restart() {
  std::lock_guard<std::recursive_mutex> lock(post_lock_);
  quitting_ = false;
}

bool MessageQueue::Enqueue(uint64_t trigger, MessageHandler* handler, uint32_t id,
                           MessageData* data, bool keep) {
  std::lock_guard<std::recursive_mutex> lock(post_lock_);
  if (quitting_) return false;
  if (handler) handler->AddPending();
  incoming_.push_back(DelayedRecord{trigger, sequence_++, Message{handler, id, data, !keep}});
  std::push_heap(incoming_.begin(), incoming_.end(), Later());
  wake_event_.Set();
  return true;
}

bool MessageQueue::Post(MessageHandler* handler, uint32_t id, MessageData* data, bool keep) {
  return Enqueue(os::GetTickCount64(), handler, id, data, keep);
}

bool MessageQueue::PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id,
                               MessageData* data, bool keep) {
  const uint64_t delay = delay_ms > 0 ? static_cast<uint64_t>(delay_ms) : 0;
  return Enqueue(os::GetTickCount64() + delay, handler, id, data, keep);
}

bool MessageQueue::PostAt(uint64_t tick, MessageHandler* handler, uint32_t id, MessageData* data) {
  return Enqueue(tick, handler, id, data, false);
}

bool MessageQueue::Get(Message* msg, int wait_ms) {
  {
    std::lock_guard<std::recursive_mutex> lock(queue_lock_);
    if (peek_kept_) {
      *msg = kept_;
      peek_kept_ = false;
      return true;
    }
  }
  const uint64_t start = os::GetTickCount64();
  for (;;) {
    int64_t next_delay = -1;
    bool quitting;
    {
      std::lock_guard<std::recursive_mutex> queue_lock(queue_lock_);
      const uint64_t now = os::GetTickCount64();
      {
        std::lock_guard<std::recursive_mutex> post_lock(post_lock_);
        // Due records go straight to the posted list, in heap order.
        while (!incoming_.empty()) {
          std::pop_heap(incoming_.begin(), incoming_.end(), Later());
          DelayedRecord rec = incoming_.back();
          incoming_.pop_back();
          if (rec.trigger <= now) {
            posted_.push_back(rec.msg);
          } else {
            delayed_.push_back(rec);
            std::push_heap(delayed_.begin(), delayed_.end(), Later());
          }
        }
        quitting = quitting_;
      }
      while (!delayed_.empty()) {
        const DelayedRecord& top = delayed_.front();
        if (top.trigger > now) {
          next_delay = static_cast<int64_t>(top.trigger - now);
          break;
        }
        posted_.push_back(top.msg);
        std::pop_heap(delayed_.begin(), delayed_.end(), Later());
        delayed_.pop_back();
      }
      if (!posted_.empty()) {
        *msg = posted_.front();
        posted_.pop_front();
        return true;
      }
    }
    if (quitting) return false;

    const int64_t elapsed = static_cast<int64_t>(os::GetTickCount64() - start);
    int64_t wait;
    if (wait_ms < 0) {
      wait = next_delay;
    } else {
      wait = std::max<int64_t>(0, wait_ms - elapsed);
      if (next_delay >= 0 && next_delay < wait) wait = next_delay;
    }
    wake_event_.Wait(static_cast<int>(std::min<int64_t>(wait, INT32_MAX)));
    wake_event_.Reset();
    if (wait_ms >= 0 && static_cast<int64_t>(os::GetTickCount64() - start) >= wait_ms) {
      // One last look, so a message that became due during the wait is not
      // reported as a time-out.
      std::lock_guard<std::recursive_mutex> queue_lock(queue_lock_);
      std::lock_guard<std::recursive_mutex> post_lock(post_lock_);
      if (incoming_.empty() && posted_.empty() &&
          (delayed_.empty() || delayed_.front().trigger > os::GetTickCount64())) {
        return false;
      }
    }
  }
}

bool MessageQueue::Peek(Message* msg, int wait_ms) {
  {
    std::lock_guard<std::recursive_mutex> lock(queue_lock_);
    if (peek_kept_) {
      *msg = kept_;
      return true;
    }
  }
  if (!Get(msg, wait_ms)) return false;
  std::lock_guard<std::recursive_mutex> lock(queue_lock_);
  kept_ = *msg;
  peek_kept_ = true;
  return true;
}

void MessageQueue::Discard(Message& msg, MessageList* removed) {
  removed->push_back(msg);
  if (msg.handler) msg.handler->RemovePending();
}

void MessageQueue::RemoveMatching(Heap& heap, MessageHandler* handler, uint32_t id,
                                  MessageList* removed) {
  auto matches = [&](const DelayedRecord& rec) {
    return rec.msg.removable && (!handler || rec.msg.handler == handler) &&
           (id == kMessageIdAny || rec.msg.message_id == id);
  };
  auto keep_end = std::stable_partition(heap.begin(), heap.end(),
                                        [&](const DelayedRecord& r) { return !matches(r); });
  for (auto it = keep_end; it != heap.end(); ++it) Discard(it->msg, removed);
  heap.erase(keep_end, heap.end());
  std::make_heap(heap.begin(), heap.end(), Later());
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  auto matches = [&](const Message& msg) {
    return (!handler || msg.handler == handler) && (id == kMessageIdAny || msg.message_id == id);
  };
  // Payloads are deleted after the locks are released: their destructors may
  // post, emit or take other locks.
  MessageList doomed;
  MessageList* out = removed ? removed : &doomed;
  {
    std::lock_guard<std::recursive_mutex> queue_lock(queue_lock_);
    if (peek_kept_ && kept_.removable && matches(kept_)) {
      Discard(kept_, out);
      peek_kept_ = false;
    }
    for (auto it = posted_.begin(); it != posted_.end();) {
      if (it->removable && it->message_id != kMessageIdDispose && matches(*it)) {
        Discard(*it, out);
        it = posted_.erase(it);
      } else {
        ++it;
      }
    }
    {
      std::lock_guard<std::recursive_mutex> post_lock(post_lock_);
      RemoveMatching(incoming_, handler, id, out);
    }
    RemoveMatching(delayed_, handler, id, out);
  }
  for (Message& msg : doomed) delete msg.data;
}

void MessageQueue::Dispatch(Message* msg) {
  if (msg->handler) {
    msg->handler->Dispatch(msg);
  } else {
    delete msg->data;
    msg->data = nullptr;
  }
}

int MessageQueue::GetDelay() {
  std::lock_guard<std::recursive_mutex> queue_lock(queue_lock_);
  if (!posted_.empty() || peek_kept_) return 0;
  const uint64_t now = os::GetTickCount64();
  int64_t delay = -1;
  auto consider = [&](const Heap& heap) {
    if (heap.empty()) return;
    const uint64_t trigger = heap.front().trigger;
    const int64_t d = trigger > now ? static_cast<int64_t>(trigger - now) : 0;
    if (delay < 0 || d < delay) delay = d;
  };
  {
    std::lock_guard<std::recursive_mutex> post_lock(post_lock_);
    consider(incoming_);
  }
  consider(delayed_);
  return static_cast<int>(std::min<int64_t>(delay, INT32_MAX));
}

}  // namespace network::base
