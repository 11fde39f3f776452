// The session root: idle watch, close notice, signal disconnection and the
// memory pool.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "network/session/Session.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace network::session {
namespace {

using network::base::ManualClock;
using network::base::Message;
using network::base::MessageQueue;

class TestSession : public SessionBase {
 public:
  TestSession(MessageQueue* queue, network::base::Clock* clock) : SessionBase(queue, clock) {}
  ~TestSession() override { Shutdown(network::base::kHandlerShutdownWaitMs); }
  void Stop() override {}
  std::vector<uint32_t> seen;

 protected:
  void OnSessionMessage(Message* msg) override { seen.push_back(msg->message_id); }
};

struct Receiver : qvsigslot::has_slots<> {
  int idle = 0;
  int disconnected = 0;
  int failed = 0;
  void OnIdle(SessionBase*) { ++idle; }
  void OnDisconnected(SessionBase*, int) { ++disconnected; }
  void OnFailed(SessionBase*, int) { ++failed; }
};

using network::base::MessageList;

// Runs every message the queue holds, due or not: the test moves the clock
// itself, so it decides what time the message sees. Messages posted while
// they run wait for the next call. Returns how many ran.
int RunQueued(MessageQueue& queue) {
  MessageList taken;
  queue.Clear(nullptr, network::base::kMessageIdAny, &taken);
  for (Message& msg : taken) queue.Post(msg.handler, msg.message_id, msg.data);
  int ran = 0;
  Message msg;
  while (ran < static_cast<int>(taken.size()) && queue.Get(&msg, 0)) {
    queue.Dispatch(&msg);
    ++ran;
  }
  return ran;
}

TEST(SessionBaseTest, IdleWatchFiresBetweenOneAndTwoPeriodsAfterTheLastTraffic) {
  // Each row: the times (ms after arming) of traffic, and the check at which
  // the signal comes (the n-th check runs n periods after arming).
  struct Case {
    std::vector<uint64_t> traffic_ms;
    int idle_at_check;
  } cases[] = {
      {{}, 1},                        // no traffic: once, one period after arming
      {{1000, 2000, 3000, 4000}, 2},  // traffic in the first period keeps it quiet
      {{1000, 6000, 7000, 9000}, 3},  // fires within 5..10 s of the last traffic
      {{4999}, 2},
  };
  constexpr int kPeriodMs = 5000;
  for (const Case& c : cases) {
    MessageQueue queue;
    ManualClock clock(100000);
    const uint64_t armed = clock.NowMs();
    TestSession session(&queue, &clock);
    Receiver receiver;
    session.SignalIdle.connect(&receiver, &Receiver::OnIdle);
    session.ArmIdleWatch(kPeriodMs);
    size_t next = 0;
    int check = 0;
    while (receiver.idle == 0 && check < 10) {
      ++check;
      const uint64_t check_at = armed + static_cast<uint64_t>(check) * kPeriodMs;
      while (next < c.traffic_ms.size() && armed + c.traffic_ms[next] <= check_at) {
        clock.AdvanceTo(armed + c.traffic_ms[next++]);
        session.NoteActivity();
      }
      clock.AdvanceTo(check_at);
      ASSERT_EQ(RunQueued(queue), 1) << "one check is queued at a time";
    }
    EXPECT_EQ(receiver.idle, 1);
    EXPECT_EQ(check, c.idle_at_check);
    EXPECT_EQ(RunQueued(queue), 0) << "no further check after the signal";
  }
}

TEST(SessionBaseTest, SessionMessagesReachTheDerivedClassButTheCloseNoticeDoesNot) {
  MessageQueue queue;
  ManualClock clock;
  TestSession session(&queue, &clock);
  Receiver receiver;
  session.SignalIdle.connect(&receiver, &Receiver::OnIdle);
  ASSERT_TRUE(session.PostToSelf(SessionBase::kMessageCloseNotice));
  ASSERT_TRUE(session.PostToSelf(SessionBase::kFirstSessionMessage));
  ASSERT_TRUE(session.PostToSelf(SessionBase::kFirstSessionMessage + 1, 60000));
  session.CancelMessages(SessionBase::kFirstSessionMessage + 1);
  RunQueued(queue);
  EXPECT_EQ(session.seen, std::vector<uint32_t>{SessionBase::kFirstSessionMessage});
  EXPECT_EQ(receiver.idle, 1) << "a close notice with receivers becomes SignalIdle";
}

TEST(SessionBaseTest, CloseNoticeWithoutReceiversDisposesOfTheSessionThroughTheQueue) {
  MessageQueue queue;
  ManualClock clock;
  auto* session = new TestSession(&queue, &clock);
  ASSERT_TRUE(session->PostToSelf(SessionBase::kMessageCloseNotice));
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, 0));
  queue.Dispatch(&msg);
  // The session is now owned by a dispose message (no handler, id -2); taking
  // it and freeing its payload deletes the session (LSan checks it went).
  ASSERT_TRUE(queue.Get(&msg, 0));
  EXPECT_EQ(msg.handler, nullptr);
  EXPECT_EQ(msg.message_id, network::base::kMessageIdDispose);
  delete msg.data;
}

TEST(SessionBaseTest, DisconnectSignalsKeepsTheReceiversOfSignalDisconnected) {
  MessageQueue queue;
  ManualClock clock;
  TestSession session(&queue, &clock);
  Receiver receiver;
  session.SignalIdle.connect(&receiver, &Receiver::OnIdle);
  session.SignalFailed.connect(&receiver, &Receiver::OnFailed);
  session.SignalDisconnected.connect(&receiver, &Receiver::OnDisconnected);
  session.DisconnectSignals();
  session.SignalIdle.emit(&session);
  session.SignalFailed.emit(&session, 1);
  session.SignalDisconnected.emit(&session, 1);
  EXPECT_EQ(receiver.idle, 0);
  EXPECT_EQ(receiver.failed, 0);
  EXPECT_EQ(receiver.disconnected, 1);
}

TEST(SessionBaseTest, PoolAskedFromTwoThreadsAtOnceIsMadeOnce) {
  ASSERT_NE(SessionContext::Instance(), nullptr);
  for (int round = 0; round < 50; ++round) {
    MessageQueue queue;
    ManualClock clock;
    TestSession session(&queue, &clock);
    apr_pool_t* first = nullptr;
    apr_pool_t* second = nullptr;
    std::thread a([&] { first = session.GetPool(); });
    std::thread b([&] { second = session.GetPool(); });
    a.join();
    b.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
  }
  ShutdownNetwork();
}

}  // namespace
}  // namespace network::session
