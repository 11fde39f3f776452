// The roster's listener against a client fed in-process: removing the
// listener on another thread returns only after a call into it has ended, so
// its owner may delete it at once (AddressSanitizer reports a call that
// outlives it).
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "OpenClient.h"
#include "QuietRosterListener.h"
#include "managers/RosterManager.h"

namespace managertest {
namespace {

using namespace std::chrono_literals;
using xmpptest::Monitor;

// Blocks its first presence call until the test releases it.
class BlockingListener : public QuietRosterListener {
 public:
  explicit BlockingListener(Monitor& monitor, bool& entered, bool& release)
      : monitor_(monitor), entered_(entered), release_(release) {}
  void handleNonrosterPresence(gloox::Tag* stanza) override {
    monitor_.Update([&] { entered_ = true; });
    monitor_.WaitFor([&] { return release_; });
    seen_ = stanza->findAttribute("from");  // uses the listener after the wait
  }

 private:
  Monitor& monitor_;
  bool& entered_;
  bool& release_;
  std::string seen_;
};

TEST(RosterListener, RemovalWaitsForTheCallInFlightOnTheParseThread) {
  xmpptest::OpenClient open;
  gloox::RosterManager roster(&open.client);
  Monitor monitor;
  bool entered = false, release = false, removed = false;
  auto* listener = new BlockingListener(monitor, entered, release);
  roster.registerRosterListener(listener, false);

  open.Receive("<presence from='stranger@example.org/pc'/>");
  ASSERT_TRUE(monitor.WaitFor([&] { return entered; }));
  std::thread owner([&] {
    roster.removeRosterListener();
    monitor.Update([&] { removed = true; });
    delete listener;
  });
  // A removal that does not wait completes here; one that waits lets this
  // wait run out, which only delays the release.
  bool removed_while_running = monitor.WaitFor([&] { return removed; }, 200ms);
  monitor.Update([&] { release = true; });
  owner.join();
  open.Settle();
  EXPECT_FALSE(removed_while_running);

  // Nothing reaches the removed listener any more.
  open.Receive("<presence from='stranger@example.org/pc'/>");
  open.Settle();
}

// A listener may remove itself from inside its call without deadlock.
TEST(RosterListener, AListenerMayRemoveItselfDuringItsCall) {
  xmpptest::OpenClient open;
  gloox::RosterManager roster(&open.client);
  struct SelfRemoving : QuietRosterListener {
    gloox::RosterManager* roster = nullptr;
    int calls = 0;
    void handleNonrosterPresence(gloox::Tag*) override {
      ++calls;
      roster->removeRosterListener();
    }
  } listener;
  listener.roster = &roster;
  roster.registerRosterListener(&listener, false);
  open.Receive("<presence from='a@example.org/pc'/><presence from='b@example.org/pc'/>");
  open.Settle();
  EXPECT_EQ(listener.calls, 1);
}

}  // namespace
}  // namespace managertest
