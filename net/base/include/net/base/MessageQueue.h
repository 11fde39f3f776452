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
// Threads: any thread may post and any number may call Get (the pool's
// workers do). Immediate posts wait in a FIFO, delayed ones in a tree; Get
// merges both by trigger tick (a 64-bit monotonic millisecond clock,
// os::GetTickCount64), ties in posting order. One handler's messages never
// run at the same time (its dispatch lock); the pool also runs them in the
// order they leave the queue.
#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/base/Event.h"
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
  // Leaves the process-wide list. A derived queue calls it at the end of its
  // own destructor, before the base part goes: clearing a handler everywhere
  // calls Clear on every listed queue from any thread, and must not meet a
  // queue whose destruction has reached its base.
  void Unregister();
  // For callers that run what they take (the pool's workers), in place of
  // Get without a limit: replaces `batch` (the caller's previous batch, all
  // run by now) with the next one, waiting until there is one. `owner`
  // identifies the caller. One handler's messages go to one caller at a
  // time: a message whose handler another caller holds waits for that
  // caller's next batch, so each handler's messages run one at a time and
  // in the order they left the queue. Messages waiting so count as handed
  // out (Clear leaves them). False once the queue quits with nothing due.
  bool TakeInOrder(std::vector<Message>* batch, const void* owner);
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
  // Delayed messages sit in a tree, and every handler's keys in an index
  // beside it, so clearing one handler costs O(k log n) for its k messages
  // instead of a pass over (and a rebuild of) every delayed record.
  using DelayedMap = std::map<Key, Message>;
  // A handler some TakeInOrder caller holds, with the messages left for it.
  // Only the address is used: the handler may be gone by the time its
  // caller comes back.
  struct Running {
    MessageHandler* handler = nullptr;
    const void* owner = nullptr;
    std::deque<Message> backlog;
  };
  struct WaitState {
    int wait_ms;     // -1: no limit
    uint64_t start;  // tick of the call, with a limit
    bool spun = false;
  };

  bool Enqueue(bool immediate, uint64_t trigger, MessageHandler* handler, uint32_t id,
               MessageData* data, bool keep);
  // Under lock_: moves the next due message into `msg`.
  bool TakeDueLocked(Message* msg);
  // Under lock_: milliseconds until the next delayed message (-1: none).
  int64_t NextDelayLocked(uint64_t now) const;
  // Under lock_: waits for a post, the next trigger or the limit; false when
  // the caller should give up (limit reached, or quitting).
  bool WaitLocked(std::unique_lock<std::mutex>& lock, WaitState& state);
  void PassOnAndUnlock(std::unique_lock<std::mutex>& lock);
  Running& SlotForLocked(MessageHandler* handler, const void* owner);
  // Under lock_: whether a TakeInOrder caller holds `handler`.
  bool HeldLocked(MessageHandler* handler) const;
  void EraseDelayedLocked(DelayedMap::iterator it);
  void RemoveDelayedLocked(MessageHandler* handler, uint32_t id, MessageList* removed);
  static void Discard(Message& msg, MessageList* removed);

  // One lock over everything below; a post and a take are each one round.
  mutable std::mutex lock_;
  std::condition_variable wake_;
  int waiters_ = 0;
  // Accepted posts, watched without the lock by idle takers; on a line of
  // its own, so their watching does not slow the lock.
  alignas(64) std::atomic<uint64_t> posts_{0};
  [[maybe_unused]] alignas(64) char after_posts_ = 0;  // ends posts_'s line
  std::deque<Ready> posted_;                           // immediate posts, in posting order
  DelayedMap delayed_;
  std::unordered_map<MessageHandler*, std::set<Key>> delayed_by_handler_;
  std::vector<Running> running_;  // slots are reused, so few and unsorted
  bool peek_kept_ = false;
  Message kept_;
  bool quitting_ = false;
  uint64_t sequence_ = 0;
  bool registered_ = false;
};

}  // namespace network::base
