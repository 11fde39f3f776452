// The layer's end while the base singletons' message threads are still at
// work. This program initialises APR only through the session layer, so the
// layer's own end is APR's end: every pool with live threads under it would
// wait for them for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "net/base/BaseSingletonAllocator.h"
#include "net/base/MessageQueue.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using network::base::BaseSingletonAllocator;
using network::base::Message;
using network::base::MessageQueue;

// Posts itself again from every message, so a message thread always has
// work of it until the queue refuses.
class Busy : public network::base::MessageHandler {
 public:
  Busy(MessageQueue* queue, testsupport::Monitor* monitor, int* runs)
      : queue_(queue), monitor_(monitor), runs_(runs) {}
  void OnMessage(Message*) override {
    monitor_->Update([&] { ++*runs_; });
    Post(queue_, 0, 1);
  }

 private:
  MessageQueue* queue_;
  testsupport::Monitor* monitor_;
  int* runs_;
};

// The base singletons made beside the layer (not through its transport
// context), their threads busy: the layer's end stops them before their
// pools go, and a second start and end works the same.
TEST(NetworkShutdownTest, EndsTheBaseSingletonsWhileTheirMessageThreadsAreBusy) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SessionContext::SetShutDown(false);
    ASSERT_NE(SessionContext::Instance(), nullptr);
    BaseSingletonAllocator* base = BaseSingletonAllocator::Instance();
    ASSERT_NE(base, nullptr);
    MessageQueue* queue = base->GetMessageThreadPool();
    ASSERT_NE(queue, nullptr);

    testsupport::Monitor monitor;
    std::vector<int> runs(2 * BaseSingletonAllocator::kMessageThreads, 0);
    std::vector<std::unique_ptr<Busy>> handlers;
    for (int& count : runs) {
      handlers.push_back(std::make_unique<Busy>(queue, &monitor, &count));
      ASSERT_TRUE(handlers.back()->Post(queue, 0, 1));
    }
    ASSERT_TRUE(monitor.WaitFor([&] {
      for (int count : runs) {
        if (count < 3) return false;
      }
      return true;
    }));

    // Returns (a fault here waits for ever) with the threads stopped: the
    // handlers go after it without one of them still running.
    ShutdownNetwork();
  }
}

}  // namespace
}  // namespace network::session
