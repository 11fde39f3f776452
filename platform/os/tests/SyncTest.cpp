/*
 * Tests events and the re-entrant mutex with real threads, using zero timeouts to probe a state
 * without blocking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/Sync.h"

namespace {

TEST(Event, ManualResetWakesEveryWaiterAndStaysSet) {
  os::Event event(true, false);
  EXPECT_FALSE(event.Wait(0));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(os::kInfinite)) ++woken;
    });
  }
  // Some threads may not be waiting yet; they still get through because the event stays set until
  // Reset.
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 4);
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  os::Event event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // the wait consumed the signal

  os::Event done(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      event.Wait(os::kInfinite);
      ++woken;
      // Signalled after the count goes up, so the main thread reads the new value once its wait
      // returns.
      done.Set();
    });
  }
  for (int expected = 1; expected <= 3; ++expected) {
    // The next signal is sent only after the last one was used, since two signals on an auto-reset
    // event can merge into one.
    event.Set();
    ASSERT_TRUE(done.Wait(30000));
    EXPECT_EQ(woken, expected);
  }
  for (auto& t : waiters) t.join();
}

TEST(Mutex, ReentrantForItsOwnerAndRefusesForeignUnlock) {
  os::Mutex mutex;
  EXPECT_EQ(mutex.Lock(), os::WaitResult::kSignalled);
  EXPECT_EQ(mutex.Lock(), os::WaitResult::kSignalled);
  std::thread other([&] {
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_EQ(mutex.Lock(0), os::WaitResult::kTimeout);
    EXPECT_EQ(mutex.Lock(20), os::WaitResult::kTimeout);
  });
  other.join();
  EXPECT_TRUE(mutex.Unlock());
  // Two locks and one unlock leave one hold.
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(mutex.Unlock());
  std::thread taker([&] {
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.Unlock());
  });
  taker.join();
}

}  // namespace
