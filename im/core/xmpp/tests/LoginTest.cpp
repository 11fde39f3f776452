// The non-SASL login against a scripted server.
#include <gtest/gtest.h>

#include <thread>

#include "FakeServer.h"
#include "TestSupport.h"
#include "xmpp/IMClient.h"

namespace xmpptest {
namespace {

// These 64 characters go to setPassword as they are, and the tests expect them back verbatim on
// the wire, in <digest> or in <password> depending on the fields the server offers.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Keeps each reported outcome in order instead of a single flag, so a result reported twice shows
// up: {true, true} does not equal the expected {true}.
struct Results : im::LoginCallback {
  void OnLoginResult(bool success) override {
    monitor.Update([&] { results.push_back(success); });
  }
  // Returns as soon as one result is in, or false once the timeout has passed. A short timeout
  // lets a test check that no result has come.
  bool Wait(std::chrono::milliseconds timeout = 10s) {
    return monitor.WaitFor([&] { return !results.empty(); }, timeout);
  }
  // Returns a copy made inside the monitor, so the caller can compare it while callbacks may still
  // add results.
  std::vector<bool> Get() {
    return monitor.Read([&] { return results; });
  }
  Monitor monitor;
  std::vector<bool> results;
};

// Brings a client up to an open stream with its features received; the test then scripts the
// server side. The usual order is Start, NextIq for the field request, AnswerFields, NextIq for
// the login request, and a final answer sent through `peer`. Each answer must carry the id that
// NextIq returned, as that is how the client matches it to its request.
struct Login {
  explicit Login(const std::string& features =
                     "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/>"
                     "</stream:features>")
      : client("example.org") {
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(server.port());
    // The listener, callback and log handler are in place before the connect thread starts, so
    // nothing reported early is missed.
    client.registerConnectionListener(&listener);
    client.setLoginCallback(&results);
    client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
    // connect(true) keeps the calling thread busy for as long as the connection lasts, so it gets
    // its own thread. The test thread is then free to play the server in Accept and OpenStream.
    connect_thread = std::thread([this] { client.connect(true); });
    peer = server.Accept();
    EXPECT_TRUE(peer);
    EXPECT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, features, "stream-17"));
    // Waiting here lets a test call Start straight after construction.
    EXPECT_TRUE(listener.WaitConnected());
  }
  ~Login() {
    // The disconnect makes connect(true) return; joining first would wait forever on a connection
    // that is still open.
    client.disconnect(gloox::ConnUserDisconnected);
    connect_thread.join();
  }
  void Start(const std::string& username, const std::string& email, const std::string& phone) {
    client.setUsername(username);
    client.setEmail(email);
    client.setPhone(phone);
    client.setPassword(kDigest);
    client.setResource("windows");
    client.setPresence(im::IMClient::kAvailable, "");
    client.setPriority(0);
    client.setLoginRequested(true);
    EXPECT_TRUE(client.startLogin());
  }
  // The server's answer to the client's field request `id`.
  void AnswerFields(const std::string& id, const std::string& fields = {}) {
    // Without `fields` the answer is the bare <query xmlns='jabber:iq:auth'/>, which names no
    // fields at all; the client is still expected to go on to its login request.
    const std::string query = "<query xmlns='jabber:iq:auth'";
    peer->Send("<iq type='result' id='" + id + "' from='example.org'>" +
               (fields.empty() ? query + "/>" : query + ">" + fields + "</query>") + "</iq>");
  }
  // Reads the next IQ the client sends and returns it with its id.
  std::pair<std::string, std::string> NextIq() {
    const auto iq = peer->ReadUntil("</iq>");
    EXPECT_TRUE(iq);
    if (!iq) return {};
    // Skips the four characters of id=' and takes everything up to the next quote: id='ab7' gives
    // ab7. This relies on the client writing its attributes in single quotes.
    const auto at = iq->find("id='") + 4;
    return {*iq, iq->substr(at, iq->find('\'', at) - at)};
  }

  // Members are destroyed in reverse order, so the client goes before the log, results and
  // listener it holds pointers to. Keep it declared after them.
  FakeServer server;
  Listener listener;
  Results results;
  LogCollector log;
  im::IMClient client;
  std::thread connect_thread;
  std::unique_ptr<FakePeer> peer;
};

