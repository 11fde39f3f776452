#include "net/base/MessageQueue.h"

#include <algorithm>

#include "os/TickCount.h"

namespace network::base {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<MessageQueue*> queues;
};

// The hot critical sections (a post, a take) are a few dozen instructions:
// spinning briefly before sleeping on the lock saves a futex sleep and wake
// per contended round, which otherwise costs more than the work itself.
constexpr int kLockSpinTries = 64;
// A taker that finds the queue empty watches for a post this many pauses
// (some tens of microseconds) before it sleeps: during a burst the posters
// then find no sleeper to wake, and a wake-up is a system call on each side.
constexpr int kIdleSpinTries = 2000;
// Most messages one TakeInOrder call hands out.
constexpr size_t kMaxBatch = 32;

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::unique_lock<std::mutex> LockBriefly(std::mutex& mutex) {
  for (int i = 0; i < kLockSpinTries; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    CpuPause();
  }
  return std::unique_lock<std::mutex>(mutex);
}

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

void MessageHandler::Dispatch(Message* msg) { DispatchRun(msg, 1); }

void MessageHandler::DispatchRun(Message* msgs, size_t count) {
  {
    std::lock_guard<std::recursive_mutex> lock(dispatch_lock_);
    for (size_t i = 0; i < count; ++i) {
      OnMessage(&msgs[i]);
      delete msgs[i].data;
      msgs[i].data = nullptr;
    }
    RemovePending(static_cast<int32_t>(count));
  }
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

int MessageHandler::PendingCount() { return pending_.load(std::memory_order_acquire); }

// A message counted here reaches a queue only after this returns, so the
// count cannot fall back to 0 (and a Shutdown cannot see the event still set
// from before) until the event has been reset.
void MessageHandler::AddPending() {
  if (pending_.fetch_add(1, std::memory_order_acq_rel) == 0) SyncIdleEvent();
}

void MessageHandler::RemovePending(int32_t count) {
  if (pending_.fetch_sub(count, std::memory_order_acq_rel) == count) SyncIdleEvent();
}

void MessageHandler::RemoveRemovedPending() {
  std::lock_guard<std::mutex> lock(pending_lock_);
  if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) SyncIdleEventLocked();
}

// Several threads may cross 0 at once and reach the lock in any order; each
// sets the event from the count it reads under the lock, so the last one
// leaves it right. The handler is not touched after the unlock (the
// destructor takes this lock to wait for that).
void MessageHandler::SyncIdleEvent() {
  std::lock_guard<std::mutex> lock(pending_lock_);
  SyncIdleEventLocked();
}

void MessageHandler::SyncIdleEventLocked() {
  const bool idle = pending_.load(std::memory_order_acquire) == 0;
  if (idle == idle_) return;
  idle_ = idle;
  if (idle) {
    idle_event_.Set();
  } else {
    idle_event_.Reset();
  }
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
// takes the registry lock inside the queue's lock (clearing a handler
// everywhere takes them the other way round).
MessageQueue::MessageQueue() {
  Instances::Add(this);
  registered_ = true;
}

void MessageQueue::Unregister() {
  if (!registered_) return;
  Instances::Remove(this);
  registered_ = false;
}

MessageQueue::~MessageQueue() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    quitting_ = true;
  }
  SignalQueueDestroyed.emit();
  Unregister();
  // Everything left goes, dispose messages included (their objects are
  // deleted here rather than leaked), after the lock is released.
  MessageList doomed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (peek_kept_) Discard(kept_, &doomed);
    peek_kept_ = false;
    for (Ready& ready : posted_) Discard(ready.msg, &doomed);
    for (auto& [key, msg] : delayed_) Discard(msg, &doomed);
    for (Running& slot : running_) {
      for (Message& msg : slot.backlog) Discard(msg, &doomed);
    }
    running_.clear();
    posted_.clear();
    delayed_.clear();
    delayed_by_handler_.clear();
  }
  for (Message& msg : doomed) delete msg.data;
}

void MessageQueue::Quit() {
  std::lock_guard<std::mutex> lock(lock_);
  quitting_ = true;
  wake_.notify_all();
}

bool MessageQueue::IsQuitting() {
  std::lock_guard<std::mutex> lock(lock_);
  return quitting_;
}

void MessageQueue::Restart() {
  std::lock_guard<std::mutex> lock(lock_);
  quitting_ = false;
}

