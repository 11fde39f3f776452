#include <apr_pools.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/MessageThreadPool.h"
#include "os/Thread.h"
#include "os/TickCount.h"

namespace network::base {
namespace {

// Counts deletions, so tests see who frees a payload and on which thread.
struct Probe : MessageData {
  explicit Probe(std::atomic<int>* deleted, std::string* thread = nullptr)
      : deleted_(deleted), thread_(thread) {}
  ~Probe() override {
    if (thread_) *thread_ = os::CurrentThreadName();
    ++*deleted_;
  }
  std::atomic<int>* deleted_;
  std::string* thread_;
};

class Recorder : public MessageHandler {
 public:
  ~Recorder() override { Shutdown(kHandlerShutdownWaitMs); }
  void OnMessage(Message* msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(msg->message_id);
    threads_.push_back(os::CurrentThreadName());
    cv_.notify_all();
  }
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ids_.size() >= n; });
  }
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  std::vector<std::string> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint32_t> ids_;
  std::vector<std::string> threads_;
};

class AprPool {
 public:
  AprPool() { apr_pool_create(&pool_, nullptr); }
  ~AprPool() { apr_pool_destroy(pool_); }
  apr_pool_t* get() const { return pool_; }

 private:
  apr_pool_t* pool_ = nullptr;
};

std::vector<uint32_t> DrainIds(MessageQueue& queue) {
  std::vector<uint32_t> ids;
  Message msg;
  while (queue.Get(&msg, 0)) {
    ids.push_back(msg.message_id);
    queue.Dispatch(&msg);
  }
  return ids;
}