// The server offers SASL mechanisms next to the non-SASL feature, and the client must still choose
// the non-SASL login. The test follows one login through field request, login request, result and
// initial presence.
TEST(Login, ByAccountNameWithDigestThenPresenceWithPriorityZero) {
  Login login(
      "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
      "<mechanism>DIGEST-MD5</mechanism><mechanism>PLAIN</mechanism></mechanisms>"
      "<auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>");
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  EXPECT_NE(get.find("type='get'"), std::string::npos);
  EXPECT_NE(get.find("to='example.org'"), std::string::npos);
  EXPECT_NE(get.find("<query xmlns='jabber:iq:auth'><username>10001</username></query>"),
            std::string::npos);
  // Both <password> and <digest> are offered, and the client is expected to choose <digest>.
  login.AnswerFields(get_id, "<username/><password/><digest/><resource/>");
  auto [set, set_id] = login.NextIq();
  EXPECT_NE(set.find("<query xmlns='jabber:iq:auth'><username>10001</username>"
                     "<resource>windows</resource><digest>" +
                     kDigest + "</digest></query>"),
            std::string::npos);
  // Unlike the field request, which is addressed to example.org, the login request carries no
  // `to`.
  EXPECT_EQ(set.find(" to="), std::string::npos);
  login.peer->Send("<iq type='result' id='" + set_id +
                   "' uid='10001' phone='13800000001' unboundemail='new@example.org'/>");
  ASSERT_TRUE(login.results.Wait());
  EXPECT_EQ(login.results.Get(), std::vector<bool>{true});
  ASSERT_TRUE(login.client.waitForSendingCompleted(10000));
  // Finding the masked element proves that the login request was logged; without that, the next
  // check would also pass if nothing had been logged.
  EXPECT_TRUE(login.log.Has(gloox::LogLevelDebug, "<digest>***</digest>"));
  EXPECT_FALSE(login.log.Has(gloox::LogLevelDebug, kDigest));
  EXPECT_TRUE(login.client.authed());
  EXPECT_EQ(login.client.jid().full(), "10001@example.org/windows");
  EXPECT_EQ(login.client.email(), "");
  EXPECT_EQ(login.client.phone(), "13800000001");
  EXPECT_EQ(login.client.unboundEmail(), "new@example.org");
  const auto presence = login.peer->ReadUntil("</presence>");
  ASSERT_TRUE(presence);
  // Available with an empty status yields neither <show> nor <status>, but the priority is written
  // out even when it is 0.
  EXPECT_NE(presence->find("<presence><priority>0</priority></presence>"), std::string::npos);
  // SASL was never attempted.
  EXPECT_EQ(presence->find("xmpp-sasl"), std::string::npos);
  EXPECT_EQ(get.find("xmpp-sasl"), std::string::npos);
}

// The login is attempted even though the server advertises no authentication feature. Its field
// list has no <digest>, so the same 64 characters travel in <password> instead.
TEST(Login, ByPhoneWithoutDigestSendsPassword) {
  Login login("<stream:features/>");  // no authentication feature at all
  login.Start("", "", "13800000001");
  auto [get, get_id] = login.NextIq();
  // A login without an account name asks with an empty <username/>; the phone number is given in
  // the login request that follows.
  EXPECT_NE(get.find("<username/>"), std::string::npos);
  login.AnswerFields(get_id, "<username/><password/><resource/>");
  auto [set, set_id] = login.NextIq();
  EXPECT_NE(set.find("<phone>13800000001</phone><resource>windows</resource><password>" + kDigest +
                     "</password>"),
            std::string::npos);
  login.peer->Send("<iq type='result' id='" + set_id + "' uid='10002' phone='13800000001'/>");
  ASSERT_TRUE(login.results.Wait());
  // The user part comes from the uid in the answer, as the caller supplied only a phone number.
  EXPECT_EQ(login.client.jid().bare(), "10002@example.org");
}

TEST(Login, ByEmail) {
  Login login;
  login.Start("", "a@example.org", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  // The e-mail element takes the place of <username>, directly before the resource. The password
  // element is left unchecked here.
  EXPECT_NE(set.find("<query xmlns='jabber:iq:auth'><email>a@example.org</email><resource>"),
            std::string::npos);
  login.peer->Send("<iq type='result' id='" + set_id + "' uid='10003' email='a@example.org'/>");
  ASSERT_TRUE(login.results.Wait());
  EXPECT_EQ(login.results.Get(), std::vector<bool>{true});
}

// Three of the errors are given in both forms, as a named condition and as a numeric code:
// not-authorized and 401, conflict and 409, not-acceptable and 406. Both forms must map to the
// same value. A condition outside these three, such as internal-server-error, gives
// kAuthErrorUndefined.
TEST(Login, ErrorAnswersMapToAuthenticationErrors) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"<error type='auth'><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       gloox::kNonSaslNotAuthorized},
      {"<error code='401'/>", gloox::kNonSaslNotAuthorized},
      {"<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       gloox::kNonSaslConflict},
      {"<error code='409'/>", gloox::kNonSaslConflict},
      {"<error type='modify'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
       "</error>",
       gloox::kNonSaslNotAcceptable},
      {"<error code='406'/>", gloox::kNonSaslNotAcceptable},
      {"<error type='wait'><internal-server-error "
       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       gloox::kAuthErrorUndefined},
  };
  for (const auto& [error, expected] : cases) {
    // A refused login ends the connection, so each case needs a new client and server.
    Login login;
    login.Start("10001", "", "");
    auto [get, get_id] = login.NextIq();
    login.AnswerFields(get_id);
    auto [set, set_id] = login.NextIq();
    login.peer->Send("<iq type='error' id='" + set_id + "'>" + error + "</iq>");
    ASSERT_TRUE(login.results.Wait()) << error;
    EXPECT_EQ(login.results.Get(), std::vector<bool>{false}) << error;
    EXPECT_EQ(login.client.authError(), expected) << error;
    ASSERT_TRUE(login.listener.WaitDisconnected()) << error;
    // The listener gets the same reason for all of these errors; only authError() tells them
    // apart.
    EXPECT_EQ(login.listener.Disconnects(), std::vector{gloox::ConnAuthenticationFailed});
    EXPECT_FALSE(login.client.authed());
  }
}

