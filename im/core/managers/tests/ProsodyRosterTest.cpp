// The roster manager between two accounts on a real Prosody: adding,
// subscribing both ways, presence, removal, pushes from strangers and the
// group delimiter in private storage.
#include <gtest/gtest.h>

#include <thread>

#include "TestHelpers.h"
#include "managers/RosterManager.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

namespace managertest {
namespace {

// Runs real client sessions against a local Prosody and checks the roster from each end. A User
// configures its client and roster manager, then logs in on a thread of its own; the callbacks
// turn what arrives into text lines in RosterEvents and a number in LoginWaiter. The test thread
// waits on their monitors for an exact line, or polls through WaitUntil where no event is
// recorded. The fixture owns the server and the gate the clients connect to, so each User has to
// be gone before the fixture is.
const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');

// Records the roster events; answers subscription requests with `accept`.
class RosterEvents : public gloox::RosterListener {
 public:
  void handleItemAdded(const gloox::JID& jid) override { Add("added " + jid.bare()); }
  void handleItemSubscribed(const gloox::JID& jid) override { Add("subscribed " + jid.bare()); }
  void handleItemRemoved(const gloox::JID& jid) override { Add("removed " + jid.bare()); }
  void handleItemUpdated(const gloox::JID& jid) override { Add("updated " + jid.bare()); }
  void handleItemUnsubscribed(const gloox::JID& jid) override { Add("unsubscribed " + jid.bare()); }
  void handleRoster(const gloox::Roster& roster) override {
    Add("roster " + std::to_string(roster.size()));
  }
  void handleRosterPresence(const gloox::RosterItem& item, const std::string&,
                            gloox::Presence::PresenceType presence, const std::string&) override {
    // The type is recorded as the number of gloox's enum, where 0 is Available and 2 is Away, so a
    // contact going away reads "presence 10001@localhost 2".
    Add("presence " + item.jidJID().bare() + " " + std::to_string(presence));
  }
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  // The return value is the answer only while the listener is registered with subscriptionMode
  // true; otherwise ackSubscriptionRequest has to send one.
  bool handleSubscriptionRequest(const gloox::JID& jid, const std::string&) override {
    Add("request " + jid.bare());
    return accept;
  }
  bool handleUnsubscriptionRequest(const gloox::JID& jid, const std::string&) override {
    Add("unrequest " + jid.bare());
    return true;
  }
  void handleNonrosterPresence(gloox::Tag*) override {}
  void handleRosterError(gloox::Tag*) override { Add("error"); }

  // Searches the whole history, so an event that arrived before the call counts as well. The same
  // line expected twice cannot be told apart this way: the first occurrence satisfies both waits.
  bool WaitFor(const std::string& event) {
    return monitor.WaitFor([&] {
      for (const auto& e : events) {
        if (e == event) return true;
      }
      return false;
    });
  }
  // Looks once without waiting. A false only means "not so far", so call it after waiting for
  // something that must come later than the event in question.
  bool Seen(const std::string& event) {
    return monitor.Read([&] {
      for (const auto& e : events) {
        if (e == event) return true;
      }
      return false;
    });
  }

  // Read in the callback outside the monitor, so set it before a request can arrive.
  bool accept = true;
  Monitor monitor;
  std::vector<std::string> events;

 private:
  void Add(std::string event) {
    monitor.Update([&] { events.push_back(std::move(event)); });
  }
};

class LoginWaiter : public im::LoginCallback, public gloox::ConnectionListener {
 public:
  void OnLoginResult(bool success) override {
    monitor.Update([&] { result = success ? 1 : 0; });
  }
  void onConnect() override {}
  void onDisconnect(gloox::ConnectionError) override {}
  bool onCertificateCheck(const gloox::CertInfo&) override { return true; }
  Monitor monitor;
  // Stays -1 until the login is answered, then 1 for success or 0 for failure; LoggedIn relies on
  // the three values being distinct.
  int result = -1;
};

// One logged-in user with a roster manager, as the library sets them up.
class User {
 public:
  User(testsupport::ProsodyServer& server, testsupport::ChallengeGate& gate,
       const std::string& name, const std::string& digest)
      : client(server.domain()), roster(&client) {
    roster.registerRosterListener(&events, /*subscriptionMode=*/true);
    // The manager fetches the roster when the client asks for it, which leads to the "roster N"
    // event that LoggedIn waits for.
    client.setRosterRequest([this] { roster.fill(); });
    client.setServerHost("127.0.0.1");
    // The client connects to the gate, which was given the server's own port, and not to the
    // server directly.
    client.setPort(gate.port());
    client.setTls(gloox::TLSRequired);
    client.setCACerts({server.ca_cert_path().string()});
    client.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
    client.setLoginCallback(&login);
    client.registerConnectionListener(&login);
    client.setUsername(name);
    client.setPassword(digest);
    client.setResource("windows");
    client.setLoginRequested(true);
    // Has to come last: connect(true) blocks and runs the session on this thread, so the listeners
    // and settings must already be in place.
    thread = std::thread([this] { client.connect(true); });
  }
  // The order matters. Disconnecting lets the blocking connect return, so the join can finish;
  // then pending parsing is waited for, and only then are the roster callback and listener
  // detached. Destroying a thread that is still joinable would end the process.
  ~User() {
    client.disconnect(gloox::ConnUserDisconnected);
    thread.join();
    client.waitForParsingCompleted(0xFFFFFFFFu);
    client.setRosterRequest(nullptr);
    roster.removeRosterListener();
  }
  // Waits for either outcome first, so a rejected login fails at once and not by running out the
  // wait. It also demands an empty roster, so it does not suit an account that already has
  // contacts.
  bool LoggedIn() {
    return login.monitor.WaitFor([&] { return login.result >= 0; }) &&
           login.monitor.Read([&] { return login.result == 1; }) && events.WaitFor("roster 0");
  }

