#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "os/Thread.h"
#include "shell/CoolingThread.h"

namespace {

// An owner with one worker record, written like the program's workers.
// The record is declared last, so it is destroyed (and its worker ended)
// before anything the worker uses.
struct Owner {
  std::atomic<int> runs{0};
  std::atomic<bool> recordCompleteAtStart{false};
  std::atomic<bool> waitForStopEvent{false};
  std::string name;
  os::Event finished{true, false};
  CoolingThread worker;
};

unsigned WorkerProc(void* parameter) {
  SetThreadNameForDebugger("ContactHandleProc");
  if (parameter == nullptr) return 0;
  auto* owner = static_cast<Owner*>(parameter);
  owner->worker.running = 1;
  owner->name = os::CurrentThreadName();
  owner->recordCompleteAtStart = owner->worker.StopEvent() != nullptr;
  if (owner->waitForStopEvent) owner->worker.StopEvent()->Wait(os::kInfinite);
  ++owner->runs;
  owner->finished.Set();
  owner->worker.running = 0;
  return 0;
}

TEST(CoolingThread, RunsTheWorkerWithItsRecordComplete) {
  Owner owner;
  ASSERT_EQ(owner.worker.Begin(WorkerProc, &owner), 1);
  ASSERT_TRUE(owner.finished.Wait(30000));
  EXPECT_EQ(owner.worker.End(), 1);
  EXPECT_EQ(owner.runs, 1);
  EXPECT_TRUE(owner.recordCompleteAtStart);
  EXPECT_EQ(owner.name, "ContactHandleProc");
  EXPECT_EQ(owner.worker.running, 0);
  EXPECT_EQ(owner.worker.StopEvent(), nullptr);
}

TEST(CoolingThread, EndWhileRunningWaitsForTheWorker) {
  Owner owner;
  owner.waitForStopEvent = true;
  ASSERT_EQ(owner.worker.Begin(WorkerProc, &owner), 1);
  EXPECT_EQ(owner.worker.End(), 1);
  // End returned only after the worker had finished.
  EXPECT_EQ(owner.runs, 1);
  EXPECT_EQ(owner.worker.running, 0);
}

TEST(CoolingThread, BeginAgainAfterTheWorkerFinishedByItself) {
  Owner owner;
  ASSERT_EQ(owner.worker.Begin(WorkerProc, &owner), 1);
  ASSERT_TRUE(owner.finished.Wait(30000));
  owner.finished.Reset();
  ASSERT_EQ(owner.worker.Begin(WorkerProc, &owner), 1);
  ASSERT_TRUE(owner.finished.Wait(30000));
  owner.worker.End();
  EXPECT_EQ(owner.runs, 2);
}

TEST(CoolingThread, EndOnAnEmptyRecordAndANullParameter) {
  CoolingThread record;
  EXPECT_EQ(record.End(), 1);
  EXPECT_EQ(record.running, 0);
  ASSERT_EQ(record.Begin(WorkerProc, nullptr), 1);
  EXPECT_EQ(record.End(), 1);
  EXPECT_EQ(record.running, 0);
}

TEST(CoolingThread, NoWorkerOutlivesItsOwner) {
  auto owner = std::make_unique<Owner>();
  owner->waitForStopEvent = true;
  ASSERT_EQ(owner->worker.Begin(WorkerProc, owner.get()), 1);
  owner.reset();  // the record's destructor ends the worker before the owner goes
  SUCCEED();
}

}  // namespace
