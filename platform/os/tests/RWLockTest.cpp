#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "os/RWLock.h"

namespace {

// Waits (yielding) until `done()` holds; the limit only bounds a hang.
template <typename Done>
bool Eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(OsRWLock, HoldsAreCountedPerThreadAndOnlyTheHolderUnlocks) {
  os::RWLock lock;
  ASSERT_TRUE(lock.LockShared());
  ASSERT_TRUE(lock.LockShared());
  std::thread other([&] {
    EXPECT_TRUE(lock.LockShared(0));  // readers share
    EXPECT_FALSE(lock.Lock(0, 0));    // a writer does not get in
    EXPECT_TRUE(lock.UnlockShared());
    EXPECT_FALSE(lock.UnlockShared());  // this thread holds nothing more
    EXPECT_FALSE(lock.Unlock());
  });
  other.join();
  EXPECT_EQ(lock.ReaderCount(), 2);
  EXPECT_TRUE(lock.UnlockShared());
  EXPECT_TRUE(lock.UnlockShared());
  EXPECT_FALSE(lock.UnlockShared());

  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.Lock());        // re-entrant
  ASSERT_TRUE(lock.LockShared());  // the writer may read
  std::thread reader([&] { EXPECT_FALSE(lock.LockShared(0)); });
  reader.join();
  EXPECT_TRUE(lock.UnlockAny());  // the read hold first
  EXPECT_TRUE(lock.UnlockAny());
  EXPECT_TRUE(lock.IsWriteLocked());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_FALSE(lock.IsWriteLocked());
  EXPECT_FALSE(lock.Unlock());
}

// A writer waiting for a reader keeps new readers out; a thread that already
// reads gets in only where the lock lets nested reads pass.
TEST(OsRWLock, AWaitingWriterKeepsNewReadersOut) {
  for (const bool nested_pass : {false, true}) {
    SCOPED_TRACE(nested_pass ? "nested reads pass" : "nested reads wait");
    os::RWLock lock(os::RWLock::Options{nested_pass, false});
    ASSERT_TRUE(lock.LockShared());
    std::atomic<bool> written{false};
    std::thread writer([&] {
      ASSERT_TRUE(lock.Lock());
      written = true;
      lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return lock.IsSlotTaken(); }));
    std::thread newcomer([&] { EXPECT_FALSE(lock.LockShared(0)); });
    newcomer.join();
    const bool nested = lock.LockShared(0);
    EXPECT_EQ(nested, nested_pass);
    if (nested) lock.UnlockShared();
    EXPECT_FALSE(written);
    lock.UnlockShared();
    writer.join();
    EXPECT_TRUE(written);
  }
}

TEST(OsRWLock, AWriterThatRunsOutOfTimeHoldsNothingAndLetsReadersIn) {
  os::RWLock lock;
  ASSERT_TRUE(lock.LockShared());
  std::thread writer([&] { EXPECT_FALSE(lock.Lock(os::kInfinite, 50)); });
  writer.join();
  EXPECT_FALSE(lock.IsSlotTaken());
  std::thread reader([&] {
    EXPECT_TRUE(lock.LockShared(0));
    lock.UnlockShared();
  });
  reader.join();
  lock.UnlockShared();

  // The slot wait has its own limit.
  ASSERT_TRUE(lock.Lock());
  std::thread second([&] { EXPECT_FALSE(lock.Lock(50, os::kInfinite)); });
  second.join();
  lock.Unlock();
}

TEST(OsRWLock, AReaderAskingToWriteFailsAtOnceOrWaitsOutItsLimit) {
  os::RWLock waits;
  os::RWLock fails(os::RWLock::Options{false, true});
  for (os::RWLock* lock : {&waits, &fails}) {
    ASSERT_TRUE(lock->LockShared());
    EXPECT_FALSE(lock->Lock(os::kInfinite, lock == &fails ? os::kInfinite : 30));
    EXPECT_FALSE(lock->IsSlotTaken());
    EXPECT_TRUE(lock->UnlockShared());
    EXPECT_TRUE(lock->Lock(0, 0));
    EXPECT_TRUE(lock->Unlock());
  }
}