// An answer of type 'result' is not enough for success: without a uid there is no account to build
// the JID from. The client must report false and disconnect rather than leave the caller waiting.
TEST(Login, ResultWithoutUidIsAFailureAtOnce) {
  Login login;
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  login.peer->Send("<iq type='result' id='" + set_id + "'/>");
  ASSERT_TRUE(login.results.Wait());
  EXPECT_EQ(login.results.Get(), std::vector<bool>{false});
  EXPECT_FALSE(login.client.authed());
  ASSERT_TRUE(login.listener.WaitDisconnected());
}

// With no account name, e-mail or phone the client still asks for the fields, but then has nothing
// to log in with. It reports the failure itself and closes with ConnParseError, without a word
// from the server.
TEST(Login, NoIdentityIsRefusedWithoutASetRequest) {
  Login login;
  login.Start("", "", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  ASSERT_TRUE(login.results.Wait());
  EXPECT_EQ(login.results.Get(), std::vector<bool>{false});
  ASSERT_TRUE(login.listener.WaitDisconnected());
  EXPECT_EQ(login.listener.Disconnects(), std::vector{gloox::ConnParseError});
  // Reading up to the closing stream tag covers everything sent after the field request, so a
  // login request could not go unnoticed.
  const auto rest = login.peer->ReadUntil("</stream:stream>");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->find("type='set'"), std::string::npos);
}

// Answers to a tracked request: handled before the login completes too.
struct AnswerMarker : gloox::IqHandler {
  // The marker is registered for a tracked id only, so it claims no ordinary requests.
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag*, int) override {
    monitor.Update([&] { seen = true; });
    return true;
  }
  Monitor monitor;
  bool seen = false;
};

TEST(Login, LateAnswerAfterTheCallerGaveUpLeavesNoHalfLogin) {
  Login login;
  AnswerMarker marker;
  // Tracked before the login starts, so that the answer with the id 'marker' is routed here even
  // though the login never completes.
  login.client.trackID(&marker, "marker", 0);
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  // The account manager's wait passes without an answer ...
  EXPECT_FALSE(login.results.Wait(200ms));
  // From here on a positive answer must change nothing: no authed state, no callback and no user
  // name in the JID, which the uid 10001 would otherwise have set.
  login.client.cancelLogin();
  // ... and then the answer arrives.
  login.peer->Send("<iq type='result' id='" + set_id +
                   "' uid='10001'/>"
                   "<iq type='result' id='marker' from='example.org'/>");
  // The answer behind the login's shows the login's has been handled.
  ASSERT_TRUE(marker.monitor.WaitFor([&] { return marker.seen; }));
  EXPECT_FALSE(login.client.authed());
  EXPECT_TRUE(login.results.Get().empty());
  EXPECT_EQ(login.client.jid().username(), "");
  // The marker is declared after `login` and so is destroyed first; the client must drop its
  // pointer before that.
  login.client.removeIDHandler(&marker);
}

