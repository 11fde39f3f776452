// The pool under many posters at once: no message is lost, run twice or
// run out of its handler's order, and no worker sleeps through a post,
// whatever the workers were doing when it came (running, watching for
// posts, asleep), while handlers repost themselves, clear, shut down and the
// pool itself quits.
#include <apr_pools.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <random>
#include <thread>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/MessageThreadPool.h"
#include "os/TickCount.h"

namespace network::base {
namespace {

constexpr uint32_t kPlain = 1;      // counted
constexpr uint32_t kRepost = 2;     // posts itself again while its count lasts
constexpr uint32_t kClearable = 3;  // the clearing thread's target
constexpr uint32_t kPing = 4;       // a lone post its poster waits for

struct Counts {
  std::atomic<int> made{0};
  std::atomic<int> deleted{0};
};

// Counts its making and deletion; carries its poster and number, so a
// handler can check each poster's messages arrive in order.
struct Tag : MessageData {
  Tag(Counts* counts, int poster, int seq, int reposts = 0)
      : counts(counts), poster(poster), seq(seq), reposts(reposts) {
    ++counts->made;
  }
  ~Tag() override { ++counts->deleted; }
  Counts* counts;
  int poster;
  int seq;
  int reposts;
};

class AprPool {
 public:
  AprPool() { apr_pool_create(&pool_, nullptr); }
  ~AprPool() { apr_pool_destroy(pool_); }
  apr_pool_t* get() const { return pool_; }

 private:
  apr_pool_t* pool_ = nullptr;
};

constexpr int kPosters = 4;

class Checked : public MessageHandler {
 public:
  Checked(MessageQueue* queue, Counts* counts) : queue_(queue), counts_(counts) {
    for (int& seq : last_seq_) seq = -1;
  }
  ~Checked() override { Shutdown(kHandlerShutdownWaitMs); }
  void OnMessage(Message* msg) override {
    if (inside_.fetch_add(1) != 0) overlapped = true;
    auto* tag = static_cast<Tag*>(msg->data);
    if (tag->poster >= 0) {
      // One poster's messages of one handler leave in posting order.
      if (tag->seq <= last_seq_[tag->poster]) out_of_order = true;
      last_seq_[tag->poster] = tag->seq;
    }
    if (msg->message_id == kRepost && tag->reposts > 0) {
      auto* next = new Tag(counts_, -1, 0, tag->reposts - 1);
      if (Post(queue_, 0, kRepost, next)) {
        ++accepted;
      } else {
        delete next;
      }
    }
    if (msg->message_id == kPing) {
      std::lock_guard<std::mutex> lock(ping_lock_);
      pinged_ = tag->seq;
      ping_cv_.notify_all();
    }
    ++ran;
    inside_.fetch_sub(1);
  }
  // Bounds a hang only: a lone post no worker woke up for fails here.
  bool WaitForPing(int seq) {
    std::unique_lock<std::mutex> lock(ping_lock_);
    return ping_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return pinged_ == seq; });
  }
  std::atomic<int> accepted{0};  // its own reposts; posters count theirs
  std::atomic<int> ran{0};
  std::atomic<bool> overlapped{false}, out_of_order{false};

 private:
  MessageQueue* queue_;
  Counts* counts_;
  std::atomic<int> inside_{0};
  int last_seq_[kPosters];  // only OnMessage touches it, one message at a time
  std::mutex ping_lock_;
  std::condition_variable ping_cv_;
  int pinged_ = -1;
};

