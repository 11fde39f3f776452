#include "net/base/MessageQueue.h"

#include <algorithm>
#include <chrono>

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
// Most messages one TakeInOrder call hands out: a lane's run costs one lock
// round per this many messages.
constexpr size_t kMaxBatch = 256;
// A taker whose lanes ran dry while nothing else waits keeps them this many
// pauses (a few microseconds) for more posts before it lets them go: in a
// stream that its runs keep up with, the lane then stays with it, and its
// posts wake and signal no one.
constexpr int kLingerTries = 256;
// A refill within this many pauses (a few hundred nanoseconds) counts as a
// stream, and the taker then waits this many more for the rest of it.
constexpr int kStreamTries = 8;
constexpr int kGatherTries = 128;
// A held lane's waiting run shorter than this, posted from other threads,
// is a stream its taker gathers a moment before it takes it.
constexpr size_t kSmallRun = 16;
// A taker that found only a short run of messages posted by other threads
// (from kPaceMinRun to kPaceRun) waiting for it at once is running just ahead of
// their posters: each of its takes then costs the posters more (the queue's
// and the lanes' memory moves to its core and back) than it saves. It waits
// kPaceTime before its next take instead, so its batches grow.
// A take that had to wait for its messages is not paced, nor one that found
// a lone message (a taker late back to an idle lane finds the next post
// there), so a lone post and the first of a burst go at once; nor is one of
// messages that pool threads posted (a chain of handlers posting on to each
// other).
constexpr auto kPaceTime = std::chrono::microseconds(50);
constexpr size_t kPaceMinRun = 2;
constexpr size_t kPaceRun = 128;
// Lanes left idle in the map (beyond, emptied lanes leave it).
constexpr size_t kIdleLanesKept = 1024;
// Emptied lanes kept for reuse.
constexpr size_t kSpareLanes = 64;

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void PaceBriefly() {
  const auto until = std::chrono::steady_clock::now() + kPaceTime;
  do {
    for (int i = 0; i < 16; ++i) CpuPause();
  } while (std::chrono::steady_clock::now() < until);
}

std::unique_lock<std::mutex> LockBriefly(std::mutex& mutex) {
  for (int i = 0; i < kLockSpinTries; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    CpuPause();
  }
  return std::unique_lock<std::mutex>(mutex);
}

// The taker whose batch this thread runs (a pool worker's), so a post can
// tell a handler reposting itself from posts of other threads.
thread_local const void* t_running_taker = nullptr;

// Inserted by key from the back: the list is in delivery order and what
// arrives (a due timer) almost always belongs at its end.
template <class List, class Item>
void InsertInOrder(List& list, const Item& item) {
  auto at = list.end();
  while (at != list.begin() && item.key < std::prev(at)->key) --at;
  list.insert(at, item);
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
MessageQueue::MessageQueue() : MessageQueue(false) {}

MessageQueue::MessageQueue(bool handler_lanes) : handler_lanes_(handler_lanes) {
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
    for (auto& [trigger, bucket] : delayed_) {
      for (DelayedRecord& record : bucket) Discard(record.msg, &doomed);
    }
    for (auto& [handler, lane] : lanes_) {
      for (Ready& ready : lane.messages) Discard(ready.msg, &doomed);
    }
    for (Ready& ready : free_) Discard(ready.msg, &doomed);
    posted_.clear();
    delayed_.clear();
    delayed_by_handler_.clear();
    ready_lanes_.clear();
    last_lane_ = nullptr;
    lanes_.clear();
    free_.clear();
  }
  for (Message& msg : doomed) delete msg.data;
}

