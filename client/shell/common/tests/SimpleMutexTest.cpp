/*
 * Checks SimpleMutex, a lock with shared and exclusive holds in which one Unlock call releases
 * either kind, according to what the calling thread holds. A writer closes a gate and then waits
 * for the readers to leave, so IsGateClosed tells a test that a writer is waiting or inside. The
 * tests use that, through WaitUntil, to bring threads into a known order without sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "shell/SimpleMutex.h"

namespace {

using shelltest::WaitUntil;

TEST(SimpleMutex, ReadersShareAndWritersExclude) {
  SimpleMutex lock;
  constexpr int kReaders = 8;
  std::atomic<int> inside{0};
  std::atomic<bool> allInside{true};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      lock.LockShared();
      // Never counted down, so once all eight are inside the condition stays true for readers that
      // look late.
      ++inside;
      // Every reader must be able to be inside at the same time.
      if (!WaitUntil([&] { return inside.load() == kReaders; })) allInside = false;
      lock.Unlock();
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_TRUE(allInside);
  EXPECT_EQ(lock.ReaderCount(), 0);

  int counter = 0;  // plain int: only the exclusive lock keeps it right
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        EXPECT_TRUE(lock.Lock());
        // Read and write are separate steps, so two writers inside together would lose an
        // increment and the total would miss 4 * 2000 = 8000.
        int seen = counter;
        counter = seen + 1;
        lock.Unlock();
        lock.LockShared();
        // Other writers may have come in between the two locks, so the counter may be higher than
        // this thread left it, but not lower.
        EXPECT_GE(counter, seen + 1);
        lock.Unlock();
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(SimpleMutex, WaitingWriterGoesBeforeNewReaders) {
  SimpleMutex lock;
  std::mutex logMutex;
  std::vector<std::string> log;
  auto record = [&](const char* what) {
    std::lock_guard guard(logMutex);
    log.push_back(what);
  };
  lock.LockShared();
  std::thread writer([&] {
    lock.Lock();
    record("writer");
    lock.Unlock();
  });
  // The reader may start only once the writer has closed the gate; otherwise it could get in
  // first.
  ASSERT_TRUE(WaitUntil([&] { return lock.IsGateClosed(); }));
  std::atomic<bool> readerAsking{false};
  std::thread reader([&] {
    readerAsking = true;
    lock.LockShared();
    record("reader");
    lock.Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return readerAsking.load(); }));
  // This thread's shared hold keeps the writer out and the closed gate keeps the reader out, so
  // neither has recorded yet.
  EXPECT_TRUE(log.empty());
  lock.Unlock();
  writer.join();
  reader.join();
  EXPECT_EQ(log, (std::vector<std::string>{"writer", "reader"}));
}

TEST(SimpleMutex, ExclusiveLockIsReentrantAndMayAddSharedHolds) {
  SimpleMutex lock;
  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.Lock());
  EXPECT_NE(lock.OwnerThread(), 0u);
  lock.Unlock();
  EXPECT_EQ(lock.OwnerThread(), 0u);  // an inner release already clears the owner
  EXPECT_TRUE(lock.IsGateClosed());   // but the lock is still held

  lock.LockShared();  // the writer takes a shared hold too
  EXPECT_EQ(lock.ReaderCount(), 1);
  lock.Unlock();  // releases the exclusive hold first
  EXPECT_FALSE(lock.IsGateClosed());
  EXPECT_EQ(lock.ReaderCount(), 1);

  // With the exclusive hold gone, another thread can read beside the shared hold that remains.
  std::atomic<bool> otherReaderIn{false};
  std::thread other([&] {
    lock.LockShared();
    otherReaderIn = true;
    lock.Unlock();
  });
  other.join();
  EXPECT_TRUE(otherReaderIn);
  lock.Unlock();
  EXPECT_EQ(lock.ReaderCount(), 0);
  // A hold left over from the nesting above would keep this writer waiting and the join would not
  // return.
  std::thread writer([&] {
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
  });
  writer.join();
}

TEST(SimpleMutex, ReaderBecomesWriterOnlyAfterLeaving) {
  SimpleMutex lock;
  lock.LockShared();
  // Asking for the exclusive lock while reading would wait for itself.
  EXPECT_FALSE(lock.Lock());
  // The refused request must leave no trace: the gate stays open and the shared hold still counts.
  EXPECT_FALSE(lock.IsGateClosed());
  EXPECT_EQ(lock.ReaderCount(), 1);
  lock.Unlock();
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
  EXPECT_FALSE(lock.IsGateClosed());
}

TEST(SimpleMutex, NestedReadDoesNotDeadlockBehindAWaitingWriter) {
  SimpleMutex lock;
  lock.LockShared();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.Lock();
    written = true;
    lock.Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return lock.IsGateClosed(); }));
  lock.LockShared();  // admitted: this thread is already a reader
  EXPECT_EQ(lock.ReaderCount(), 2);
  lock.Unlock();
  // One of this thread's two shared holds is left, and the writer must wait for both.
  EXPECT_FALSE(written);
  lock.Unlock();
  writer.join();
  EXPECT_TRUE(written);
}

TEST(SimpleMutex, UnlockByAThreadHoldingNothingIsIgnored) {
  SimpleMutex lock;
  lock.LockShared();
  std::thread stray([&] { lock.Unlock(); });
  stray.join();
  EXPECT_EQ(lock.ReaderCount(), 1);
  // Two calls in a row, so that a first stray release cannot make the second one count either.
  std::thread strayWriter([&] {
    lock.Unlock();
    lock.Unlock();
  });
  strayWriter.join();
  EXPECT_EQ(lock.ReaderCount(), 1);
  lock.Unlock();
  EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(SimpleMutex, SharedLockInTwoHalves) {
  SimpleMutex lock;
  EXPECT_FALSE(lock.AcquireShared(kWaitTimeout));
  EXPECT_EQ(lock.ReaderCount(), 0);
  // WaitGate is the first half and its result goes to AcquireShared, which counts the reader and
  // leaves the gate open. A time-out result counts nobody.
  ASSERT_EQ(lock.WaitGate(0xFFFFFFFFu), kWaitObject0);
  EXPECT_TRUE(lock.AcquireShared(kWaitObject0));
  EXPECT_EQ(lock.ReaderCount(), 1);
  EXPECT_FALSE(lock.IsGateClosed());
  lock.Unlock();
  EXPECT_EQ(lock.ReaderCount(), 0);

  lock.Lock();
  std::thread other([&] {
    EXPECT_EQ(lock.WaitGate(10), kWaitTimeout);
    EXPECT_FALSE(lock.AcquireShared(kWaitTimeout));
    EXPECT_FALSE(lock.AcquireShared(kWaitObject0));  // claims a gate it does not hold
  });
  other.join();
  lock.Unlock();
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_FALSE(lock.IsGateClosed());
}

}  // namespace