TEST(MessageQueueTest, OrderOfDelivery) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int64_t>> posts;  // id, trigger offset from now (ms)
    std::vector<uint32_t> expected;
  };
  const uint64_t far = (uint64_t{1} << 32) + 1;  // one tick past a 32-bit wrap
  constexpr int64_t kNow = INT64_MIN;            // an immediate Post
  const std::vector<Case> cases = {
      {"same tick keeps posting order", {{1, 0}, {2, 0}, {3, 0}}, {1, 2, 3}},
      {"earlier trigger first", {{1, -5}, {2, -20}, {3, -10}}, {2, 3, 1}},
      {"ties in posting order", {{1, -10}, {2, -20}, {3, -10}}, {2, 1, 3}},
      // With 32-bit ticks this record would look due; it is 49.7 days away.
      {"no 32-bit wrap", {{1, static_cast<int64_t>(far)}, {2, 0}}, {2}},
      // Immediate posts and timers merge by trigger tick.
      {"overdue timer before a later post", {{1, kNow}, {2, -20}, {3, kNow}}, {2, 1, 3}},
      {"posts before a timer due later", {{1, kNow}, {2, kNow}, {3, 5000}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageQueue queue;
    Recorder handler;
    const uint64_t now = os::GetTickCount64();
    for (auto [id, offset] : c.posts) {
      if (offset == kNow) {
        ASSERT_TRUE(queue.Post(&handler, id));
      } else {
        ASSERT_TRUE(queue.PostAt(now + offset, &handler, id));
      }
    }
    EXPECT_EQ(DrainIds(queue), c.expected);
    queue.Clear(nullptr);
  }
}

TEST(MessageQueueTest, ClearOfDelayedMessageRestoresPendingCount) {
  MessageQueue queue;
  Recorder handler;
  std::atomic<int> deleted{0};
  ASSERT_TRUE(handler.Post(&queue, 0, 7));
  EXPECT_EQ(handler.PendingCount(), 1);
  ASSERT_TRUE(handler.Post(&queue, 1000, 9, new Probe(&deleted)));
  EXPECT_EQ(handler.PendingCount(), 2);
  queue.Clear(&handler, 9);
  EXPECT_EQ(handler.PendingCount(), 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(DrainIds(queue), std::vector<uint32_t>{7});
  EXPECT_EQ(handler.PendingCount(), 0);
  EXPECT_EQ(queue.GetDelay(), -1);
}

TEST(MessageQueueTest, ClearHandsRemovedMessagesToTheCaller) {
  MessageQueue queue;
  Recorder a, b;
  std::atomic<int> deleted{0};
  queue.Post(&a, 1, new Probe(&deleted));
  queue.PostDelayed(500, &a, 2);
  queue.Post(&b, 3);
  MessageList removed;
  queue.Clear(&a, kMessageIdAny, &removed);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(deleted, 0);  // the payload is the caller's now
  for (Message& msg : removed) delete msg.data;
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(DrainIds(queue), std::vector<uint32_t>{3});
}

// Timers of several handlers that share trigger ticks: clearing some of one
// handler's leaves every other timer in its place, in trigger and posting
// order, and a handler cleared twice has nothing left to clear.
TEST(MessageQueueTest, ClearingOneHandlersTimersLeavesTheOthersInOrder) {
  MessageQueue queue;
  Recorder a, b;
  const uint64_t now = os::GetTickCount64();
  // (handler, id, trigger offset): a's and b's timers interleaved on two ticks.
  const struct {
    Recorder* handler;
    uint32_t id;
    int64_t offset;
  } posts[] = {{&a, 1, -10}, {&b, 2, -10}, {&a, 3, -20}, {&a, 4, -10},
               {&b, 5, -20}, {&a, 1, -20}, {&b, 6, -10}, {&a, 7, 5000}};
  for (const auto& post : posts)
    ASSERT_TRUE(queue.PostAt(now + post.offset, post.handler, post.id));
  EXPECT_EQ(a.PendingCount(), 5);
  queue.Clear(&a, 1);
  EXPECT_EQ(a.PendingCount(), 3);
  queue.Clear(&a, 7);
  queue.Clear(&a, 7);
  EXPECT_EQ(DrainIds(queue), (std::vector<uint32_t>{3, 5, 2, 4, 6}));
  EXPECT_EQ(a.PendingCount(), 0);
  EXPECT_EQ(b.PendingCount(), 0);
  EXPECT_EQ(queue.GetDelay(), -1);
}

TEST(MessageQueueTest, KeptMessageSurvivesClear) {
  MessageQueue queue;
  Recorder handler;
  queue.Post(&handler, 1, nullptr, /*keep=*/true);
  queue.Post(&handler, 2);
  queue.Clear(&handler);
  EXPECT_EQ(DrainIds(queue), std::vector<uint32_t>{1});
}

TEST(MessageQueueTest, GetWithZeroLimitOnEmptyQueue) {
  MessageQueue queue;
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
}

TEST(MessageQueueTest, GetDelay) {
  MessageQueue queue;
  Recorder handler;
  EXPECT_EQ(queue.GetDelay(), -1);
  queue.PostDelayed(300, &handler, 1);
  const int delay = queue.GetDelay();
  EXPECT_GT(delay, 200);
  EXPECT_LE(delay, 300);
  queue.Post(&handler, 2);
  EXPECT_EQ(queue.GetDelay(), 0);
  Message msg;
  ASSERT_TRUE(queue.Peek(&msg, 0));  // the due message now sits in the posted list
  EXPECT_EQ(msg.message_id, 2u);
  EXPECT_EQ(queue.GetDelay(), 0);
  queue.Clear(nullptr);
}

TEST(MessageQueueTest, PeekReturnsTheSameMessageToTheNextGet) {
  MessageQueue queue;
  Recorder handler;
  queue.Post(&handler, 4);
  queue.Post(&handler, 5);
  Message peeked, got;
  ASSERT_TRUE(queue.Peek(&peeked, 0));
  ASSERT_TRUE(queue.Peek(&peeked, 0));
  ASSERT_TRUE(queue.Get(&got, 0));
  EXPECT_EQ(peeked.message_id, 4u);
  EXPECT_EQ(got.message_id, 4u);
  queue.Dispatch(&got);
  EXPECT_EQ(DrainIds(queue), std::vector<uint32_t>{5});
}

TEST(MessageQueueTest, QuitAndRestart) {
  MessageQueue queue;
  Recorder handler;
  std::atomic<int> deleted{0};
  queue.Post(&handler, 1);
  queue.Quit();
  EXPECT_TRUE(queue.IsQuitting());
  auto* payload = new Probe(&deleted);
  EXPECT_FALSE(handler.Post(&queue, 0, 2, payload));
  EXPECT_EQ(deleted, 0);  // a refused payload stays with the caller
  delete payload;
  EXPECT_EQ(handler.PendingCount(), 1);
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, -1));  // what was posted before Quit still comes out
  queue.Dispatch(&msg);
  EXPECT_FALSE(queue.Get(&msg, -1));  // then a quitting queue answers at once
  queue.Restart();
  EXPECT_TRUE(handler.Post(&queue, 0, 3));
  EXPECT_EQ(DrainIds(queue), std::vector<uint32_t>{3});
}