// Waits (with a limit that only bounds a hang) until `done` holds.
template <class Pred>
bool Eventually(Pred done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

struct StressCase {
  const char* name;
  int workers;
  int handlers;
};

TEST(ThreadPoolStressTest, EveryAcceptedMessageRunsOnceInOrderOrIsCleared) {
  const std::vector<StressCase> cases = {
      {"one handler on two workers", 2, 1},
      {"sixteen handlers on two workers", 2, 16},
      {"three handlers on four workers", 4, 3},
  };
  for (const StressCase& c : cases) {
    SCOPED_TRACE(c.name);
    AprPool apr;
    Counts counts;
    std::atomic<int> posted{0};
    std::atomic<int> removed{0};
    MessageThreadPool threads(c.workers, apr.get());
    ASSERT_TRUE(threads.Start());
    std::vector<std::unique_ptr<Checked>> handlers;
    for (int i = 0; i < c.handlers; ++i) {
      handlers.push_back(std::make_unique<Checked>(&threads, &counts));
    }
    std::atomic<bool> posting{true};
    // Clears the clearable messages of one handler after another.
    std::thread clearer([&] {
      size_t next = 0;
      while (posting) {
        MessageList list;
        threads.Clear(handlers[next++ % handlers.size()].get(), kClearable, &list);
        for (Message& msg : list) delete msg.data;
        removed += static_cast<int>(list.size());
        // Paced, so its scans do not crowd out the posts it races with.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        std::minstd_rand random(static_cast<unsigned>(p + 1));
        int seq = 0;
        for (int i = 0; i < 3000; ++i) {
          Checked& to = *handlers[random() % handlers.size()];
          const uint32_t pick = random() % 16;
          const uint32_t id = pick < 10 ? kPlain : pick < 14 ? kClearable : kRepost;
          auto* tag = new Tag(&counts, p, seq++, id == kRepost ? 20 : 0);
          if (to.Post(&threads, 0, id, tag)) {
            ++posted;
          } else {
            delete tag;
          }
          // Gaps of every length, so posts meet workers running, watching
          // and asleep.
          if (random() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
          if (random() % 8 == 0) std::this_thread::yield();
        }
      });
    }
    for (auto& poster : posters) poster.join();
    posting = false;
    clearer.join();
    auto reposts = [&] {
      int sum = 0;
      for (auto& handler : handlers) sum += handler->accepted;
      return sum;
    };
    auto ran = [&] {
      int sum = 0;
      for (auto& handler : handlers) sum += handler->ran;
      return sum;
    };
    EXPECT_TRUE(Eventually([&] { return ran() + removed == posted + reposts(); }))
        << "ran " << ran() << " removed " << removed << " posted " << posted << " reposted "
        << reposts();
    // Then lone posts, each waited for: with the workers idle every time, a
    // post that wakes no one shows as a ping that never comes back.
    for (int seq = 0; seq < 300; ++seq) {
      Checked& to = *handlers[static_cast<size_t>(seq) % handlers.size()];
      ASSERT_TRUE(to.Post(&threads, 0, kPing, new Tag(&counts, -1, seq)));
      ++posted;
      ASSERT_TRUE(to.WaitForPing(seq)) << "ping " << seq;
      if (seq % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(seq % 200));
    }
    for (auto& handler : handlers) {
      EXPECT_FALSE(handler->overlapped);
      EXPECT_FALSE(handler->out_of_order);
    }
    handlers.clear();  // each shuts down
    EXPECT_EQ(counts.deleted.load(), counts.made.load());
  }
}

// Handlers shut down, and then the pool quits, while posters keep posting:
// posts are refused from then on, and every payload is freed once, run,
// cleared or refused.
TEST(ThreadPoolStressTest, ShutdownAndQuitWhilePostsArriveFreeEveryPayloadOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    AprPool apr;
    Counts counts;
    {
      auto pool = std::make_unique<MessageThreadPool>(2, apr.get());
      MessageThreadPool& threads = *pool;
      ASSERT_TRUE(threads.Start());
      std::vector<std::unique_ptr<Checked>> handlers;
      for (int i = 0; i < 3; ++i) handlers.push_back(std::make_unique<Checked>(&threads, &counts));
      std::atomic<bool> posting{true};
      std::atomic<int> refused{0};
      std::vector<std::thread> posters;
      for (int p = 0; p < 3; ++p) {
        posters.emplace_back([&, p] {
          std::minstd_rand random(static_cast<unsigned>(round * 7 + p));
          int seq = 0;
          while (posting) {
            Checked& to = *handlers[random() % handlers.size()];
            const uint32_t id = random() % 4 == 0 ? kRepost : kPlain;
            auto* tag = new Tag(&counts, p, seq++, id == kRepost ? 5 : 0);
            if (!to.Post(&threads, 0, id, tag)) {
              delete tag;
              ++refused;
            }
            if (random() % 32 == 0) std::this_thread::yield();
          }
        });
      }
      ASSERT_TRUE(Eventually([&] { return counts.made > 2000; }));
      EXPECT_TRUE(handlers[0]->Shutdown(-1));
      EXPECT_EQ(handlers[0]->PendingCount(), 0);
      threads.Quit();
      ASSERT_TRUE(Eventually([&] { return refused > 100; }));
      posting = false;
      for (auto& poster : posters) poster.join();
      for (auto& handler : handlers) {
        EXPECT_FALSE(handler->overlapped);
        EXPECT_FALSE(handler->out_of_order);
      }
      // The pool goes first, then the handlers (whose Shutdown finds them
      // idle: the pool ran or freed everything).
      pool.reset();
      handlers.clear();
    }
    EXPECT_EQ(counts.deleted.load(), counts.made.load());
  }
}

// A handler's timer that is already due when its handler is busy runs before
// the handler's later posts, as its trigger says, even when it was posted
// after them.
TEST(ThreadPoolStressTest, AnOverdueTimerOfABusyHandlerRunsBeforeItsLaterPosts) {
  struct Busy : MessageHandler {
    ~Busy() override { Shutdown(kHandlerShutdownWaitMs); }
    void OnMessage(Message* msg) override {
      if (msg->message_id == 1) {
        entered.Set();
        release.Wait(100000);  // only bounds a hang
      }
      std::lock_guard<std::mutex> lock(mutex);
      ids.push_back(msg->message_id);
      if (ids.size() == 3) done.Set();
    }
    Event entered{true, false}, release{true, false}, done{true, false};
    std::mutex mutex;
    std::vector<uint32_t> ids;
  } busy;
  AprPool apr;
  MessageThreadPool threads(2, apr.get());
  ASSERT_TRUE(threads.Start());
  ASSERT_TRUE(busy.Post(&threads, 0, 1));
  ASSERT_TRUE(busy.entered.Wait(100000));
  ASSERT_TRUE(threads.Post(&busy, 3));
  ASSERT_TRUE(threads.PostAt(os::GetTickCount64() - 1000, &busy, 2));
  busy.release.Set();
  ASSERT_TRUE(busy.done.Wait(100000));
  std::lock_guard<std::mutex> lock(busy.mutex);
  EXPECT_EQ(busy.ids, (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace network::base
