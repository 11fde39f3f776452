// Messages, their receivers and the queue that orders them.
//
// A component derives from MessageHandler and posts itself message ids, at
// once or after a delay, to a MessageQueue (in practice the process's
// MessageThreadPool, which runs each OnMessage on a pool thread). Timers of
// the network layer are delayed messages to the object's own handler.
//
// Ownership: a message owns its payload. After OnMessage returns the payload
// is deleted; OnMessage may keep it by setting msg->data to nullptr. A post
// that is refused leaves the payload with the caller.
//
// Threads: any thread may post and any number may call Get. Immediate posts
// wait in a FIFO, delayed ones in a tree; Get merges both by trigger tick (a
// 64-bit monotonic millisecond clock, os::GetTickCount64), ties in posting
// order. One handler's messages never run at the same time (its dispatch
// lock). The pool keeps each handler's immediate posts in a lane of their
// own instead, merged with its due timers in the same order, and its
// workers take whole lanes (TakeInOrder): each handler's messages run one
// at a time in that order.
#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/base/Event.h"
#include "net/base/RingDeque.h"
#include "net/base/Sigslot.h"

namespace network::base {

// Message id of a dispose message: its payload is a DisposeData that deletes
// the object on the dispose thread. Clear never removes it once it is due.
constexpr uint32_t kMessageIdDispose = static_cast<uint32_t>(-2);
// "Every id" for Clear.
constexpr uint32_t kMessageIdAny = static_cast<uint32_t>(-1);
// Limit of the handler classes' Shutdown at the start of their destructors.
constexpr int kHandlerShutdownWaitMs = 100000;

class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// Owns one object and deletes it with itself (on the dispose thread when it
// travels in a dispose message).
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* object, std::string text = {})
      : object_(object), text_(std::move(text)) {}
  ~DisposeData() override { delete object_; }
  DisposeData(const DisposeData&) = delete;
  DisposeData& operator=(const DisposeData&) = delete;
  T* object() const { return object_; }
  const std::string& text() const { return text_; }

 private:
  T* object_;
  std::string text_;
};

class MessageHandler;

struct Message {
  MessageHandler* handler = nullptr;
  uint32_t message_id = 0;
  MessageData* data = nullptr;
  // Clear removes only removable messages (posts with keep = false).
  bool removable = true;
};
using MessageList = std::list<Message>;

class MessageQueue;

class MessageHandler {
 public:
  MessageHandler();
  virtual ~MessageHandler();
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  // Runs on a message thread, never concurrently with another message of
  // this handler.
  virtual void OnMessage(Message* msg) = 0;

  // Posts `id` for this handler (after `delay_ms` when not 0). False, and the
  // payload stays with the caller, when the handler is shutting down, no
  // queue is given or the queue refuses.
  bool Post(MessageQueue* queue, int delay_ms, uint32_t id, MessageData* data = nullptr,
            bool keep = false);
  // Runs OnMessage under the dispatch lock, then frees the payload.
  void Dispatch(Message* msg);
  // Refuses further posts, removes this handler's removable messages from
  // every queue and waits until none is pending (-1: without limit). True
  // when the handler became idle in time. Not from the handler's own
  // OnMessage: the running message counts as pending.
  bool Shutdown(int milliseconds);
  // Messages accepted by a queue and not yet dispatched or removed. A pool
  // thread running several messages of this handler in a row counts them
  // off together when the last of them returns.
  int PendingCount();

 private:
  friend class MessageQueue;
  void AddPending();
  // From a message thread that holds the dispatch lock (the destructor takes
  // it, so it waits for this thread to leave the idle event alone).
  void RemovePending(int32_t count);
  // From a thread that removes a message unrun: decrements under the pending
  // lock, which the destructor takes too.
  void RemoveRemovedPending();
  // Runs `count` messages of this handler in a row under one hold of the
  // dispatch lock, then counts them off at once.
  void DispatchRun(Message* msgs, size_t count);
  // After the count reached or left 0: brings the idle event in line with
  // the count as it is now.
  void SyncIdleEvent();
  void SyncIdleEventLocked();

  std::recursive_mutex dispatch_lock_;
  Event idle_event_{true, true};
  // Posters and message threads meet on the count alone; the lock is taken
  // only when it reaches or leaves 0, and orders the idle event's changes
  // (whoever locks last sees the latest count).
  std::atomic<int32_t> pending_{0};
  std::mutex pending_lock_;
  bool idle_ = true;  // idle_event_'s state; guarded by pending_lock_
  std::mutex post_lock_;
  bool closing_ = false;
};