TEST(MessageQueueTest, DisposeMessageIsNeverClearedOnceDue) {
  MessageQueue queue;
  Recorder handler;
  std::atomic<int> deleted{0};
  queue.Post(&handler, 1);
  queue.Post(nullptr, kMessageIdDispose, new Probe(&deleted));
  Message msg;
  ASSERT_TRUE(queue.Peek(&msg, 0));  // both are now in the posted list
  queue.Clear(nullptr);
  ASSERT_TRUE(queue.Get(&msg, 0));
  EXPECT_EQ(msg.message_id, kMessageIdDispose);
  queue.Dispatch(&msg);
  EXPECT_EQ(deleted, 1);
}

TEST(MessageQueueTest, PayloadIsDeletedAfterDispatchUnlessTaken) {
  struct Taker : MessageHandler {
    void OnMessage(Message* msg) override {
      if (msg->message_id == 2) {
        taken.reset(msg->data);
        msg->data = nullptr;
      }
    }
    std::unique_ptr<MessageData> taken;
  } handler;
  MessageQueue queue;
  std::atomic<int> deleted{0};
  queue.Post(&handler, 1, new Probe(&deleted));
  queue.Post(&handler, 2, new Probe(&deleted));
  DrainIds(queue);
  EXPECT_EQ(deleted, 1);
  handler.taken.reset();
  EXPECT_EQ(deleted, 2);
}

TEST(MessageQueueTest, DestroyedQueueFreesEverythingAndSignals) {
  struct Watcher : qvsigslot::has_slots<> {
    void OnDestroyed() { destroyed = true; }
    bool destroyed = false;
  } watcher;
  Recorder handler;
  std::atomic<int> deleted{0};
  {
    MessageQueue queue;
    queue.SignalQueueDestroyed.connect(&watcher, &Watcher::OnDestroyed);
    queue.Post(&handler, 1, new Probe(&deleted));
    queue.PostDelayed(10000, &handler, 2, new Probe(&deleted));
    queue.Post(nullptr, kMessageIdDispose, new Probe(&deleted));
  }
  EXPECT_TRUE(watcher.destroyed);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(handler.PendingCount(), 0);
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  AprPool pool_;
};

TEST_F(ThreadPoolTest, MessagesRunOnProcessThreadsAndDisposalOnTheDisposeThread) {
  MessageThreadPool threads(2, pool_.get());
  ASSERT_TRUE(threads.Start());
  Recorder handler;
  for (uint32_t id = 1; id <= 20; ++id) ASSERT_TRUE(handler.Post(&threads, 0, id));
  ASSERT_TRUE(handler.WaitForCount(20));
  for (const std::string& name : handler.threads()) EXPECT_EQ(name, "netbase.ProcessMessageThread");

  struct Disposable {
    ~Disposable() {
      *thread = os::CurrentThreadName();
      done->Set();
    }
    std::string* thread;
    Event* done;
  };
  std::string thread;
  Event done(true, false);
  ASSERT_TRUE(threads.Post(nullptr, kMessageIdDispose,
                           new DisposeData<Disposable>(new Disposable{&thread, &done}, "probe")));
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_EQ(thread, "DisposeThread");
}

TEST_F(ThreadPoolTest, OneThreadPoolDispatchesOnTheLoopThread) {
  MessageThreadPool threads(1, pool_.get());
  ASSERT_TRUE(threads.Start());
  Recorder handler;
  handler.Post(&threads, 0, 1);
  ASSERT_TRUE(handler.WaitForCount(1));
  EXPECT_EQ(handler.threads()[0], "netbase.GetMessageThread");
}

TEST_F(ThreadPoolTest, OneHandlersMessagesNeverOverlap) {
  struct Serial : MessageHandler {
    ~Serial() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message*) override {
      if (++inside > 1) overlapped = true;
      std::this_thread::yield();
      --inside;
      if (++count == 4000) done.Set();
    }
    std::atomic<int> inside{0}, count{0};
    std::atomic<bool> overlapped{false};
    Event done{true, false};
  } handler;
  MessageThreadPool threads(4, pool_.get());
  ASSERT_TRUE(threads.Start());
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) handler.Post(&threads, 0, 1);
    });
  }
  for (auto& poster : posters) poster.join();
  // Only bounds a hang: every message yields its thread, and on a loaded
  // machine 4,000 yields can take tens of seconds.
  ASSERT_TRUE(handler.done.Wait(100000));
  EXPECT_FALSE(handler.overlapped);
}

