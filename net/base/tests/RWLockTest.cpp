#include <apr_pools.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/base/Event.h"
#include "net/base/RWLock.h"

namespace {

using network::base::Event;

class RWLockTest : public ::testing::Test {
 protected:
  RWLockTest() {
    apr_pool_create(&pool_, nullptr);
    EXPECT_EQ(RWLockCreate(&lock_, pool_), APR_SUCCESS);
  }
  ~RWLockTest() override { apr_pool_destroy(pool_); }
  apr_pool_t* pool_ = nullptr;
  RWLock* lock_ = nullptr;
};

TEST_F(RWLockTest, ReadersShareAndWriterWaitsForBoth) {
  Event both_read(true, false), release(true, false);
  std::atomic<int> readers{0};
  auto reader = [&] {
    ASSERT_EQ(RWLockReadLock(lock_), 0);
    if (++readers == 2) both_read.Set();
    release.Wait(-1);
    ASSERT_EQ(RWLockUnlock(lock_), 0);
  };
  std::thread r1(reader), r2(reader);
  ASSERT_TRUE(both_read.Wait(10000));  // neither waited for the other
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    ASSERT_EQ(RWLockWriteLock(lock_), 0);
    writing = true;
    EXPECT_EQ(readers, 2);
    RWLockUnlock(lock_);
  });
  EXPECT_EQ(RWLockWriteLockTimed(lock_, 20), kRWLockTimeout);  // held by readers
  EXPECT_FALSE(writing);
  release.Set();
  r1.join();
  r2.join();
  writer.join();
  EXPECT_TRUE(writing);
}

TEST_F(RWLockTest, WaitingWriterKeepsNewReadersOut) {
  ASSERT_EQ(RWLockReadLock(lock_), 0);
  std::atomic<int> step{0};
  std::thread writer([&] {
    ASSERT_EQ(RWLockWriteLock(lock_), 0);
    step = 1;
    RWLockUnlock(lock_);
  });
  // A reader of another thread gets in until the writer starts waiting, then
  // it is kept out although only read holds exist.
  Event reader_kept_out(true, false);
  std::atomic<int> reader_saw{-1};
  std::thread reader([&] {
    while (RWLockReadLockTimed(lock_, 5) == 0) RWLockUnlock(lock_);
    reader_kept_out.Set();
    ASSERT_EQ(RWLockReadLock(lock_), 0);
    reader_saw = step.load();
    RWLockUnlock(lock_);
  });
  ASSERT_TRUE(reader_kept_out.Wait(10000));
  EXPECT_EQ(step, 0);
  EXPECT_EQ(RWLockUnlock(lock_), 0);
  writer.join();
  reader.join();
  EXPECT_EQ(reader_saw, 1);  // it read only after the writer had its turn
}

TEST_F(RWLockTest, WriterRecursionAndReadWhileWriting) {
  ASSERT_EQ(RWLockWriteLock(lock_), 0);
  ASSERT_EQ(RWLockWriteLock(lock_), 0);
  ASSERT_EQ(RWLockWriteLock(lock_), 0);
  ASSERT_EQ(RWLockReadLock(lock_), 0);
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
    ASSERT_EQ(RWLockWriteLock(lock_), 0);
    other_got_it = true;
    RWLockUnlock(lock_);
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RWLockUnlock(lock_), 0);
    EXPECT_EQ(RWLockWriteLockTimed(lock_, 0) == 0, true);  // still ours: recursion
    ASSERT_EQ(RWLockUnlock(lock_), 0);
    EXPECT_FALSE(other_got_it);
  }
  ASSERT_EQ(RWLockUnlock(lock_), 0);  // the fourth unlock frees it
  other.join();
  EXPECT_TRUE(other_got_it);
}

TEST_F(RWLockTest, TimedWriteRequestAnswersTimeOut) {
  Event held(true, false), release(true, false);
  std::thread holder([&] {
    RWLockWriteLock(lock_);
    held.Set();
    release.Wait(-1);
    RWLockUnlock(lock_);
  });
  ASSERT_TRUE(held.Wait(10000));
  EXPECT_EQ(RWLockWriteLockTimed(lock_, 50), 720258);
  EXPECT_EQ(RWLockReadLockTimed(lock_, 50), 720258);
  release.Set();
  holder.join();
  EXPECT_EQ(RWLockWriteLockTimed(lock_, 50), 0);
  RWLockUnlock(lock_);
}

// An unlock by a thread that holds nothing is an error and changes nothing:
// another thread's write lock stays held.
TEST_F(RWLockTest, UnlockWithoutHoldIsRefused) {
  EXPECT_EQ(RWLockUnlock(lock_), kRWLockNotOwner);
  Event held(true, false), release(true, false);
  std::thread writer([&] {
    RWLockWriteLock(lock_);
    held.Set();
    release.Wait(-1);
    EXPECT_EQ(RWLockUnlock(lock_), 0);
  });
  ASSERT_TRUE(held.Wait(10000));
  EXPECT_EQ(RWLockUnlock(lock_), kRWLockNotOwner);
  EXPECT_EQ(RWLockReadLockTimed(lock_, 0), kRWLockTimeout);  // still write-locked
  release.Set();
  writer.join();
  EXPECT_EQ(RWLockReadLock(lock_), 0);
  EXPECT_EQ(RWLockUnlock(lock_), 0);
}

TEST_F(RWLockTest, DestroyAndPoolCleanup) {
  EXPECT_EQ(RWLockDestroy(lock_), APR_SUCCESS);
  // A second lock left to the pool's own clean-up (the fixture destroys it).
  RWLock* other = nullptr;
  EXPECT_EQ(RWLockCreate(&other, pool_), APR_SUCCESS);
  EXPECT_EQ(RWLockReadLock(other), 0);
  EXPECT_EQ(RWLockUnlock(other), 0);
}

}  // namespace
