// The "AlmightyThread" pool: order, owner destruction, throwing tasks, stop.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "im/Types.h"
#include "imcore/TaskPool.h"

namespace {

// The pool is process-wide, as in the program, which stops it before it
// exits: its workers must not outlive the logging library's static data.
class StopPoolAtExit : public ::testing::Environment {
 public:
  void TearDown() override { im::AlmightyThreadPool::DeleteInstance(); }
};
const ::testing::Environment* const g_stop_pool =
    ::testing::AddGlobalTestEnvironment(new StopPoolAtExit);

constexpr int kLongWaitMs = 10000;  // generous deadline for things that must happen
constexpr int kShortWaitMs = 50;    // how long we watch for things that must not happen

// An owner whose tasks record what they saw.
class Recorder : public im::HasATFunction {
 public:
  ~Recorder() override { WaitForPendingTasks(); }

  void Record(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(name));
    recorded_.Set();
  }
  void Block(im::Event* started, im::Event* gate) {
    started->Set();
    gate->Wait(kLongWaitMs);
  }
  void RecordAndBlock(std::string name, im::Event* gate) {
    Record(std::move(name));
    gate->Wait(kLongWaitMs);
  }
  void Throw(int kind) {
    if (kind == 0) throw std::runtime_error("task failed");
    throw kind;
  }
  void Touch(int value) { sum_ += value; }
  void ThreadName(std::string* out, im::Event* done) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    *out = name;
    done->Set();
  }

  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WaitRecorded(int ms) { return recorded_.Wait(ms); }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
  im::Event recorded_{false, false};
  std::atomic<int64_t> sum_{0};
};

// Occupies every worker until Release(). Its own owner of the blocking tasks
// is destroyed first, so the gates outlive every task that waits on them.
class BusyWorkers {
 public:
  BusyWorkers() {
    Recorder& owner = owner_;
    for (int i = 0; i < im::AlmightyThreadPool::kWorkers; ++i) {
      started_.push_back(std::make_unique<im::Event>(true, false));
      gates_.push_back(std::make_unique<im::Event>(true, false));
      EXPECT_TRUE(im::AlmightyThreadPool::Instance()->Post(&owner, &Recorder::Block,
                                                           started_[i].get(), gates_[i].get()));
    }
    for (auto& started : started_) EXPECT_TRUE(started->Wait(kLongWaitMs));
  }
  ~BusyWorkers() { ReleaseAll(); }
  Recorder& Owner() { return owner_; }
  void Release(int i) { gates_[i]->Set(); }
  void ReleaseAll() {
    for (auto& gate : gates_) gate->Set();
  }

 private:
  std::vector<std::unique_ptr<im::Event>> started_;
  std::vector<std::unique_ptr<im::Event>> gates_;
  Recorder owner_;
};

TEST(TaskPoolTest, WorkersAreNamedAlmightyThread) {
  Recorder owner;
  std::string name;
  im::Event done(true, false);
  ASSERT_TRUE(
      im::AlmightyThreadPool::Instance()->Post(&owner, &Recorder::ThreadName, &name, &done));
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  EXPECT_EQ(name, "AlmightyThread");
}

TEST(TaskPoolTest, TasksQueuedWhileAllWorkersAreBusyStartInQueueOrder) {
  im::Event holdFirst(true, false);
  im::Event holdSecond(true, false);
  Recorder owner;  // destroyed first: its tasks are done before the events go
  {
    BusyWorkers busy;
    auto* pool = im::AlmightyThreadPool::Instance();
    ASSERT_TRUE(pool->Post(&owner, &Recorder::RecordAndBlock, std::string("first"), &holdFirst));
    ASSERT_TRUE(pool->Post(&owner, &Recorder::RecordAndBlock, std::string("second"), &holdSecond));
    EXPECT_FALSE(owner.WaitRecorded(kShortWaitMs));  // nobody free yet

    busy.Release(0);  // one worker frees up: it takes the head of the queue
    ASSERT_TRUE(owner.WaitRecorded(kLongWaitMs));
    EXPECT_EQ(owner.Seen(), std::vector<std::string>{"first"});

    busy.Release(1);
    ASSERT_TRUE(owner.WaitRecorded(kLongWaitMs));
    EXPECT_EQ(owner.Seen(), (std::vector<std::string>{"first", "second"}));
  }
  holdFirst.Set();
  holdSecond.Set();
}