TEST_F(ThreadPoolTest, EachHandlersMessagesRunInPostingOrder) {
  // Several handlers share four workers; each must see its own messages in
  // the order they were posted, however the workers interleave.
  constexpr uint32_t kLast = 3000;
  struct Sequence : MessageHandler {
    ~Sequence() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message* msg) override {
      if (msg->message_id != next) out_of_order = true;
      next = msg->message_id + 1;
      if (msg->message_id == kLast) done.Set();
    }
    uint32_t next = 1;  // only OnMessage touches it, one message at a time
    std::atomic<bool> out_of_order{false};
    Event done{true, false};
  };
  MessageThreadPool threads(4, pool_.get());
  ASSERT_TRUE(threads.Start());
  std::vector<std::unique_ptr<Sequence>> handlers(6);
  for (auto& handler : handlers) handler = std::make_unique<Sequence>();
  for (uint32_t id = 1; id <= kLast; ++id) {
    for (auto& handler : handlers) ASSERT_TRUE(handler->Post(&threads, 0, id));
  }
  for (auto& handler : handlers) {
    ASSERT_TRUE(handler->done.Wait(20000));
    EXPECT_FALSE(handler->out_of_order);
  }
}

// A post for a handler a worker is running wakes no other worker (that
// worker takes it when it comes back), but a post for any other handler
// does: the held handler's next message runs once its current one ends,
// and the other handler's runs meanwhile on the second worker.
TEST_F(ThreadPoolTest, PostsForAHandlerInUseRunAfterItAndOthersRunBeside) {
  struct Blocking : MessageHandler {
    ~Blocking() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message* msg) override {
      if (msg->message_id == 1) {
        entered.Set();
        release.Wait(100000);  // only bounds a hang
      }
      if (msg->message_id == 2) second.Set();
    }
    Event entered{true, false}, release{true, false}, second{true, false};
  } held;
  Recorder other;
  MessageThreadPool threads(2, pool_.get());
  ASSERT_TRUE(threads.Start());
  ASSERT_TRUE(held.Post(&threads, 0, 1));
  ASSERT_TRUE(held.entered.Wait(100000));
  ASSERT_TRUE(held.Post(&threads, 0, 2));
  ASSERT_TRUE(other.Post(&threads, 0, 7));
  ASSERT_TRUE(other.WaitForCount(1));
  EXPECT_FALSE(held.second.Wait(0));
  held.release.Set();
  EXPECT_TRUE(held.second.Wait(100000));
}

// While one worker is stuck in a handler, every post for any other handler
// still reaches the second worker, whether it is watching for posts or
// asleep when they come, from several posters at once; the stuck handler's
// own later posts wait for it.
TEST_F(ThreadPoolTest, AWorkerStuckInAHandlerLeavesEveryOtherPostToTheOther) {
  constexpr int kOthers = 8;
  constexpr int kPostsEach = 300;
  struct Stuck : MessageHandler {
    ~Stuck() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message* msg) override {
      if (msg->message_id == 1) {
        entered.Set();
        release.Wait(100000);  // only bounds a hang
      } else if (later.fetch_add(1) + 1 == expected) {
        all_later.Set();
      }
    }
    Event entered{true, false}, release{true, false}, all_later{true, false};
    std::atomic<int> later{0};
    int expected = 0;
  } stuck;
  // Each poster's own message 2 every 50 posts.
  stuck.expected = 2 * ((kPostsEach * kOthers / 2 + 49) / 50);
  struct Counter : MessageHandler {
    ~Counter() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message*) override {
      if (left->fetch_sub(1) == 1) done->Set();
    }
    std::atomic<int>* left = nullptr;
    Event* done = nullptr;
  };
  std::atomic<int> left{kOthers * kPostsEach};
  Event done(true, false);
  std::vector<std::unique_ptr<Counter>> others(kOthers);
  for (auto& other : others) {
    other = std::make_unique<Counter>();
    other->left = &left;
    other->done = &done;
  }
  MessageThreadPool threads(2, pool_.get());
  ASSERT_TRUE(threads.Start());
  ASSERT_TRUE(stuck.Post(&threads, 0, 1));
  ASSERT_TRUE(stuck.entered.Wait(100000));
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPostsEach * kOthers / 2; ++i) {
        // Single posts with gaps the worker may fall asleep in, and runs.
        others[static_cast<size_t>((i + t) % kOthers)]->Post(&threads, 0, 2);
        if (i % 50 == 0) stuck.Post(&threads, 0, 2);
        if (i % 97 == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& poster : posters) poster.join();
  EXPECT_TRUE(done.Wait(100000));  // only bounds a hang
  EXPECT_EQ(left.load(), 0);
  EXPECT_EQ(stuck.later.load(), 0);
  stuck.release.Set();
  EXPECT_TRUE(stuck.all_later.Wait(100000));
  EXPECT_EQ(stuck.later.load(), stuck.expected);
}