bool MessageQueue::Enqueue(bool immediate, uint64_t trigger, MessageHandler* handler, uint32_t id,
                           MessageData* data, bool keep) {
  // Counted before the queue lock (and taken back when refused), so the
  // handler's own locks stay out of the queue's critical section.
  if (handler) handler->AddPending();
  bool accepted = false;
  bool wake = false;
  // Read before the lock, which is held for as little as can be; the FIFO's
  // ticks are kept from going backwards under it.
  const uint64_t now = immediate ? os::GetTickCount64() : 0;
  {
    const std::unique_lock<std::mutex> lock = LockBriefly(lock_);
    if (!quitting_) {
      const Message msg{handler, id, data, !keep};
      if (immediate) {
        const uint64_t tick = posted_.empty() ? now : std::max(now, posted_.back().key.trigger);
        posted_.push_back(Ready{Key{tick, sequence_++}, msg});
      } else {
        const Key key{trigger, sequence_++};
        delayed_.emplace_hint(delayed_.end(), key, msg);
        if (handler) delayed_by_handler_[handler].insert(key);
      }
      accepted = true;
      // A handler a TakeInOrder caller holds is taken up by that caller when
      // it comes back for more (a waiting caller holds none), so a post for
      // it wakes nobody: a woken taker would only pass the message on to
      // the holder's backlog, a futex wake and sleep per post in a burst.
      wake = waiters_ > 0 && !(immediate && HeldLocked(handler));
      posts_.fetch_add(1, std::memory_order_release);
    }
  }
  if (!accepted) {
    if (handler) handler->RemoveRemovedPending();
    return false;
  }
  // A waiter may be sleeping towards a later trigger: one wake-up is enough,
  // it re-reads the queue and passes the baton on when more is waiting.
  // Notified after the unlock, so the woken thread does not block on it.
  if (wake) wake_.notify_one();
  return true;
}

bool MessageQueue::Post(MessageHandler* handler, uint32_t id, MessageData* data, bool keep) {
  return Enqueue(true, 0, handler, id, data, keep);
}

bool MessageQueue::PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id,
                               MessageData* data, bool keep) {
  if (delay_ms <= 0) return Enqueue(true, 0, handler, id, data, keep);
  return Enqueue(false, os::GetTickCount64() + static_cast<uint64_t>(delay_ms), handler, id, data,
                 keep);
}

bool MessageQueue::PostAt(uint64_t tick, MessageHandler* handler, uint32_t id, MessageData* data) {
  return Enqueue(false, tick, handler, id, data, false);
}

void MessageQueue::EraseDelayedLocked(DelayedMap::iterator it) {
  if (MessageHandler* handler = it->second.handler) {
    auto index = delayed_by_handler_.find(handler);
    if (index != delayed_by_handler_.end()) {
      index->second.erase(it->first);
      if (index->second.empty()) delayed_by_handler_.erase(index);
    }
  }
  delayed_.erase(it);
}

bool MessageQueue::TakeDueLocked(Message* msg) {
  if (peek_kept_) {
    *msg = kept_;
    peek_kept_ = false;
    return true;
  }
  const bool delayed_due =
      !delayed_.empty() && delayed_.begin()->first.trigger <= os::GetTickCount64();
  if (delayed_due && (posted_.empty() || delayed_.begin()->first < posted_.front().key)) {
    *msg = delayed_.begin()->second;
    EraseDelayedLocked(delayed_.begin());
    return true;
  }
  if (posted_.empty()) return false;
  *msg = posted_.front().msg;
  posted_.pop_front();
  return true;
}

int64_t MessageQueue::NextDelayLocked(uint64_t now) const {
  if (delayed_.empty()) return -1;
  const uint64_t trigger = delayed_.begin()->first.trigger;
  return trigger > now ? static_cast<int64_t>(trigger - now) : 0;
}

void MessageQueue::PassOnAndUnlock(std::unique_lock<std::mutex>& lock) {
  // Another waiter takes the rest (or sleeps towards the next trigger)
  // while this caller is busy with what it took.
  const bool more = waiters_ > 0 && (!posted_.empty() || !delayed_.empty());
  lock.unlock();
  if (more) wake_.notify_one();
}

bool MessageQueue::WaitLocked(std::unique_lock<std::mutex>& lock, WaitState& state) {
  if (quitting_) return false;
  const uint64_t now = os::GetTickCount64();
  int64_t wait = NextDelayLocked(now);
  if (state.wait_ms >= 0) {
    const int64_t left =
        static_cast<int64_t>(state.wait_ms) - static_cast<int64_t>(now - state.start);
    if (left <= 0) return false;
    if (wait < 0 || left < wait) wait = left;
  }
  if (!state.spun) {
    state.spun = true;
    const uint64_t seen = posts_.load(std::memory_order_relaxed);
    lock.unlock();
    bool posted = false;
    for (int i = 0; i < kIdleSpinTries && !posted; ++i) {
      CpuPause();
      posted = posts_.load(std::memory_order_acquire) != seen;
    }
    lock.lock();
    // Busy: watch again next time the queue runs dry. Either way the caller
    // looks again: the queue may have quit while the lock was free.
    if (posted) state.spun = false;
    return true;
  }
  ++waiters_;
  if (wait < 0) {
    wake_.wait(lock);
  } else {
    wake_.wait_for(lock, std::chrono::milliseconds(wait));
  }
  --waiters_;
  return true;
}

bool MessageQueue::Get(Message* msg, int wait_ms) {
  WaitState state{wait_ms, wait_ms >= 0 ? os::GetTickCount64() : 0};
  std::unique_lock<std::mutex> lock = LockBriefly(lock_);
  for (;;) {
    if (TakeDueLocked(msg)) {
      PassOnAndUnlock(lock);
      return true;
    }
    if (!WaitLocked(lock, state)) return false;
  }
}