TEST(TaskPoolTest, UpToFourTasksRunAtOnce) {
  std::vector<std::unique_ptr<im::Event>> started;
  im::Event gate(true, false);
  {
    Recorder owner;
    for (int i = 0; i < im::AlmightyThreadPool::kWorkers; ++i) {
      started.push_back(std::make_unique<im::Event>(true, false));
      ASSERT_TRUE(im::AlmightyThreadPool::Instance()->Post(&owner, &Recorder::Block,
                                                           started.back().get(), &gate));
    }
    // Every task starts while the others still block.
    for (auto& event : started) EXPECT_TRUE(event->Wait(kLongWaitMs));
    gate.Set();
  }
}

TEST(TaskPoolTest, OwnerDestructorReturnsOnlyAfterItsQueuedTasksRan) {
  auto owner = std::make_unique<Recorder>();
  Recorder* raw = owner.get();
  std::vector<std::string> seenAtDestruction;
  im::Event destroyed(true, false);
  std::thread destroyer;
  {
    BusyWorkers busy;
    auto* pool = im::AlmightyThreadPool::Instance();
    ASSERT_TRUE(pool->Post(raw, &Recorder::Record, std::string("a")));
    ASSERT_TRUE(pool->Post(raw, &Recorder::Record, std::string("b")));
    EXPECT_EQ(raw->PendingTasks(), 2);

    destroyer = std::thread([&] {
      owner.reset();
      destroyed.Set();
    });
    EXPECT_FALSE(destroyed.Wait(kShortWaitMs));  // still waiting for the two tasks
  }
  EXPECT_TRUE(destroyed.Wait(kLongWaitMs));
  destroyer.join();
}