TEST(OsRWLock, TheSlotTakenAloneKeepsNewReadersOutUntilItsOwnerReads) {
  os::RWLock lock;
  ASSERT_TRUE(lock.TakeSlot(0));
  ASSERT_TRUE(lock.TakeSlot(0));  // its owner may take it again
  EXPECT_FALSE(lock.HoldsExclusive());
  std::thread other([&] {
    EXPECT_FALSE(lock.TakeSlot(0));
    EXPECT_FALSE(lock.LockShared(0));
    EXPECT_FALSE(lock.ReadAndLeaveSlot());  // not its slot
  });
  other.join();
  EXPECT_TRUE(lock.ReadAndLeaveSlot());
  EXPECT_TRUE(lock.IsSlotTaken());  // one slot hold is left
  EXPECT_TRUE(lock.ReadAndLeaveSlot());
  EXPECT_FALSE(lock.IsSlotTaken());
  EXPECT_EQ(lock.ReaderCount(), 2);
  std::thread reader([&] {
    EXPECT_TRUE(lock.LockShared(0));
    EXPECT_TRUE(lock.UnlockShared());
  });
  reader.join();
  EXPECT_TRUE(lock.UnlockShared());
  EXPECT_TRUE(lock.UnlockShared());
  EXPECT_EQ(lock.ReaderCount(), 0);
}

// Each thread keeps its read holds per lock in its own table; a thread may
// read more locks at once than the table holds inline, and a lock made where
// a dead one was does not inherit holds left on the dead one.
TEST(OsRWLock, AThreadsReadHoldsAreKeptPerLock) {
  const os::RWLock::Options failsWhileReading{false, true};
  std::vector<std::unique_ptr<os::RWLock>> locks;
  for (int i = 0; i < 40; ++i) locks.push_back(std::make_unique<os::RWLock>(failsWhileReading));
  for (auto& lock : locks) ASSERT_TRUE(lock->LockShared());
  ASSERT_TRUE(locks[7]->LockShared());
  ASSERT_TRUE(locks[33]->LockShared());
  for (int i = 0; i < 40; i += 2) EXPECT_TRUE(locks[i]->UnlockShared());
  for (int i = 0; i < 40; ++i) {
    const int held = (i % 2 == 1 ? 1 : 0) + (i == 7 || i == 33 ? 1 : 0);
    EXPECT_EQ(locks[i]->ReaderCount(), held) << i;
    EXPECT_EQ(locks[i]->HoldsShared(), held > 0) << i;
    EXPECT_EQ(locks[i]->Lock(0, 0), held == 0) << i;  // a reader may not write
    for (int n = 0; n < held; ++n) EXPECT_TRUE(locks[i]->UnlockShared()) << i;
    if (held == 0) {
      EXPECT_TRUE(locks[i]->Unlock()) << i;
    }
    EXPECT_FALSE(locks[i]->UnlockShared()) << i;
  }

  std::optional<os::RWLock> slot;
  slot.emplace(failsWhileReading);
  ASSERT_TRUE(slot->LockShared());
  slot.reset();  // dies with a hold still taken
  slot.emplace(failsWhileReading);
  EXPECT_FALSE(slot->HoldsShared());
  EXPECT_FALSE(slot->UnlockShared());
  EXPECT_TRUE(slot->Lock(0, 0));
  EXPECT_TRUE(slot->Unlock());
}

TEST(OsRWLock, ReadersAndWritersKeepACounterConsistent) {
  os::RWLock lock;
  long counter = 0;
  std::atomic<long> bad_reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(lock.Lock());
        const long seen = counter;
        counter = seen + 1;
        lock.Unlock();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(lock.LockShared());
        if (counter < 0) ++bad_reads;
        lock.UnlockShared();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 2000);
  EXPECT_EQ(bad_reads, 0);
}

}  // namespace
