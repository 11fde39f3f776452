/*
 * Checks a re-entrant mutex with its guard, an event made on first use, and a gate with shared and
 * exclusive entry. Holds belong to threads, so the tests start a second thread wherever another
 * holder or a stranger to the gate is needed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "WaitUntil.h"
#include "shell/AprSync.h"

namespace {

using shelltest::WaitUntil;

TEST(AprMutex, ReentrantAndReleasedByItsGuardOnException) {
  AprMutex mutex;
  try {
    AprMutexGuard outer(mutex);
    AprMutexGuard inner(mutex);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  std::atomic<bool> taken{false};
  // A re-entrant mutex would let this thread in even if a guard had failed to release it, so only
  // another thread can prove it is free.
  std::thread other([&] {
    AprMutexGuard guard(mutex);
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(LazyEvent, CreatedOnFirstUseWithItsStoredKind) {
  LazyEvent automatic(false, false);
  // IsCreated does not create the event; the Wait below does, even with a zero timeout.
  EXPECT_FALSE(automatic.IsCreated());
  EXPECT_FALSE(automatic.Wait(0));  // not signalled: false at once
  EXPECT_TRUE(automatic.IsCreated());
  EXPECT_TRUE(automatic.Set());
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // automatic reset

  LazyEvent manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
  manual.Close();
  EXPECT_FALSE(manual.IsCreated());
  EXPECT_TRUE(manual.Wait(0));  // made again in its initial state
}

TEST(RwGate, SharedEntriesCountPerEntry) {
  RwGate gate;
  EXPECT_TRUE(gate.EnterShared());
  EXPECT_TRUE(gate.EnterShared());
  EXPECT_EQ(gate.state(), RwGate::kShared);
  // Two entries by one thread need two leaves: the first keeps the gate shared, the second frees
  // it.
  gate.LeaveShared();
  EXPECT_EQ(gate.state(), RwGate::kShared);
  gate.LeaveShared();
  EXPECT_EQ(gate.state(), RwGate::kFree);
}

TEST(RwGate, LeaveByAThreadNotListedRemovesNothing) {
  RwGate gate(20);
  gate.EnterShared();
  std::thread stranger([&] { gate.LeaveShared(); });
  stranger.join();
  EXPECT_EQ(gate.SharedHolderCount(), 1u);
  EXPECT_EQ(gate.state(), RwGate::kShared);
  gate.LeaveShared();
  // With the list empty a stray leave still frees the gate and sets the
  // event; the next exclusive entrant looks at the state again.
  gate.LeaveShared();
  EXPECT_EQ(gate.state(), RwGate::kFree);
  EXPECT_TRUE(gate.EnterExclusive());
  gate.LeaveExclusive();
}

TEST(RwGate, ExclusiveEntryGivesUpAfterItsWaitAndLeavesTheGateAsItWas) {
  RwGate gate(30);  // the program waits 60000 ms; the rule is the same
  gate.EnterShared();
  // The main thread keeps its shared hold throughout, so the writer can only time out after its 30
  // ms.
  std::thread writer([&] { EXPECT_FALSE(gate.EnterExclusive()); });
  writer.join();
  EXPECT_EQ(gate.state(), RwGate::kShared);
  EXPECT_EQ(gate.SharedHolderCount(), 1u);
  // New shared entrants are not kept out by the failed attempt.
  std::thread reader([&] {
    RwGateSharedGuard guard(gate);
    EXPECT_TRUE(guard.entered());
  });
  reader.join();
  gate.LeaveShared();
  EXPECT_EQ(gate.state(), RwGate::kFree);
}

TEST(RwGate, ExclusiveEntryWaitsForSharedHoldersAndBlocksNewOnes) {
  RwGate gate;
  gate.EnterShared();
  std::atomic<bool> exclusiveIn{false};
  std::atomic<bool> leaveExclusive{false};
  std::thread writer([&] {
    RwGateExclusiveGuard guard(gate);
    EXPECT_TRUE(guard.entered());
    EXPECT_TRUE(guard.entered() && gate.EnterExclusive());  // re-entrant
    // Undoes only the inner entry; the guard's own hold keeps the gate exclusive until the lambda
    // ends.
    gate.LeaveExclusive();
    exclusiveIn = true;
    WaitUntil([&] { return leaveExclusive.load(); });
  });
  // Holds whether or not the writer has started, because the shared hold is given up only on the
  // next line.
  EXPECT_FALSE(exclusiveIn);
  gate.LeaveShared();
  ASSERT_TRUE(WaitUntil([&] { return exclusiveIn.load(); }));
  EXPECT_EQ(gate.state(), RwGate::kExclusive);
  std::atomic<bool> readerIn{false};
  std::thread reader([&] {
    RwGateSharedGuard guard(gate);
    readerIn = true;
  });
  // The writer keeps its hold until leaveExclusive is set, so the state is exclusive however far
  // the reader has got.
  EXPECT_EQ(gate.state(), RwGate::kExclusive);
  leaveExclusive = true;
  writer.join();
  reader.join();
  EXPECT_TRUE(readerIn);
  EXPECT_EQ(gate.state(), RwGate::kFree);
}

}  // namespace