bool MessageQueue::TakeInOrder(std::vector<Message>* batch, const void* owner) {
  batch->clear();
  WaitState state{-1, 0};
  std::unique_lock<std::mutex> lock = LockBriefly(lock_);
  // What other callers left for this one's handlers comes first; handlers
  // with nothing left are free again.
  for (Running& slot : running_) {
    if (slot.owner != owner) continue;
    if (slot.backlog.empty()) {
      slot.owner = nullptr;
      slot.handler = nullptr;
      continue;
    }
    batch->insert(batch->end(), slot.backlog.begin(), slot.backlog.end());
    slot.backlog.clear();
  }
  for (;;) {
    // A burst is shared out in slices, so one round of the lock serves many
    // messages; a lone message goes alone.
    const size_t slice = std::clamp<size_t>(posted_.size() / 2, 1, kMaxBatch);
    size_t taken = 0;
    Message msg;
    while (taken < slice && TakeDueLocked(&msg)) {
      ++taken;
      if (!msg.handler || msg.message_id == kMessageIdDispose) {
        batch->push_back(msg);
        continue;
      }
      Running& slot = SlotForLocked(msg.handler, owner);
      if (slot.owner == owner) {
        batch->push_back(msg);
      } else {
        slot.backlog.push_back(msg);  // its owner runs it after the ones before
      }
    }
    if (!batch->empty()) {
      PassOnAndUnlock(lock);
      return true;
    }
    // Everything taken went to other callers' backlogs: what is left may
    // be this caller's to run, and a post that woke it may not wake it again.
    if (taken > 0) continue;
    if (!WaitLocked(lock, state)) return false;
  }
}

bool MessageQueue::HeldLocked(MessageHandler* handler) const {
  if (!handler) return false;
  return std::any_of(running_.begin(), running_.end(), [&](const Running& slot) {
    return slot.handler == handler && slot.owner != nullptr;
  });
}

MessageQueue::Running& MessageQueue::SlotForLocked(MessageHandler* handler, const void* owner) {
  Running* free_slot = nullptr;
  for (Running& slot : running_) {
    if (slot.handler == handler) return slot;
    if (!slot.handler && !free_slot) free_slot = &slot;
  }
  if (!free_slot) free_slot = &running_.emplace_back();
  free_slot->handler = handler;
  free_slot->owner = owner;
  return *free_slot;
}

bool MessageQueue::Peek(Message* msg, int wait_ms) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (peek_kept_) {
      *msg = kept_;
      return true;
    }
  }
  if (!Get(msg, wait_ms)) return false;
  std::lock_guard<std::mutex> lock(lock_);
  kept_ = *msg;
  peek_kept_ = true;
  return true;
}

void MessageQueue::Discard(Message& msg, MessageList* removed) {
  removed->push_back(msg);
  if (msg.handler) msg.handler->RemoveRemovedPending();
}

void MessageQueue::RemoveDelayedLocked(MessageHandler* handler, uint32_t id, MessageList* removed) {
  auto matches = [&](const Message& msg) {
    return msg.removable && (id == kMessageIdAny || msg.message_id == id);
  };
  if (!handler) {
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      auto next = std::next(it);
      if (matches(it->second)) {
        Discard(it->second, removed);
        EraseDelayedLocked(it);
      }
      it = next;
    }
    return;
  }
  auto index = delayed_by_handler_.find(handler);
  if (index == delayed_by_handler_.end()) return;
  // Copied: erasing the last key drops the index entry itself.
  const std::vector<Key> keys(index->second.begin(), index->second.end());
  for (const Key& key : keys) {
    auto it = delayed_.find(key);
    if (it == delayed_.end() || !matches(it->second)) continue;
    Discard(it->second, removed);
    EraseDelayedLocked(it);
  }
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  auto matches = [&](const Message& msg) {
    return (!handler || msg.handler == handler) && (id == kMessageIdAny || msg.message_id == id);
  };
  auto removable_match = [&](const Message& msg) {
    return msg.removable && msg.message_id != kMessageIdDispose && matches(msg);
  };
  // Payloads are deleted after the lock is released: their destructors may
  // post, emit or take other locks.
  MessageList doomed;
  MessageList* out = removed ? removed : &doomed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (peek_kept_ && kept_.removable && matches(kept_)) {
      Discard(kept_, out);
      peek_kept_ = false;
    }
    for (Ready& ready : posted_) {
      if (removable_match(ready.msg)) Discard(ready.msg, out);
    }
    posted_.erase(std::remove_if(posted_.begin(), posted_.end(),
                                 [&](const Ready& ready) { return removable_match(ready.msg); }),
                  posted_.end());
    RemoveDelayedLocked(handler, id, out);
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
  std::lock_guard<std::mutex> lock(lock_);
  if (!posted_.empty() || peek_kept_) return 0;
  const int64_t delay = NextDelayLocked(os::GetTickCount64());
  return static_cast<int>(std::min<int64_t>(delay, INT32_MAX));
}

}  // namespace network::base