void MessageQueue::Quit() {
  std::lock_guard<std::mutex> lock(lock_);
  quitting_ = true;
  signals_.fetch_add(1, std::memory_order_release);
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

MessageQueue::Lane& MessageQueue::LaneForLocked(MessageHandler* handler, bool* made_ready) {
  Lane* lane = last_lane_;
  // A burst goes to one handler mostly: its lane is the last one found.
  if (!lane || lane->handler != handler) {
    auto found = lanes_.find(handler);
    if (found != lanes_.end()) {
      lane = &found->second;
    } else if (!spare_lanes_.empty()) {
      LaneMap::node_type node = std::move(spare_lanes_.back());
      spare_lanes_.pop_back();
      node.key() = handler;
      lane = &lanes_.insert(std::move(node)).position->second;
      lane->posted_from_outside = false;
    } else {
      lane = &lanes_.try_emplace(handler).first->second;
    }
    lane->handler = handler;
    last_lane_ = lane;
  }
  // A lane that is neither ready nor held (new, or idle) is made ready.
  *made_ready = false;
  if (!lane->ready && !lane->held) {
    lane->ready = true;
    ready_lanes_.push_back(lane);
    *made_ready = true;
  }
  return *lane;
}

// The lane is neither listed nor held any more, and empty. It stays idle
// in the map (a handler that posts again finds it there) while the map is
// small; the handler's Shutdown clears it out (Clear).
void MessageQueue::RetireLaneLocked(Lane& lane, bool keep_idle) {
  if (keep_idle && lanes_.size() <= kIdleLanesKept) return;
  if (last_lane_ == &lane) last_lane_ = nullptr;
  LaneMap::node_type node = lanes_.extract(lane.handler);
  if (spare_lanes_.size() < kSpareLanes) spare_lanes_.push_back(std::move(node));
}

bool MessageQueue::StoreImmediateLocked(const Ready& ready) {
  if (!handler_lanes_) {
    posted_.push_back(ready);
    return true;
  }
  if (!ready.msg.handler) {
    free_.push_back(ready);
    return true;
  }
  bool made_ready = false;
  Lane& lane = LaneForLocked(ready.msg.handler, &made_ready);
  if (lane.held) {
    if (lane.messages.empty()) refills_.fetch_add(1, std::memory_order_release);
    if (t_running_taker != lane.holder) lane.posted_from_outside = true;
  } else if (!t_running_taker) {
    lane.posted_from_outside = true;
  }
  lane.messages.push_back(ready);
  return made_ready;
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
      bool signal = true;
      if (immediate) {
        last_tick_ = std::max(now, last_tick_);
        signal = StoreImmediateLocked(Ready{Key{last_tick_, sequence_++}, msg});
      } else {
        const auto bucket = delayed_.try_emplace(trigger).first;
        bucket->second.push_back(DelayedRecord{sequence_++, msg});
        if (handler) {
          auto& listed = delayed_by_handler_[handler];
          bucket->second.back().slot = listed.size();
          listed.push_back(DelayedPlace{bucket, std::prev(bucket->second.end())});
        }
      }
      accepted = true;
      // With lanes, a post into a lane already ready or held signals
      // nobody: the lane's taker runs it, or the one that takes the lane.
      // A watching taker looks again by itself, so only a sleeper is woken.
      if (signal) {
        signals_.fetch_add(1, std::memory_order_release);
        wake = WakeNeededLocked();
      }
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

MessageQueue::DelayedPlace MessageQueue::FirstDelayedLocked() {
  const auto bucket = delayed_.begin();
  return DelayedPlace{bucket, bucket->second.begin()};
}

void MessageQueue::EraseDelayedLocked(DelayedPlace place) {
  if (MessageHandler* handler = place.record->msg.handler) {
    auto index = delayed_by_handler_.find(handler);
    if (index != delayed_by_handler_.end()) {
      // The last record of the list takes the leaving one's slot.
      auto& listed = index->second;
      const size_t slot = place.record->slot;
      listed[slot] = listed.back();
      listed[slot].record->slot = slot;
      listed.pop_back();
      if (listed.empty()) delayed_by_handler_.erase(index);
    }
  }
  place.bucket->second.erase(place.record);
  if (place.bucket->second.empty()) delayed_.erase(place.bucket);
}

void MessageQueue::PromoteDueLocked() {
  auto place = [&](const Ready& ready) {
    if (!ready.msg.handler) {
      InsertInOrder(free_, ready);
      return;
    }
    bool made_ready = false;
    InsertInOrder(LaneForLocked(ready.msg.handler, &made_ready).messages, ready);
    if (made_ready) signals_.fetch_add(1, std::memory_order_release);
  };
  if (peek_kept_) {
    place(Ready{kept_key_, kept_});
    peek_kept_ = false;
  }
  if (delayed_.empty()) return;
  const uint64_t now = os::GetTickCount64();
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    const DelayedPlace first = FirstDelayedLocked();
    place(Ready{KeyOf(first), first.record->msg});
    EraseDelayedLocked(first);
  }
}

bool MessageQueue::TakeDueLocked(Message* msg) {
  if (handler_lanes_) return TakeDueFromLanesLocked(msg);
  if (peek_kept_) {
    *msg = kept_;
    peek_kept_ = false;
    return true;
  }
  const bool delayed_due = !delayed_.empty() && delayed_.begin()->first <= os::GetTickCount64();
  if (delayed_due) {
    const DelayedPlace first = FirstDelayedLocked();
    if (posted_.empty() || KeyOf(first) < posted_.front().key) {
      *msg = first.record->msg;
      EraseDelayedLocked(first);
      return true;
    }
  }
  if (posted_.empty()) return false;
  *msg = posted_.front().msg;
  posted_.pop_front();
  return true;
}

// Get on a queue with lanes: the earliest message of the free list and the
// ready lanes (held lanes are their takers'), one at a time.
bool MessageQueue::TakeDueFromLanesLocked(Message* msg) {
  if (peek_kept_) {
    *msg = kept_;
    peek_kept_ = false;
    return true;
  }
  PromoteDueLocked();
  ReadyList* from = free_.empty() ? nullptr : &free_;
  auto from_lane = ready_lanes_.end();
  for (auto it = ready_lanes_.begin(); it != ready_lanes_.end(); ++it) {
    ReadyList& messages = (*it)->messages;
    if (messages.empty()) continue;
    if (!from || messages.front().key < from->front().key) {
      from = &messages;
      from_lane = it;
    }
  }
  if (!from) return false;
  *msg = from->front().msg;
  from->pop_front();
  if (from_lane != ready_lanes_.end() && from->empty()) {
    Lane& lane = **from_lane;
    ready_lanes_.erase(from_lane);
    lane.ready = false;
    RetireLaneLocked(lane, true);
  }
  return true;
}

int64_t MessageQueue::NextDelayLocked(uint64_t now) const {
  if (delayed_.empty()) return -1;
  const uint64_t trigger = delayed_.begin()->first;
  return trigger > now ? static_cast<int64_t>(trigger - now) : 0;
}

bool MessageQueue::AnyReadyLocked() const {
  if (!handler_lanes_) return !posted_.empty();
  return !free_.empty() || !ready_lanes_.empty();
}

// A sleeper that was woken and has not taken the lock yet looks at the whole
// queue when it does (and passes on what it leaves), so a second post meanwhile
// need not wake anyone: during a burst that saves the poster a system call for
// every post that makes a lane ready.
bool MessageQueue::WakeNeededLocked() {
  if (waiters_ <= woken_ || (handler_lanes_ && spinners_ > 0)) return false;
  ++woken_;
  return true;
}

void MessageQueue::PassOnAndUnlock(std::unique_lock<std::mutex>& lock) {
  // Another waiter takes the rest (or sleeps towards the next trigger)
  // while this caller is busy with what it took; a watching taker looks
  // again by itself.
  const bool more = (AnyReadyLocked() || !delayed_.empty()) && WakeNeededLocked();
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
    // Whatever is signalled after this read (under the lock) changes it;
    // the caller looks again under the lock after the watch either way, so
    // a poster that skips the wake-up for a watcher loses nothing.
    const uint64_t seen = signals_.load(std::memory_order_relaxed);
    ++spinners_;
    lock.unlock();
    bool signalled = false;
    for (int i = 0; i < kIdleSpinTries && !signalled; ++i) {
      CpuPause();
      signalled = signals_.load(std::memory_order_acquire) != seen;
    }
    lock.lock();
    --spinners_;
    // Busy: watch again next time the queue runs dry.
    if (signalled) state.spun = false;
    return true;
  }
  ++waiters_;
  if (wait < 0) {
    wake_.wait(lock);
  } else {
    wake_.wait_for(lock, std::chrono::milliseconds(wait));
  }
  --waiters_;
  // Back, woken or not: a later post may need to wake another sleeper.
  if (woken_ > 0) --woken_;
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

// Lets go of a held lane: idle when empty, else ready again behind the
// lanes that waited meanwhile (true then, and watchers are signalled).
bool MessageQueue::ReleaseLaneLocked(Lane& lane) {
  lane.held = false;
  lane.holder = nullptr;
  if (lane.messages.empty()) {
    RetireLaneLocked(lane, true);
    return false;
  }
  lane.ready = true;
  ready_lanes_.push_back(&lane);
  signals_.fetch_add(1, std::memory_order_release);
  return true;
}

bool MessageQueue::TakeInOrder(Taker* taker) {
  std::vector<Message>& batch = taker->batch;
  std::vector<Lane*>& held = taker->held;
  batch.clear();
  // Messages taken so far: those in the batch and in the runs taken whole.
  size_t taken = 0;
  // A lane's waiting run goes whole when it fits: its list is swapped for an
  // empty one of this caller's, and the messages are read after the unlock.
  // Their posters wrote them on other cores; read one by one under the lock,
  // every cache miss kept the posters waiting for it.
  auto take_run = [&](Lane& lane) {
    if (lane.messages.empty() || taken >= kMaxBatch) return false;
    if (lane.messages.size() <= kMaxBatch - taken) {
      if (taker->runs_used == taker->runs.size()) taker->runs.emplace_back();
      ReadyList& run = taker->runs[taker->runs_used++];
      taken += lane.messages.size();
      run.swap(lane.messages);
      return true;
    }
    while (taken < kMaxBatch && !lane.messages.empty()) {
      batch.push_back(lane.messages.front().msg);
      lane.messages.pop_front();
      ++taken;
    }
    return true;
  };
  t_running_taker = taker;
  WaitState state{-1, 0};
  bool watched = false;
  if (taker->paced) {
    taker->paced = false;
    PaceBriefly();
  }
  // Set when this take waits for its messages (they came slowly).
  bool waited = false;
  std::unique_lock<std::mutex> lock = LockBriefly(lock_);
  for (;;) {
    PromoteDueLocked();
    // Another taker is idle: the held lanes with messages beyond the first
    // half go back to the ready list for it.
    if (held.size() > 1 && (waiters_ > 0 || spinners_ > 0)) {
      std::vector<Lane*> kept;
      size_t busy = 0;
      for (Lane* lane : held) busy += lane->messages.empty() ? 0 : 1;
      const size_t keep = (busy + 1) / 2;
      for (Lane* lane : held) {
        if (!lane->messages.empty() && kept.size() < keep) {
          kept.push_back(lane);
        } else {
          ReleaseLaneLocked(*lane);
        }
      }
      held.swap(kept);
    }
    while (taken < kMaxBatch && !free_.empty()) {
      batch.push_back(free_.front().msg);
      free_.pop_front();
      ++taken;
    }
    // The held lanes' runs go on: a post into a held lane signals no one,
    // so its holder takes it here. When only a few came meanwhile, from
    // other threads, and nothing else waits, they are a stream this caller
    // keeps up with one by one: it waits a moment for more first, so its
    // lock rounds do not crowd out the posters'. A handler reposting itself
    // is no stream and goes on at once.
    if (!watched && held.size() == 1 && free_.empty() && ready_lanes_.empty() && !quitting_) {
      size_t waiting = 0;
      bool from_outside = false;
      for (Lane* lane : held) {
        waiting += lane->messages.size();
        from_outside = from_outside || lane->posted_from_outside;
      }
      if (from_outside && waiting > 0 && waiting < kSmallRun) {
        watched = true;
        const uint64_t signals = signals_.load(std::memory_order_relaxed);
        lock.unlock();
        for (int i = 0; i < kGatherTries; ++i) {
          CpuPause();
          if (signals_.load(std::memory_order_acquire) != signals) break;
        }
        lock = LockBriefly(lock_);
        continue;
      }
    }
    bool outside = false;
    for (Lane* lane : held) {
      outside = outside || lane->posted_from_outside;
      lane->posted_from_outside = false;
      lane->gave = take_run(*lane);
    }
    // Then ready lanes: half of them at most, so a second taker woken below
    // finds the other half; at least one unless this caller has work and
    // another taker is idle (it is woken or watching), so a busy caller
    // takes no lane from an idle one, and no lane waits behind busy ones.
    const bool others_idle = waiters_ > 0 || spinners_ > 0;
    const size_t lane_limit = taken == 0 || !others_idle
                                  ? std::max<size_t>(1, ready_lanes_.size() / 2)
                                  : ready_lanes_.size() / 2;
    size_t lanes_taken = 0;
    while (taken < kMaxBatch && lanes_taken < lane_limit && !ready_lanes_.empty()) {
      Lane& lane = *ready_lanes_.front();
      ready_lanes_.pop_front();
      lane.ready = false;
      if (lane.messages.empty()) {  // cleared while it waited
        RetireLaneLocked(lane, true);
        continue;
      }
      lane.held = true;
      lane.holder = taker;
      outside = outside || lane.posted_from_outside;
      lane.posted_from_outside = false;
      lane.gave = true;
      held.push_back(&lane);
      ++lanes_taken;
      take_run(lane);
    }
    if (taken != 0) {
      taker->paced = outside && !waited && taken >= kPaceMinRun && taken < kPaceRun;
      // Held lanes stay with this caller only while it runs their messages:
      // one that gave nothing to this batch is let go (it is empty), so its
      // next post does not wait behind whatever this batch runs.
      std::erase_if(held, [&](Lane* lane) {
        if (lane->gave) return false;
        ReleaseLaneLocked(*lane);
        return true;
      });
      PassOnAndUnlock(lock);
      for (size_t i = 0; i < taker->runs_used; ++i) {
        for (const Ready& ready : taker->runs[i]) batch.push_back(ready.msg);
        taker->runs[i].clear();
      }
      taker->runs_used = 0;
      return true;
    }
    // Nothing anywhere. Held lanes that ran dry are kept a moment for more
    // posts (a stream this caller keeps up with then stays with it), then
    // let go; only then does this caller watch and sleep.
    if (!held.empty() && !watched && !quitting_) {
      watched = true;
      const uint64_t refills = refills_.load(std::memory_order_relaxed);
      const uint64_t signals = signals_.load(std::memory_order_relaxed);
      lock.unlock();
      bool stream = false;
      for (int i = 0; i < kLingerTries; ++i) {
        CpuPause();
        if (signals_.load(std::memory_order_acquire) != signals) break;
        if (refills_.load(std::memory_order_acquire) != refills) {
          // Posts coming this close together are a stream: let a few more
          // arrive, so the next run is not one message long. A post after
          // a pause goes at once.
          if (i < kStreamTries) {
            stream = true;
            for (int j = 0; j < kGatherTries; ++j) CpuPause();
          }
          break;
        }
      }
      waited = waited || !stream;
      lock = LockBriefly(lock_);
      continue;
    }
    for (Lane* lane : held) ReleaseLaneLocked(*lane);
    held.clear();
    waited = true;
    if (!WaitLocked(lock, state)) return false;
  }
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
  // Before everything still queued: it left the queue first.
  kept_key_ = Key{0, 0};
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
    for (auto bucket = delayed_.begin(); bucket != delayed_.end();) {
      // The bucket itself goes with its last record.
      const auto next_bucket = std::next(bucket);
      for (auto record = bucket->second.begin(); record != bucket->second.end();) {
        const auto next = std::next(record);
        if (matches(record->msg)) {
          Discard(record->msg, removed);
          EraseDelayedLocked(DelayedPlace{bucket, record});
        }
        record = next;
      }
      bucket = next_bucket;
    }
    return;
  }
  auto index = delayed_by_handler_.find(handler);
  if (index == delayed_by_handler_.end()) return;
  // The whole list is taken out first: erasing moves records within it, and
  // erasing its last record would drop the index entry itself.
  std::vector<DelayedPlace> listed = std::move(index->second);
  delayed_by_handler_.erase(index);
  std::vector<DelayedPlace> kept;
  for (const DelayedPlace& place : listed) {
    if (!matches(place.record->msg)) {
      place.record->slot = kept.size();
      kept.push_back(place);
      continue;
    }
    Discard(place.record->msg, removed);
    place.bucket->second.erase(place.record);
    if (place.bucket->second.empty()) delayed_.erase(place.bucket);
  }
  if (!kept.empty()) delayed_by_handler_.emplace(handler, std::move(kept));
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  auto matches = [&](const Message& msg) {
    return (!handler || msg.handler == handler) && (id == kMessageIdAny || msg.message_id == id);
  };
  auto removable_match = [&](const Ready& ready) {
    return ready.msg.removable && ready.msg.message_id != kMessageIdDispose && matches(ready.msg);
  };
  // Payloads are deleted after the lock is released: their destructors may
  // post, emit or take other locks.
  MessageList doomed;
  MessageList* out = removed ? removed : &doomed;
  auto clear_list = [&](ReadyList& list) {
    for (Ready& ready : list) {
      if (removable_match(ready)) Discard(ready.msg, out);
    }
    list.erase(std::remove_if(list.begin(), list.end(), removable_match), list.end());
  };
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (peek_kept_ && kept_.removable && matches(kept_)) {
      Discard(kept_, out);
      peek_kept_ = false;
    }
    clear_list(posted_);
    // An emptied lane stays where it is (ready or held) until its taker or
    // the next take retires it.
    if (handler) {
      auto found = lanes_.find(handler);
      if (found != lanes_.end()) {
        Lane& lane = found->second;
        clear_list(lane.messages);
        // The handler is going (Shutdown clears it): its idle lane goes too.
        if (!lane.ready && !lane.held && lane.messages.empty()) RetireLaneLocked(lane, false);
      }
    } else {
      for (auto& [owner, lane] : lanes_) clear_list(lane.messages);
      clear_list(free_);
    }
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
  if (!posted_.empty() || peek_kept_ || !free_.empty()) return 0;
  for (const auto& [handler, lane] : lanes_) {
    if (!lane.messages.empty()) return 0;
  }
  const int64_t delay = NextDelayLocked(os::GetTickCount64());
  return static_cast<int>(std::min<int64_t>(delay, INT32_MAX));
}

}  // namespace network::base