class MessageQueue {
 public:
  MessageQueue();
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Refuses further posts; Get hands out what is due and then answers false.
  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();
  // Takes the next due message, waiting up to `wait_ms` (-1: without limit).
  virtual bool Get(Message* msg, int wait_ms = -1);
  // Like Get, but the next Get or Peek answers the same message again.
  virtual bool Peek(Message* msg, int wait_ms = 0);
  virtual bool Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr,
                    bool keep = false);
  virtual bool PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id = 0,
                           MessageData* data = nullptr, bool keep = false);
  // `tick` is an os::GetTickCount64 value.
  virtual bool PostAt(uint64_t tick, MessageHandler* handler, uint32_t id = 0,
                      MessageData* data = nullptr);
  // Removes the removable messages of `handler` (nullptr: any) with `id`
  // (kMessageIdAny: any). Removed messages go to `removed` when given (the
  // caller then owns their payloads), else their payloads are deleted.
  virtual void Clear(MessageHandler* handler, uint32_t id = kMessageIdAny,
                     MessageList* removed = nullptr);
  virtual void Dispatch(Message* msg);
  // Milliseconds until the next message is due: 0 when one is due, -1 when
  // the queue holds nothing.
  virtual int GetDelay();

  // Emitted by the destructor, on the destroying thread.
  qvsigslot::signal0<> SignalQueueDestroyed;

  // The process-wide list of queues, so a handler can be cleared everywhere.
  class Instances {
   public:
    static void Add(MessageQueue* queue);
    static void Remove(MessageQueue* queue);
    static void ClearHandler(MessageHandler* handler);
  };

 protected:
  // A queue whose takers run what they take (the pool's workers) keeps each
  // handler's immediate messages in a lane of their own, and a list of the
  // lanes ready to be taken (see TakeInOrder).
  explicit MessageQueue(bool handler_lanes);
  // Leaves the process-wide list. A derived queue calls it at the end of its
  // own destructor, before the base part goes: clearing a handler everywhere
  // calls Clear on every listed queue from any thread, and must not meet a
  // queue whose destruction has reached its base.
  void Unregister();

  // Delivery order: trigger tick, then posting order.
  struct Key {
    uint64_t trigger;
    uint64_t sequence;
    auto operator<=>(const Key&) const = default;
  };
  struct Ready {
    Key key;
    Message msg;
  };
  using ReadyList = RingDeque<Ready>;
  // One handler's immediate messages, in delivery order.
  struct Lane {
    MessageHandler* handler = nullptr;
    ReadyList messages;
    bool ready = false;            // listed in the ready lanes
    bool held = false;             // a taker runs messages from it
    bool gave = false;             // gave messages to its taker's current batch
    const void* holder = nullptr;  // the taker holding it
    // Posted to while held by another thread than its taker's, or while
    // waiting by a thread that is no taker.
    bool posted_from_outside = false;
  };
  // One TakeInOrder caller's state: its batch and the lanes it holds.
  struct Taker {
    std::vector<Message> batch;
    // Lane runs taken whole under the lock and moved into the batch after
    // it; the first `runs_used` are in use, the others empty for reuse.
    std::vector<ReadyList> runs;
    size_t runs_used = 0;
    std::vector<Lane*> held;
    bool paced = false;  // its batch was a short run it found at once
  };
  // For callers that run what they take (the pool's workers, on a queue
  // made with handler lanes), in place of Get without a limit: frees the
  // lanes the caller's previous batch came from (run by now) and replaces
  // the batch with the next one, waiting until there is one. A caller
  // takes whole lanes: one handler's messages go to one caller at a time,
  // each handler's messages thus run one at a time and in their order, and
  // a post for a handler whose lane is held or already waiting wakes
  // nobody. Messages in a batch count as handed out (Clear leaves them);
  // those still in a lane do not. False once the queue quits with nothing
  // due.
  bool TakeInOrder(Taker* taker);
  // Runs a batch from TakeInOrder on the calling thread: each run of
  // consecutive messages of one handler under one hold of its dispatch lock,
  // counted off together; `dispose` receives dispose messages in their turn.
  template <class DisposeFn>
  void DispatchBatch(std::vector<Message>& batch, DisposeFn&& dispose) {
    for (size_t i = 0; i < batch.size();) {
      Message& msg = batch[i];
      if (msg.message_id == kMessageIdDispose) {
        dispose(msg);
        ++i;
        continue;
      }
      if (!msg.handler) {
        Dispatch(&msg);
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < batch.size() && batch[end].handler == msg.handler &&
             batch[end].message_id != kMessageIdDispose) {
        ++end;
      }
      msg.handler->DispatchRun(&batch[i], end - i);
      i = end;
    }
  }

 private:
  // Delayed messages sit in buckets by trigger tick, in a tree of the ticks;
  // a bucket keeps its messages in posting order. The tree holds one node
  // per distinct trigger, not per message, so a post's search stays short
  // however many messages wait. Every handler's records are listed beside
  // it, each record knowing its slot there: clearing one handler costs O(k)
  // for its k messages, and a record that fires leaves its list in O(1).
  struct DelayedRecord {
    uint64_t sequence;
    Message msg;
    size_t slot = 0;  // its place in delayed_by_handler_[msg.handler]
  };
  using DelayedBucket = std::list<DelayedRecord>;
  using DelayedMap = std::map<uint64_t, DelayedBucket>;
  struct DelayedPlace {
    DelayedMap::iterator bucket;
    DelayedBucket::iterator record;
  };
  using LaneMap = std::unordered_map<MessageHandler*, Lane>;
  struct WaitState {
    int wait_ms;     // -1: no limit
    uint64_t start;  // tick of the call, with a limit
    bool spun = false;
  };

  bool Enqueue(bool immediate, uint64_t trigger, MessageHandler* handler, uint32_t id,
               MessageData* data, bool keep);
  // Under lock_: stores an immediate post; true when it made work ready.
  bool StoreImmediateLocked(const Ready& ready);
  // Under lock_: moves the next due message into `msg`.
  bool TakeDueLocked(Message* msg);
  bool TakeDueFromLanesLocked(Message* msg);
  // Under lock_, lanes only: moves due delayed messages (and a message kept
  // by Peek) into their lanes, in delivery order.
  void PromoteDueLocked();
  // Under lock_: the lane of `handler`, made ready when it is new.
  Lane& LaneForLocked(MessageHandler* handler, bool* made_ready);
  void RetireLaneLocked(Lane& lane, bool keep_idle);
  bool ReleaseLaneLocked(Lane& lane);
  // Under lock_: milliseconds until the next delayed message (-1: none).
  int64_t NextDelayLocked(uint64_t now) const;
  // Under lock_: whether anything immediate is waiting for a taker.
  bool AnyReadyLocked() const;
  // Under lock_: waits for a post, the next trigger or the limit; false when
  // the caller should give up (limit reached, or quitting).
  bool WaitLocked(std::unique_lock<std::mutex>& lock, WaitState& state);
  // Under lock_: whether a sleeping taker should be woken for new work,
  // counting it as woken then; a taker woken already and not yet back needs
  // no second wake-up (it looks at everything, and passes on what is more).
  bool WakeNeededLocked();
  void PassOnAndUnlock(std::unique_lock<std::mutex>& lock);
  // Under lock_, with delayed_ not empty: the earliest delayed message.
  DelayedPlace FirstDelayedLocked();
  static Key KeyOf(const DelayedPlace& place) {
    return Key{place.bucket->first, place.record->sequence};
  }
  void EraseDelayedLocked(DelayedPlace place);
  void RemoveDelayedLocked(MessageHandler* handler, uint32_t id, MessageList* removed);
  static void Discard(Message& msg, MessageList* removed);

  // One lock over everything below; a post and a take are each one round.
  mutable std::mutex lock_;
  std::condition_variable wake_;
  int waiters_ = 0;
  int woken_ = 0;  // waiters notified and not yet back, never above waiters_
  // Bumped under lock_ whenever work may have become ready for a taker (every
  // post without lanes; with lanes, a lane made ready, a handler-less or a
  // delayed post, Quit), watched without the lock by idle takers; on a line
  // of its own, so their watching does not slow the lock.
  alignas(64) std::atomic<uint64_t> signals_{0};
  // Bumped under lock_ when a post lands in a held lane that had run dry,
  // watched by its taker before it lets the lane go.
  alignas(64) std::atomic<uint64_t> refills_{0};
  [[maybe_unused]] alignas(64) char after_refills_ = 0;  // ends the line
  ReadyList posted_;                                     // immediate posts, in posting order
  DelayedMap delayed_;
  std::unordered_map<MessageHandler*, std::vector<DelayedPlace>> delayed_by_handler_;
  // With handler lanes: immediate posts of each handler, the lanes ready
  // to be taken in the order they became ready, handler-less messages
  // (dispose messages among them) that any taker may take, and emptied
  // lanes kept for reuse, so a burst's lanes cost no allocation.
  const bool handler_lanes_;
  LaneMap lanes_;
  RingDeque<Lane*> ready_lanes_;
  ReadyList free_;
  std::vector<LaneMap::node_type> spare_lanes_;
  Lane* last_lane_ = nullptr;  // the lane LaneForLocked found last
  uint64_t last_tick_ = 0;     // the latest immediate trigger, so ticks never go back
  int spinners_ = 0;           // takers watching signals_ instead of sleeping
  bool peek_kept_ = false;
  Message kept_;
  Key kept_key_{};
  bool quitting_ = false;
  uint64_t sequence_ = 0;
  bool registered_ = false;
};

}  // namespace network::base
