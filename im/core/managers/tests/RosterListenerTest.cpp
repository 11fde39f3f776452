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

// Only the own account may change the roster (RFC 6121 2.1.6): a push
// without "from" or from the own bare address is taken, one from the
// server's bare domain, another resource of the account or another user is
// refused as forbidden.
TEST(RosterPush, OnlyTheOwnBareAddressOrNoSenderMayPush) {
  struct Case {
    const char* from;  // nullptr: no "from"
    bool taken;
  };
  const Case cases[] = {
      {nullptr, true},
      {"10001@example.org", true},
      {"example.org", false},
      {"10001@example.org/other", false},
      {"10002@example.org", false},
      {"evil.example", false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from ? c.from : "(no from)");
    xmpptest::OpenClient open("10001", "windows");
    gloox::RosterManager roster(&open.client);
    const std::string id = "push" + std::to_string(++round);
    const std::string from = c.from ? std::string(" from='") + c.from + "'" : std::string();
    open.Receive("<iq type='set' id='" + id + "'" + from +
                 "><query xmlns='jabber:iq:roster'>"
                 "<item jid='mallory@example.org' subscription='both'/></query></iq>");
    open.Settle();
    ASSERT_TRUE(open.client.waitForSendingCompleted(10000));
    EXPECT_EQ(roster.getRosterItem(gloox::JID("mallory@example.org")) != nullptr, c.taken);
    const std::string written = open.connection->Written();
    if (c.taken) {
      EXPECT_NE(written.find("<iq type='result' id='" + id + "'/>"), std::string::npos) << written;
    } else {
      EXPECT_NE(written.find("<forbidden"), std::string::npos) << written;
    }
  }
}

}  // namespace
}  // namespace managertest