TEST_F(ThreadPoolTest, IdleStateFollowsThePendingCountWhilePostsRunAndClear) {
  // Posters, a clearing thread and the workers move each handler's count to
  // and from 0 many times at once; whatever order they meet in, Shutdown
  // must see the handler idle exactly when nothing of it is left, and the
  // handler can go at once (a worker still in it shows under the sanitizers).
  struct Counted : MessageHandler {
    ~Counted() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message*) override {
      if (PendingCount() < 1) uncounted = true;
      ++ran;
    }
    std::atomic<int> ran{0};
    std::atomic<bool> uncounted{false};
  };
  MessageThreadPool threads(4, pool_.get());
  ASSERT_TRUE(threads.Start());
  for (int round = 0; round < 40; ++round) {
    auto handler = std::make_unique<Counted>();
    std::atomic<int> accepted{0};
    std::atomic<int> deleted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          if (handler->Post(&threads, 0, 1, new Probe(&deleted))) ++accepted;
        }
      });
    }
    std::thread clearer([&] {
      for (int i = 0; i < 20; ++i) threads.Clear(handler.get());
    });
    for (auto& poster : posters) poster.join();
    clearer.join();
    ASSERT_TRUE(handler->Shutdown(-1));
    EXPECT_EQ(handler->PendingCount(), 0);
    EXPECT_FALSE(handler->uncounted);
    EXPECT_LE(handler->ran, accepted);
    EXPECT_EQ(deleted, accepted);  // every payload freed, run or cleared
    handler.reset();
  }
}

TEST_F(ThreadPoolTest, ShutdownWaitsForKeptMessageAndRefusesPosts) {
  MessageThreadPool threads(2, pool_.get());
  ASSERT_TRUE(threads.Start());
  Recorder handler;
  ASSERT_TRUE(handler.Post(&threads, 50, 1, nullptr, /*keep=*/true));
  ASSERT_TRUE(handler.Post(&threads, 50, 2));
  EXPECT_TRUE(handler.Shutdown(-1));
  EXPECT_EQ(handler.ids(), std::vector<uint32_t>{1});
  EXPECT_FALSE(handler.Post(&threads, 0, 3));
}

TEST_F(ThreadPoolTest, ShutdownOfIdleHandlerAndTimeOut) {
  MessageThreadPool threads(2, pool_.get());
  ASSERT_TRUE(threads.Start());
  struct Blocker : MessageHandler {
    void OnMessage(Message*) override {
      started.Set();
      release.Wait(-1);
    }
    Event started{true, false}, release{true, false};
  } blocker;
  EXPECT_TRUE(blocker.Shutdown(0));  // idle: at once
  Blocker busy;
  busy.Post(&threads, 0, 1);
  ASSERT_TRUE(busy.started.Wait(10000));
  EXPECT_FALSE(busy.Shutdown(30));  // still running: gives up
  busy.release.Set();
  EXPECT_TRUE(busy.Shutdown(-1));
}

TEST_F(ThreadPoolTest, DelayedMessagesRunInTriggerOrder) {
  MessageThreadPool threads(1, pool_.get());
  ASSERT_TRUE(threads.Start());
  Recorder handler;
  handler.Post(&threads, 60, 3);
  handler.Post(&threads, 20, 1);
  handler.Post(&threads, 40, 2);
  ASSERT_TRUE(handler.WaitForCount(3));
  EXPECT_EQ(handler.ids(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ThreadPoolTest, PoolDestructionRunsWhatIsDueAndFreesTheRest) {
  std::atomic<int> deleted{0};
  Recorder handler;
  {
    MessageThreadPool threads(2, pool_.get());
    ASSERT_TRUE(threads.Start());
    handler.Post(&threads, 0, 1, new Probe(&deleted));
    handler.Post(&threads, 60000, 2, new Probe(&deleted));
    ASSERT_TRUE(handler.WaitForCount(1));
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(handler.PendingCount(), 0);
}

// Whatever a worker handed to the dispose thread is deleted before the pool
// is gone, however the last hand-over and the destructor meet; rounds vary
// how far the dispose thread got when the destructor began.
TEST_F(ThreadPoolTest, PoolDestructionWaitsForEveryDisposalHandedOver) {
  constexpr int kRounds = 200;
  constexpr int kDisposals = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> deleted{0};
    {
      MessageThreadPool threads(2, pool_.get());
      ASSERT_TRUE(threads.Start());
      for (int i = 0; i < kDisposals; ++i) {
        ASSERT_TRUE(threads.Post(nullptr, kMessageIdDispose, new Probe(&deleted)));
      }
    }
    ASSERT_EQ(deleted, kDisposals) << "round " << round;
  }
}

}  // namespace
}  // namespace network::base