// Until the login has completed the stream belongs to no account: messages,
// presences and requests of other users are not handed to anybody (nor
// answered); answers to the client's own requests and the server's own
// requests are.
TEST(Login, StanzasBeforeTheLoginCompletesAreNotDispatched) {
  Login login;
  // One object takes all three kinds of stanza and writes them to one list, so the test can check
  // the order across kinds as well as what was handed over.
  struct Everything : gloox::MessageHandler, gloox::PresenceHandler, gloox::IqHandler {
    void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override {
      Add("message " + stanza->findChild("body")->cdata());
    }
    void handlePresence(gloox::Tag* stanza) override {
      Add("presence " + stanza->findAttribute("from"));
    }
    bool handleIq(gloox::Tag* stanza) override {
      Add("iq " + stanza->findAttribute("id"));
      return true;
    }
    bool handleIqID(gloox::Tag*, int) override { return false; }
    void Add(std::string event) {
      monitor.Update([&] { events.push_back(std::move(event)); });
    }
    Monitor monitor;
    std::vector<std::string> events;
  } everything;
  login.client.registerMessageHandler(&everything);
  login.client.registerPresenceHandler(&everything);
  login.client.registerIqHandler(&everything, "urn:example:probe");
  const std::string early =
      "<message from='10002@example.org/pc' type='chat'><body>early</body></message>"
      "<presence from='10002@example.org/pc'/>"
      "<iq type='get' id='probe1' from='10002@example.org/pc'>"
      "<q xmlns='urn:example:probe'/></iq>";
  // Another user's stanzas come first and the server's own request last. Only the last may reach
  // the handler, which puts "iq serverprobe" at the head of the list.
  login.peer->Send(early +  // before the login started
                   "<iq type='get' id='serverprobe' from='example.org'>"
                   "<q xmlns='urn:example:probe'/></iq>");
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  // Sent ahead of the answer to the field request on the same stream, so the client reads these
  // while the login is still open.
  login.peer->Send(early);  // while it runs
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  login.peer->Send("<iq type='result' id='" + set_id + "' uid='10001'/>");
  ASSERT_TRUE(login.results.Wait());
  // This message goes out only after the login result, so it must be delivered. Since it is the
  // last to arrive, anything wrongly dispatched earlier would already be in the list.
  login.peer->Send("<message from='10002@example.org/pc' type='chat'><body>late</body></message>");
  ASSERT_TRUE(everything.monitor.WaitFor(
      [&] { return !everything.events.empty() && everything.events.back() == "message late"; }));
  ASSERT_TRUE(login.client.waitForParsingCompleted(10000));
  EXPECT_EQ(everything.monitor.Read([&] { return everything.events; }),
            (std::vector<std::string>{"iq serverprobe", "message late"}));
  // Nothing was answered either: the initial presence is the next stanza.
  const auto sent = login.peer->ReadUntil("</presence>");
  ASSERT_TRUE(sent);
  // A refusal of the other user's request would carry its id, probe1.
  EXPECT_EQ(sent->find("probe1"), std::string::npos) << *sent;
  login.client.removeMessageHandler(&everything);
  login.client.removePresenceHandler(&everything);
  login.client.removeIqHandler("urn:example:probe");
}

// With a roster request set, the initial presence is held back until rosterReceived() is called.
// Without one, as in the other tests, it follows the login directly.
TEST(Login, RosterIsRequestedBeforeTheInitialPresence) {
  Login login;
  Monitor roster;
  bool asked = false;
  login.client.setRosterRequest([&] { roster.Update([&] { asked = true; }); });
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  login.peer->Send("<iq type='result' id='" + set_id + "' uid='10001'/>");
  ASSERT_TRUE(roster.WaitFor([&] { return asked; }));
  // Draining the send queue first gives the check below its meaning: a presence that had been
  // queued too early would have been written by now.
  ASSERT_TRUE(login.client.waitForSendingCompleted(10000));
  EXPECT_EQ(login.peer->pending().find("<presence"), std::string::npos);
  login.client.rosterReceived();
  const auto presence = login.peer->ReadUntil("</presence>");
  ASSERT_TRUE(presence);
}

TEST(Presence, ShowValuesAndUnavailable) {
  Login login;
  login.Start("10001", "", "");
  auto [get, get_id] = login.NextIq();
  login.AnswerFields(get_id);
  auto [set, set_id] = login.NextIq();
  login.peer->Send("<iq type='result' id='" + set_id + "' uid='10001'/>");
  // Consumes the initial presence, so that the next read finds the one sent with "busy".
  ASSERT_TRUE(login.peer->ReadUntil("</presence>"));
  login.client.setPresence(im::IMClient::kDnd, "busy");
  login.client.sendPresence();
  const auto dnd = login.peer->ReadUntil("</presence>");
  ASSERT_TRUE(dnd);
  EXPECT_NE(dnd->find("<presence><show>dnd</show><status>busy</status><priority>0</priority>"),
            std::string::npos);
  login.client.setPresence(im::IMClient::kUnavailable, "");
  login.client.sendPresence();
  // The unavailable presence has no children, not even a priority, and is written as an empty
  // element. Waiting for "</presence>" would never match it.
  const auto gone = login.peer->ReadUntil("/>");
  ASSERT_TRUE(gone);
  EXPECT_NE(gone->find("<presence type='unavailable'/>"), std::string::npos);
}

}  // namespace
}  // namespace xmpptest
