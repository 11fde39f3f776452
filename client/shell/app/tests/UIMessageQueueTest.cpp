// The main window's UI queue: order, addressing, broadcast order, records
// for removed listeners, and listeners that post or remove others.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/UIMessageQueue.h"

namespace {

// Makes up a handle from a number. No window stands behind it; the tests use it as an address and
// for its order.
HWND Handle(uintptr_t n) { return reinterpret_cast<HWND>(n); }

// Several recorders share one log, so the log shows the order of calls across listeners. The log
// is not owned and has to outlive them.
class Recorder : public IUserMessage {
 public:
  explicit Recorder(int name, std::vector<std::pair<int, UINT>>* log) : name_(name), log_(log) {}
  bool OnUserMessage(MSG msg) override {
    log_->push_back({name_, msg.message});
    // The call is logged before the hook runs, so anything the hook causes comes later in the log.
    // An unset hook is skipped.
    if (onMessage) onMessage(msg);
    return true;
  }
  std::function<void(const MSG&)> onMessage;

 private:
  int name_;
  std::vector<std::pair<int, UINT>>* log_;
};

TEST(UIMessageQueueTest, RecordsFromTwoThreadsArriveInAppendOrderPerSender) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  Recorder listener(1, &log);
  queue.AddListener(Handle(0x10), &listener);
  // The senders use 1000 to 1499 and 5000 to 5499. The ranges do not overlap, so the number alone
  // tells which thread posted a record.
  constexpr UINT kPerThread = 500;
  std::thread a([&] {
    for (UINT i = 0; i < kPerThread; ++i) queue.Post(Handle(0x10), 1000 + i, 0, 0);
  });
  std::thread b([&] {
    for (UINT i = 0; i < kPerThread; ++i) queue.Post(Handle(0x10), 5000 + i, 0, 0);
  });
  // Both threads are joined before the dispatch, so all 1000 records are present and the count can
  // be exact.
  a.join();
  b.join();
  EXPECT_EQ(queue.Dispatch(), 2 * kPerThread);  // one pass takes every record present
  ASSERT_EQ(log.size(), 2 * kPerThread);
  // One counter per sender: the records of the two threads may interleave in any way, but each
  // thread's own must come without gaps or swaps.
  UINT nextA = 1000, nextB = 5000;
  for (const auto& [name, message] : log) {
    if (message < 5000) {
      EXPECT_EQ(message, nextA++);
    } else {
      EXPECT_EQ(message, nextB++);
    }
  }
}

TEST(UIMessageQueueTest, ANullHandleReachesEveryListenerInAscendingHandleOrder) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  // Registered as 3, 1, 2, so a broadcast in order of registration would fail the check.
  Recorder high(3, &log), low(1, &log), middle(2, &log);
  queue.AddListener(Handle(0x300), &high);
  queue.AddListener(Handle(0x100), &low);
  queue.AddListener(Handle(0x200), &middle);
  queue.Post(nullptr, 7, 0, 0);
  queue.Post(Handle(0x200), 8, 0, 0);
  queue.Dispatch();
  const std::vector<std::pair<int, UINT>> expected{{1, 7}, {2, 7}, {3, 7}, {2, 8}};
  EXPECT_EQ(log, expected);
}

TEST(UIMessageQueueTest, RecordsForRemovedOrUnknownWindowsAreDroppedWithoutBlockingOthers) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  Recorder gone(1, &log), kept(2, &log);
  queue.AddListener(Handle(0x100), &gone);
  queue.AddListener(Handle(0x200), &kept);
  queue.Post(Handle(0x100), 1, 0, 0);
  queue.Post(Handle(0x999), 2, 0, 0);
  queue.Post(Handle(0x200), 3, 0, 0);
  // Record 1 was posted while its listener was still registered. It is dropped all the same,
  // because the listener is looked up at dispatch and not at posting.
  queue.RemoveListener(Handle(0x100));
  queue.AddListener(nullptr, &gone);  // a window without a handle does not register
  queue.Dispatch();
  const std::vector<std::pair<int, UINT>> expected{{2, 3}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(UIMessageQueueTest, AListenerMayPostAndItsRecordComesWithTheNextPass) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  Recorder listener(1, &log);
  listener.onMessage = [&](const MSG& msg) {
    if (msg.message == 1) queue.Post(Handle(0x100), 2, 0, 0);
  };
  queue.AddListener(Handle(0x100), &listener);
  queue.Post(Handle(0x100), 1, 0, 0);
  // The pass counts only the record that was there when it began. Record 2, posted during the
  // call, is left in the queue, so a listener that keeps posting cannot hold one pass forever.
  EXPECT_EQ(queue.Dispatch(), 1u);
  EXPECT_EQ(queue.Size(), 1u);
  EXPECT_EQ(queue.Dispatch(), 1u);
  const std::vector<std::pair<int, UINT>> expected{{1, 1}, {1, 2}};
  EXPECT_EQ(log, expected);
}

TEST(UIMessageQueueTest, AListenerRemovedByAnEarlierCallOfABroadcastIsNotCalled) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  Recorder first(1, &log), second(2, &log), third(3, &log);
  // The removal happens in the middle of the broadcast: 0x200 must be skipped although it was
  // registered when the pass began, and 0x300 must still be reached.
  first.onMessage = [&](const MSG&) { queue.RemoveListener(Handle(0x200)); };
  queue.AddListener(Handle(0x100), &first);
  queue.AddListener(Handle(0x200), &second);
  queue.AddListener(Handle(0x300), &third);
  queue.Post(nullptr, 9, 0, 0);
  queue.Dispatch();
  const std::vector<std::pair<int, UINT>> expected{{1, 9}, {3, 9}};
  EXPECT_EQ(log, expected);
}

TEST(UIMessageQueueTest, DrainingDeliversEverythingThenForgetsTheListeners) {
  UIMessageQueue queue;
  std::vector<std::pair<int, UINT>> log;
  Recorder listener(1, &log);
  listener.onMessage = [&](const MSG& msg) {
    if (msg.message == 1) queue.Post(Handle(0x100), 2, 0, 0);
  };
  queue.AddListener(Handle(0x100), &listener);
  queue.Post(Handle(0x100), 1, 0, 0);
  // Unlike a single Dispatch, this also delivers record 2, which the listener posts while handling
  // record 1, hence two log entries.
  queue.DrainAndClear();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_FALSE(queue.HasListener(Handle(0x100)));
  queue.Post(Handle(0x100), 3, 0, 0);  // kept undelivered
  // The result counts records taken from the queue, not calls made: record 3 counts as 1 though
  // nobody receives it.
  EXPECT_EQ(queue.Dispatch(), 1u);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