TEST(TaskPoolTest, BothQueuedTasksRunBeforeTheOwnerGoes) {
  std::vector<std::string> seen;
  {
    // The recording outlives the owner: copied out just before it is freed.
    class Keeper : public Recorder {
     public:
      explicit Keeper(std::vector<std::string>* out) : out_(out) {}
      ~Keeper() override {
        WaitForPendingTasks();
        *out_ = Seen();
      }

     private:
      std::vector<std::string>* out_;
    };
    auto owner = std::make_unique<Keeper>(&seen);
    BusyWorkers busy;
    auto* pool = im::AlmightyThreadPool::Instance();
    ASSERT_TRUE(
        pool->Post(static_cast<Recorder*>(owner.get()), &Recorder::Record, std::string("a")));
    ASSERT_TRUE(
        pool->Post(static_cast<Recorder*>(owner.get()), &Recorder::Record, std::string("b")));
    std::thread destroyer([&] { owner.reset(); });
    busy.ReleaseAll();
    destroyer.join();
  }
  std::sort(seen.begin(), seen.end());  // two workers may finish in either order
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(TaskPoolTest, PostForAnOwnerBeingDestroyedQueuesNothing) {
  auto owner = std::make_unique<Recorder>();
  Recorder* raw = owner.get();
  im::Event started(true, false);
  im::Event gate(true, false);
  auto* pool = im::AlmightyThreadPool::Instance();
  ASSERT_TRUE(pool->Post(raw, &Recorder::Block, &started, &gate));
  ASSERT_TRUE(started.Wait(kLongWaitMs));

  std::thread destroyer([&] { owner.reset(); });
  // Wait until the destructor has begun: posts are refused from then on.
  bool refused = false;
  for (int i = 0; i < 100000 && !refused; ++i) {
    refused = !pool->Post(raw, &Recorder::Record, std::string("late"));
    if (!refused) std::this_thread::yield();
  }
  EXPECT_TRUE(refused);
  gate.Set();
  destroyer.join();
}

// Many posts racing the owner's destructor: every task either runs before the
// destructor's wait returns or is refused; none runs on a freed owner. The
// poster stops inside the destructor, after the wait, so it never posts for
// freed memory itself. What the tasks see is kept in a ledger outside the
// owner, so a task that ran late is counted without touching the freed owner.
struct RaceLedger {
  std::atomic<int> accepted{0};
  std::atomic<int> ran{0};
  std::atomic<int> ran_after_wait{0};
  std::atomic<bool> waited{false};
};

class Racer : public Recorder {
 public:
  explicit Racer(RaceLedger* ledger)
      : ledger_(ledger), poster_([this, ledger] {
          while (!stop_) {
            if (im::AlmightyThreadPool::Instance()->Post(this, &Racer::Count, ledger))
              ledger->accepted++;
          }
        }) {}
  ~Racer() override {
    WaitForPendingTasks();
    ledger_->waited = true;
    stop_ = true;
    poster_.join();
  }
  // Reads nothing of the owner: only the ledger it was given.
  void Count(RaceLedger* ledger) {
    if (ledger->waited) ledger->ran_after_wait++;
    ledger->ran++;
  }

 private:
  RaceLedger* ledger_;
  std::atomic<bool> stop_{false};
  std::thread poster_;
};

TEST(TaskPoolTest, PostsRacingDestructionNeverRunOnAFreedOwner) {
  for (int round = 0; round < 200; ++round) {
    RaceLedger ledger;
    auto owner = std::make_unique<Racer>(&ledger);
    while (owner->PendingTasks() == 0) std::this_thread::yield();
    owner.reset();
    ASSERT_EQ(ledger.ran_after_wait.load(), 0) << "round " << round;
    // Every accepted post ran, exactly once, and some did.
    ASSERT_EQ(ledger.ran.load(), ledger.accepted.load()) << "round " << round;
    ASSERT_GT(ledger.ran.load(), 0) << "round " << round;
  }
}

TEST(TaskPoolTest, ThrowingTaskIsCaughtReleasesItsOwnerAndLeavesTheWorkerAlive) {
  Recorder owner;
  auto* pool = im::AlmightyThreadPool::Instance();
  // More throwing tasks than workers: every worker must survive its throw.
  for (int i = 0; i < 2 * im::AlmightyThreadPool::kWorkers; ++i) {
    ASSERT_TRUE(pool->Post(&owner, &Recorder::Throw, i % 2));
  }
  ASSERT_TRUE(pool->Post(&owner, &Recorder::Record, std::string("after")));
  ASSERT_TRUE(owner.WaitRecorded(kLongWaitMs));
  while (owner.PendingTasks() != 0) std::this_thread::yield();
  EXPECT_EQ(owner.Seen(), std::vector<std::string>{"after"});
}

TEST(TaskPoolTest, StopDropsQueuedTasksAndReleasesTheirOwners) {
  Recorder owner;
  auto* pool = im::AlmightyThreadPool::Instance();
  {
    BusyWorkers busy;
    ASSERT_TRUE(pool->Post(&owner, &Recorder::Record, std::string("dropped")));
    EXPECT_EQ(owner.PendingTasks(), 1);
    std::thread stopper([] { im::AlmightyThreadPool::DeleteInstance(); });
    while (pool->IsRunning()) std::this_thread::yield();
    busy.ReleaseAll();  // the running tasks finish first
    stopper.join();
    EXPECT_EQ(busy.Owner().PendingTasks(), 0);
  }
  EXPECT_EQ(owner.PendingTasks(), 0);
  EXPECT_TRUE(owner.Seen().empty());
}

TEST(TaskPoolTest, PostAfterThePoolWasDestroyedUsesANewPool) {
  im::AlmightyThreadPool::DeleteInstance();
  Recorder owner;
  ASSERT_TRUE(
      im::AlmightyThreadPool::Instance()->Post(&owner, &Recorder::Record, std::string("x")));
  EXPECT_TRUE(owner.WaitRecorded(kLongWaitMs));
}

TEST(TaskPoolTest, ArgumentsAreCopiedAtPostTime) {
  Recorder owner;
  im::UID uid("alice@host/res");
  std::string text = "before";
  ASSERT_TRUE(im::AlmightyThreadPool::Instance()->Post(&owner, &Recorder::Record, text));
  text = "after";
  ASSERT_TRUE(owner.WaitRecorded(kLongWaitMs));
  EXPECT_EQ(owner.Seen(), std::vector<std::string>{"before"});
}

}  // namespace