  // The recorders outlive the client, whose parse thread may still deliver
  // a stanza while the user is taken down.
  RosterEvents events;
  LoginWaiter login;
  im::IMClient client;
  // Holds a pointer to client, so it is declared after it and destroyed before it.
  gloox::RosterManager roster;
  std::thread thread;
};

std::string SubscriptionOf(const gloox::RosterManager& roster, const gloox::JID& jid) {
  std::string subscription;
  bool ask = false;
  return roster.subscriptionOf(jid, subscription, ask) ? subscription : "absent";
}

// Polls a state that changes on the client's parse thread without an event.
template <typename P>
bool WaitUntil(P&& predicate) {
  // The predicate is tried before the clock is looked at, so it runs at least once; after that it
  // is retried every 10 ms for about 20 s.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// GoogleTest builds a new fixture for each test, so the accounts start with empty rosters.
class ProsodyRoster : public ::testing::Test {
 protected:
  // The gate needs the server's port, which is why server is declared first.
  ProsodyRoster() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount("10001", kAliceDigest);
    server.CreateAccount("10002", kBobDigest);
  }
  // Static because it is called before any member has been constructed.
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

TEST_F(ProsodyRoster, AddSubscribeBothWaysSeePresenceAndRemove) {
  User alice(server, gate, "10001", kAliceDigest);
  User bob(server, gate, "10002", kBobDigest);
  ASSERT_TRUE(alice.LoggedIn());
  ASSERT_TRUE(bob.LoggedIn());
  const gloox::JID alice_jid("10001@localhost"), bob_jid("10002@localhost");

  // add waits for the server and reports its answer.
  ASSERT_EQ(alice.roster.add(bob_jid, "Bob", {"Friends"}), 0);
  EXPECT_TRUE(alice.events.WaitFor("added 10002@localhost"));
  // An empty JID gives 7, outside the range checked for server refusals below.
  EXPECT_EQ(alice.roster.add(gloox::JID(), "", {}), 7);
  // The server's refusal reaches the caller (the user cannot add herself).
  const int refused = alice.roster.add(alice_jid, "me", {});
  EXPECT_GE(refused, 31);
  EXPECT_LE(refused, 53);

  // Alice asks; Bob's manager answers with his listener's yes.
  ASSERT_EQ(alice.roster.subscribe(bob_jid, "Bob", {"Friends"}, "hello"), 0);
  EXPECT_TRUE(bob.events.WaitFor("request 10001@localhost"));
  EXPECT_TRUE(alice.events.WaitFor("subscribed 10002@localhost"));
  // The first subscription covers one direction only; the entries can reach "both" once Bob has
  // asked in turn and Alice's listener has said yes.
  ASSERT_EQ(bob.roster.subscribe(alice_jid, "Alice", {}), 0);
  EXPECT_TRUE(alice.events.WaitFor("request 10002@localhost"));
  EXPECT_TRUE(bob.events.WaitFor("subscribed 10001@localhost"));

  // Both subscriptions stand: presences flow both ways.
  alice.client.setPresence(im::IMClient::kAway, "");
  alice.client.sendPresence();
  EXPECT_TRUE(bob.events.WaitFor("presence 10001@localhost 2"));
  bob.client.sendPresence();
  EXPECT_TRUE(alice.events.WaitFor("presence 10002@localhost 0"));
  EXPECT_TRUE(WaitUntil([&] { return SubscriptionOf(alice.roster, bob_jid) == "both"; }));
  EXPECT_TRUE(WaitUntil([&] { return SubscriptionOf(bob.roster, alice_jid) == "both"; }));

  alice.roster.remove(bob_jid);
  EXPECT_TRUE(alice.events.WaitFor("removed 10002@localhost"));
  EXPECT_EQ(alice.roster.getRosterItem(bob_jid), nullptr);
  // Removing a contact also cancels the subscriptions at the server, which Bob sees as an
  // unsubscription request.
  EXPECT_TRUE(bob.events.WaitFor("unrequest 10001@localhost"));
}

TEST_F(ProsodyRoster, WithoutSubscriptionModeTheListenerDecidesLater) {
  User alice(server, gate, "10001", kAliceDigest);
  User bob(server, gate, "10002", kBobDigest);
  ASSERT_TRUE(alice.LoggedIn());
  ASSERT_TRUE(bob.LoggedIn());
  // Registering again switches the mode before Alice asks. The listener's accept is still true, so
  // if its return value were used, Alice would be told yes.
  bob.roster.registerRosterListener(&bob.events, /*subscriptionMode=*/false);
  ASSERT_EQ(alice.roster.subscribe(gloox::JID("10002@localhost"), "Bob", {}), 0);
  ASSERT_TRUE(bob.events.WaitFor("request 10001@localhost"));
  // Nothing was answered for Bob: his refusal is the first answer Alice sees.
  bob.roster.ackSubscriptionRequest(gloox::JID("10001@localhost"), false);
  ASSERT_TRUE(alice.events.WaitFor("unsubscribed 10002@localhost"));
  // Checked after the refusal has arrived: an earlier yes would have been delivered before it and
  // would be in the list by now.
  EXPECT_FALSE(alice.events.Seen("subscribed 10002@localhost"));
}

// Answers to one tracked request.
class Answers : public gloox::IqHandler {
 public:
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int) override {
    const std::string type = stanza->findAttribute("type");
    monitor.Update([&] { types.push_back(type); });
    return true;
  }
  Monitor monitor;
  std::vector<std::string> types;
};

TEST_F(ProsodyRoster, PushesFromOtherUsersAreRefused) {
  User alice(server, gate, "10001", kAliceDigest);
  User bob(server, gate, "10002", kBobDigest);
  ASSERT_TRUE(alice.LoggedIn());
  ASSERT_TRUE(bob.LoggedIn());

  Answers answers;
  const std::string id = bob.client.getID();
  gloox::Tag* push = new gloox::Tag("iq");
  push->addAttribute("type", "set");
  push->addAttribute("id", id);
  // The full address, with the resource every User sets, routes the stanza to Alice's client; an
  // iq to the bare address would be handled by the server on her behalf.
  push->addAttribute("to", "10001@localhost/windows");
  gloox::Tag* query = new gloox::Tag(push, "query");
  query->setXmlns("jabber:iq:roster");
  gloox::Tag* item = new gloox::Tag(query, "item");
  item->addAttribute("jid", "mallory@localhost");
  item->addAttribute("subscription", "both");
  // Tracking starts before sending, so the answer cannot arrive before its handler is known.
  bob.client.trackID(&answers, id, 0);
  bob.client.send(push);
  ASSERT_TRUE(answers.monitor.WaitFor([&] { return !answers.types.empty(); }));
  EXPECT_EQ(answers.types.front(), "error");
  EXPECT_FALSE(alice.events.Seen("added mallory@localhost"));
  EXPECT_EQ(alice.roster.getRosterItem(gloox::JID("mallory@localhost")), nullptr);
}

TEST_F(ProsodyRoster, TheGroupDelimiterIsKeptInPrivateStorage) {
  {
    // The inner block ends this session before the second one logs in with the same account and
    // resource.
    User alice(server, gate, "10001", kAliceDigest);
    ASSERT_TRUE(alice.LoggedIn());
    EXPECT_EQ(alice.roster.delimiter(), "");
    alice.roster.setDelimiter("::");
    // Once the roster has been fetched again, the stored value is back.
    ASSERT_EQ(alice.roster.add(gloox::JID("10002@localhost"), "Bob", {"A::B"}), 0);
  }
  User again(server, gate, "10001", kAliceDigest);
  // LoggedIn would wait for "roster 0", but this account now has one contact, so the login and
  // "roster 1" are awaited separately.
  ASSERT_TRUE(again.login.monitor.WaitFor([&] { return again.login.result == 1; }));
  ASSERT_TRUE(again.events.WaitFor("roster 1"));
  EXPECT_TRUE(WaitUntil([&] { return again.roster.delimiter() == "::"; }));
  const gloox::RosterItem* bob = again.roster.getRosterItem(gloox::JID("10002@localhost"));
  ASSERT_NE(bob, nullptr);
  // The group comes back as the single string "A::B"; the delimiter does not split it into two
  // groups.
  EXPECT_EQ(bob->groups(), (gloox::StringList{"A::B"}));
}

}  // namespace
}  // namespace managertest
