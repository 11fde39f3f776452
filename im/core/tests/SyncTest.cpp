// Event, Mutex and RWLock behaviour across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "im/Types.h"

namespace {

constexpr int kLongWaitMs = 10000;  // a generous deadline for things that must happen

TEST(EventTest, WaitOnUnsetEventTimesOut) {
  im::Event event;
  EXPECT_FALSE(event.Wait(20));
}

TEST(EventTest, AutoResetSetBeforeWaitReleasesExactlyOneWait) {
  im::Event event(false, false);
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  im::Event event(true, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  ASSERT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, SetOnAnotherThreadWakesTheWaiter) {
  im::Event event;
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(kLongWaitMs));
  setter.join();
}

// The wait pattern of the request operations: the waiter record lives on the
// requester's stack and goes as soon as the wait returns, while the answer
// handler's Set may still be running.
TEST(EventTest, WaiterMayDestroyTheEventAsSoonAsItsWaitReturns) {
  for (int round = 0; round < 500; ++round) {
    auto event = std::make_unique<im::Event>(false, false);
    im::Event* raw = event.get();
    std::thread answer([raw] { raw->Set(); });
    ASSERT_TRUE(event->Wait(kLongWaitMs));
    event.reset();
    answer.join();
  }
}

TEST(MutexTest, IsRecursiveAndExcludesOtherThreads) {
  im::Mutex mutex;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        im::MutexGuard outer(mutex);
        im::MutexGuard inner(mutex);  // same thread again: must not block
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4000);
}

TEST(RWLockTest, TwoReadLocksOfOneThreadNeedTwoUnlocksBeforeAWriter) {
  im::RWLock lock(50);
  ASSERT_TRUE(lock.ReadLock());
  ASSERT_TRUE(lock.ReadLock());
  lock.ReadUnlock();

  bool writerGotIn = true;
  std::thread writer([&] {
    writerGotIn = lock.WriteLock();
    if (writerGotIn) lock.WriteUnlock();
  });
  writer.join();
  EXPECT_FALSE(writerGotIn);  // one read lock is still held

  lock.ReadUnlock();
  std::thread second([&] {
    writerGotIn = lock.WriteLock();
    if (writerGotIn) lock.WriteUnlock();
  });
  second.join();
  EXPECT_TRUE(writerGotIn);
}

TEST(RWLockTest, WriterWaitingForAReaderThatNeverLeavesGetsFalseAndHoldsNothing) {
  im::RWLock lock(100);
  ASSERT_TRUE(lock.ReadLock());
  std::atomic<bool> result{true};
  std::thread writer([&] { result = lock.WriteLock(); });
  writer.join();
  EXPECT_FALSE(result);
  // The failed writer left the writer mutex: readers of other threads get in.
  std::thread reader([&] {
    lock.ReadLock();
    lock.ReadUnlock();
  });
  reader.join();
  lock.ReadUnlock();
}

TEST(RWLockTest, WriterGetsInAsSoonAsTheLastReaderLeaves) {
  // The writer wait is long; the reader leaves while the writer waits. A
  // lost wake-up would show as a false result after the wait.
  for (int round = 0; round < 200; ++round) {
    im::RWLock lock(kLongWaitMs);
    ASSERT_TRUE(lock.ReadLock());
    im::Event writerStarted(true, false);
    std::atomic<bool> result{false};
    std::thread writer([&] {
      writerStarted.Set();
      result = lock.WriteLock();
      if (result) lock.WriteUnlock();
    });
    ASSERT_TRUE(writerStarted.Wait(kLongWaitMs));
    lock.ReadUnlock();
    writer.join();
    ASSERT_TRUE(result) << "round " << round;
  }
}

TEST(RWLockTest, WriteLockIsReentrantAndNeedsAsManyUnlocks) {
  im::RWLock lock(50);
  ASSERT_TRUE(lock.WriteLock());
  ASSERT_TRUE(lock.WriteLock());
  ASSERT_TRUE(lock.ReadLock());  // the writer may read too
  lock.ReadUnlock();
  lock.WriteUnlock();

  std::atomic<bool> readerIn{false};
  im::Event readerDone(true, false);
  std::thread reader([&] {
    lock.ReadLock();
    readerIn = true;
    lock.ReadUnlock();
    readerDone.Set();
  });
  EXPECT_FALSE(readerDone.Wait(50));  // still held once
  EXPECT_FALSE(readerIn);
  lock.WriteUnlock();
  EXPECT_TRUE(readerDone.Wait(kLongWaitMs));
  reader.join();
  EXPECT_TRUE(readerIn);
}

TEST(RWLockTest, GuardsHoldAndReleaseAndAFailedWriteGuardHoldsNothing) {
  im::RWLock lock(50);
  {
    im::ReadLockGuard read(lock);
    EXPECT_TRUE(read.IsHeld());
    std::thread writer([&] {
      im::WriteLockGuard write(lock);
      EXPECT_FALSE(write.IsHeld());
    });
    writer.join();
  }
  std::thread writer([&] {
    im::WriteLockGuard write(lock);
    EXPECT_TRUE(write.IsHeld());
  });
  writer.join();
}

TEST(RWLockTest, ReadersAndWritersKeepACounterConsistent) {
  im::RWLock lock;
  int64_t value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        im::WriteLockGuard write(lock);
        ASSERT_TRUE(write.IsHeld());
        value += 2;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        im::ReadLockGuard read(lock);
        if (value % 2 != 0) torn = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(value, 4 * 2000 * 2);
  EXPECT_FALSE(torn);
}

}  // namespace
